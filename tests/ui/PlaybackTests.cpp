// Play and Stop through the default output device: the recording ALSA device
// of the test rig (scripts/rig/audio.sh), which plays in real time.

#include "AudioRig.h"
#include "MainComponentFixture.h"
#include "ZenityStub.h"

#include <cstdlib>

namespace
{
const juce::String playingMessage = LogText::playing();
const juce::String finishedMessage = LogText::playbackFinished();
const juce::String stoppedMessage = LogText::playbackStopped();

// A 0.5 s sweep and 1 s of trailing silence: 1.5 s of signal.
constexpr double sweepSeconds = 0.5;
constexpr double postSilenceSeconds = 1.0;
// Comes to (0.5 + 1.0) * 1000 = 1500 ms. It counts just the two parts that SetUp sets through the
// sliders, so a test that lengthens the trailing silence can't use it as its signal's length.
constexpr double signalMs = (sweepSeconds + postSilenceSeconds) * 1000.0;
} // namespace

//==============================================================================
class Playback : public MainComponentFixture
{
protected:
    // A failed assertion or a skip in here keeps the test body from running, but googletest still
    // calls TearDown, so the cleanup there has to cope with a half-finished setup.
    void SetUp() override
    {
        // Each test's sound goes to a recording of its own.
        ASSERT_TRUE (AudioRig::recordInto (recording));
        // Has to follow recordInto: the device opens while the window is being built, and the
        // recording file's name is read at that moment.
        create();

        if (ui().deviceManager().getCurrentAudioDevice() == nullptr)
            GTEST_SKIP() << "no audio output device could be opened; the test rig (scripts/rig/audio.sh) provides one";

        setSlider (ui().sweepTimeSlider(), sweepSeconds);
        setSlider (ui().postSilenceSlider(), postSilenceSeconds);
        // Comes after the sliders because a signal change drops a loaded sweep and disables Play.
        generate();
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the window's fixture first, then the rig's settings, and the
        // recording file last.
        MainComponentFixture::TearDown();
        AudioRig::reset();
        recording.deleteFile();
    }

    // Needs a generated sweep. Nothing is awaited between the click and the checks, so the log
    // line and the player's state are expected as soon as the click returns. A failed assertion
    // leaves this helper only; the calling test carries on.
    void play()
    {
        ASSERT_TRUE (ui().playButton().isEnabled());
        click (ui().playButton());
        ASSERT_EQ (logMessages().strings.getLast(), playingMessage);
        ASSERT_TRUE (ui().player().isPlaying());
    }

    // The state after playback has ended, by itself or by Stop, with a sweep still loaded. The
    // player must have let go of its signal, while Export stays enabled because the result is
    // still there.
    void expectReady()
    {
        EXPECT_TRUE (ui().playButton().isEnabled());
        EXPECT_FALSE (ui().stopButton().isEnabled());
        EXPECT_TRUE (ui().exportButton().isEnabled());
        EXPECT_EQ (ui().player().getSignal(), nullptr);
        EXPECT_FALSE (ui().player().isPlaying());
    }

    void expectPlaying()
    {
        EXPECT_FALSE (ui().playButton().isEnabled());
        EXPECT_TRUE (ui().stopButton().isEnabled());
        EXPECT_NE (ui().player().getSignal(), nullptr);
        EXPECT_TRUE (ui().player().isPlaying());
    }

    /** Lets the signal's whole length pass, then everything queued run. */
    static void outlastTheSignal()
    {
        // 1500 + 500 = 2000 ms, so an end that was wrongly still pending would have been logged by
        // the time the caller counts lines.
        MessagePump::runFor ((int) signalMs + 500);
        MessagePump::flush();
    }

    // googletest builds a new fixture object for each test, so this initialiser gives each one a
    // new file name.
    juce::File recording = uniqueTempFile ("tarnwell-playback-", ".raw");
};

TEST_F (Playback, PlaysTheWholeSignalOnceAndReportsItsEnd)
{
    // Taken before the click, so the measured time includes starting up and noticing the end. That
    // can only lengthen it, which is why the test sets a lower bound alone.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    play();
    expectPlaying();
    // The loaded sweep itself, not a copy.
    EXPECT_EQ (ui().player().getSignal(), &ui().currentResult()->sweep);

    ASSERT_TRUE (waitForLog (finishedMessage));
    // The position stays at the end after the finish, although the player no longer holds the
    // signal by then.
    EXPECT_EQ (ui().player().getPosition(), ui().currentResult()->sweep.getNumSamples());
    // The bound below is 1500 - 300 = 1200 ms. Playing the sweep without its trailing silence
    // would take about 500 ms and fail.
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;

    // The device plays in real time, so the end comes after the trailing
    // silence too, not after the sweep alone (less a device buffer or two).
    EXPECT_GT (elapsedMs, signalMs - 300.0);

    EXPECT_EQ (logMessages().strings.getLast(), finishedMessage);
    expectReady();

    // Once only.
    outlastTheSignal();
    EXPECT_EQ (countInLog (finishedMessage), 1);
    EXPECT_EQ (countInLog (playingMessage), 1);
}

TEST_F (Playback, StopEndsItWithoutAFinishedLine)
{
    play();
    click (ui().stopButton());

    // Checked straight after the click: Stop has to log its line and release the signal without
    // waiting for the device to play on.
    EXPECT_EQ (logMessages().strings.getLast(), stoppedMessage);
    expectReady();

    outlastTheSignal();
    EXPECT_EQ (countInLog (finishedMessage), 0);
    EXPECT_EQ (logMessages().strings.getLast(), stoppedMessage);

    // And it plays again from the start.
    play();
    // No finished line has been logged so far, as the count above shows, so this wait can only be
    // met by the second playback.
    ASSERT_TRUE (waitForLog (finishedMessage));
}

TEST_F (Playback, ASignalChangeStopsItAndDropsTheSweepWithOneLine)
{
    play();
    // Kept to show that one slider change raises the version by exactly one, even when it also has
    // to stop playback.
    const auto versionBefore = ui().settingsVersion();

    setSlider (ui().levelSlider(), -10.0);

    EXPECT_EQ (ui().settingsVersion(), versionBefore + 1);
    EXPECT_FALSE (ui().player().isPlaying());
    EXPECT_EQ (ui().player().getSignal(), nullptr);
    // The player's signal is the result's own sweep, so both must go together; a player that kept
    // its pointer would read a sweep that is no longer loaded.
    EXPECT_EQ (ui().currentResult(), nullptr);
    EXPECT_FALSE (ui().playButton().isEnabled());
    EXPECT_FALSE (ui().stopButton().isEnabled());
    EXPECT_FALSE (ui().exportButton().isEnabled());
    EXPECT_TRUE (ui().generateButton().isEnabled());

    // A second change has no sweep left to drop, and says nothing.
    setSlider (ui().levelSlider(), -12.0);

    outlastTheSignal();
    // Comparing the last two lines catches extra ones as well: a line from the second change, or a
    // late one from the player, would push the playing line out of the pair.
    EXPECT_EQ (lastLines (2), (juce::StringArray { playingMessage, LogText::sweepDiscarded() }));
    EXPECT_EQ (countInLog (finishedMessage), 0);
    EXPECT_EQ (countInLog (stoppedMessage), 0);
}

TEST_F (Playback, MeasureWaitsUntilPlaybackEnds)
{
    ASSERT_TRUE (ui().measureButton().isEnabled());
    play();

    EXPECT_FALSE (ui().measureButton().isEnabled());
    // Clicked although disabled, to show that no measurement starts and nothing is logged over the
    // playing line.
    click (ui().measureButton());
    EXPECT_FALSE (ui().measurement().isBusy());
    EXPECT_EQ (logMessages().strings.getLast(), playingMessage);

    click (ui().stopButton());
    EXPECT_TRUE (ui().measureButton().isEnabled());
    EXPECT_TRUE (ui().playButton().isEnabled());
    EXPECT_FALSE (ui().stopButton().isEnabled());
}

TEST_F (Playback, AGenerationFinishingMeanwhileLeavesTheOldSweepPlaying)
{
    // Long enough to outlast the generation comfortably.
    setSlider (ui().postSilenceSlider(), 30.0);
    // The slider change dropped the sweep made in SetUp, so a new one is needed before Play is
    // enabled again.
    generate();
    play();
    // Both pointers are kept for comparing addresses and are never dereferenced, since the old
    // result is replaced below.
    const auto* playing = ui().player().getSignal();
    const auto* oldResult = ui().currentResult();

    ASSERT_TRUE (ui().generateButton().isEnabled());
    generate();

    // The old sweep plays on from its own copy.
    EXPECT_NE (ui().currentResult(), oldResult);
    EXPECT_EQ (ui().player().getSignal(), playing);
    expectPlaying();
    EXPECT_TRUE (ui().exportButton().isEnabled());
    // Counts can't be negative, so a sum of zero means that neither line was logged.
    EXPECT_EQ (countInLog (stoppedMessage) + countInLog (finishedMessage), 0);

    click (ui().stopButton());
    expectReady();

    play();
    // Only a new Play picks up the newer sweep; until then the player held on to the one it
    // started with.
    EXPECT_EQ (ui().player().getSignal(), &ui().currentResult()->sweep);
    click (ui().stopButton());
}

TEST_F (Playback, AnExportMeanwhileLeavesItPlaying)
{
    ZenityStub zenity;
    const auto folder = uniqueTempFile ("tarnwell-export-");
    ASSERT_TRUE (folder.createDirectory());
    // The answer is set before Export is clicked, so that it is ready when the folder dialog asks.
    zenity.answer (folder);

    // Long enough to outlast the export comfortably.
    setSlider (ui().postSilenceSlider(), 30.0);
    generate();
    play();

    click (ui().exportButton());
    ASSERT_TRUE (zenity.waitUntilClosed (1));
    ASSERT_TRUE (waitForLog (juce::String (LogTextData::exportComplete)));
    // Runs whatever the export still had queued, so that the checks below see its final effect on
    // the buttons.
    ASSERT_TRUE (MessagePump::flush());

    expectPlaying();
    EXPECT_FALSE (ui().playButton().isEnabled());
    EXPECT_TRUE (ui().exportButton().isEnabled());
    EXPECT_EQ (countInLog (finishedMessage), 0);

    click (ui().stopButton());
    expectReady();
    folder.deleteRecursively();
}

TEST_F (Playback, ClosingTheWindowWhilePlayingLetsTheDeviceGo)
{
    play();
    destroy();
    // Messages still queued from the closed window run here, with the window gone and before the
    // next one exists.
    ASSERT_TRUE (MessagePump::flush());

    // The device was closed cleanly: the next window opens it again and plays.
    create();
    ASSERT_NE (ui().deviceManager().getCurrentAudioDevice(), nullptr);
    // The new window doesn't take over the sliders of the old one, so the short signal is set up
    // again.
    setSlider (ui().sweepTimeSlider(), sweepSeconds);
    setSlider (ui().postSilenceSlider(), postSilenceSeconds);
    generate();
    play();
    ASSERT_TRUE (waitForLog (finishedMessage));
}

//==============================================================================
using PlaybackWithoutDevice = MainComponentFixture;

// Uses the plain fixture, because the setup of Playback skips the test when no device opens.
TEST_F (PlaybackWithoutDevice, PlaySaysThereIsNoDeviceAndStaysReady)
{
    // Closed explicitly, so the test meets the same state whether or not the machine has an output
    // device.
    ui().deviceManager().closeAudioDevice();
    ASSERT_EQ (ui().deviceManager().getCurrentAudioDevice(), nullptr);

    setSlider (ui().sweepTimeSlider(), sweepSeconds);
    // Generating needs no device, so Play is enabled and the missing output shows only when it is
    // clicked.
    generate();
    click (ui().playButton());

    EXPECT_EQ (logMessages().strings.getLast(), LogText::noOutputDevice());
    EXPECT_EQ (countInLog (playingMessage), 0);
    EXPECT_TRUE (ui().playButton().isEnabled());
    EXPECT_FALSE (ui().stopButton().isEnabled());
    EXPECT_TRUE (ui().exportButton().isEnabled());
    EXPECT_EQ (ui().player().getSignal(), nullptr);
    EXPECT_FALSE (ui().player().isPlaying());
}
