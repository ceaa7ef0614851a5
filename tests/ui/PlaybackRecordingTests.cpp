#include "AudioRig.h"
#include "MainComponentTestAccess.h"
#include "MessagePump.h"
#include "engine/LogText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

/*  Playback as it reaches the output device. These tests need the recording
    audio rig (scripts/rig/audio.sh): ALSA's default output writes everything
    played, as raw float32 stereo frames at the rig's 48000 Hz, into the file
    named by TARNWELL_RECORD_FILE, paced by a real clock.
*/
namespace
{
constexpr double deviceRate = 48000.0;

struct Recording
{
    std::vector<float> left, right;
};

Recording readRecording (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);

    const auto frames = data.getSize() / (2 * sizeof (float));
    juce::MemoryInputStream in (data, false);
    Recording r;
    r.left.reserve (frames);
    r.right.reserve (frames);

    for (size_t i = 0; i < frames; ++i)
    {
        r.left.push_back (in.readFloat());
        r.right.push_back (in.readFloat());
    }

    return r;
}

int firstNonZero (const std::vector<float>& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0.0f)
            return (int) i;

    return -1;
}

int lastNonZero (const std::vector<float>& s)
{
    for (auto i = (int) s.size(); --i >= 0;)
        if (s[(size_t) i] != 0.0f)
            return i;

    return -1;
}

/** Mean frequency over [start, end) from the first to the last sign change. */
double crossingFrequency (const std::vector<float>& s, int start, int end)
{
    std::vector<double> crossings;

    for (auto i = start + 1; i < end; ++i)
    {
        const auto a = (double) s[(size_t) i - 1], b = (double) s[(size_t) i];

        if ((a < 0.0 && b >= 0.0) || (a >= 0.0 && b < 0.0))
            crossings.push_back ((i - 1) + a / (a - b));
    }

    if (crossings.size() < 3)
        return 0.0;

    return (double) (crossings.size() - 1) / 2.0 / ((crossings.back() - crossings.front()) / deviceRate);
}

float peakOf (const std::vector<float>& s, int start, int end)
{
    float peak = 0.0f;

    for (auto i = start; i < end; ++i)
        peak = juce::jmax (peak, std::abs (s[(size_t) i]));

    return peak;
}

juce::String logText (MainComponentTestAccess& access) { return access.logView().getText(); }
}

//==============================================================================
class PlaybackRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (AudioRig::isRunning());

        recordFile = scratch.getFile().getChildFile ("recording.raw");
        ASSERT_TRUE (scratch.getFile().createDirectory());
        // Read when the device opens, that is when the component is built; no
        // audio thread runs yet.
        ASSERT_TRUE (AudioRig::recordInto (recordFile));

        component = std::make_unique<MainComponent>();
        access = std::make_unique<MainComponentTestAccess> (*component);

        auto* device = access->deviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << "the default output did not open";
        ASSERT_EQ (device->getCurrentSampleRate(), deviceRate);
        ASSERT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    }

    void TearDown() override
    {
        access.reset();
        component.reset();
        AudioRig::reset();
    }

    /** A 96000 Hz exponential sweep, 200 Hz to 8000 Hz over 2 s, framed by
        0.5 s of silence on each side, at -6 dBFS: set through the controls.
    */
    void generateTestSweep()
    {
        access->sampleRateCombo().setSelectedItemIndex (3, juce::sendNotificationSync);
        access->startFrequencySlider().setValue (startHz, juce::sendNotificationSync);
        access->endFrequencySlider().setValue (endHz, juce::sendNotificationSync);
        access->sweepTimeSlider().setValue (sweepSeconds, juce::sendNotificationSync);
        access->preSilenceSlider().setValue (silenceSeconds, juce::sendNotificationSync);
        access->postSilenceSlider().setValue (silenceSeconds, juce::sendNotificationSync);
        access->levelSlider().setValue (levelDbfs, juce::sendNotificationSync);
        ASSERT_EQ (access->parameters().sampleRate, 96000.0);
        ASSERT_TRUE (access->parameters().isValid());

        access->generateButton().triggerClick();
        ASSERT_TRUE (MessagePump::until ([this]
                                         { return access->currentResult() != nullptr && access->playButton().isEnabled(); }));
    }

    /** Closing the device completes the recording: the tap holds back its
        last buffer until then.
    */
    Recording closeDeviceAndRead()
    {
        access.reset();
        component.reset();
        return readRecording (recordFile);
    }

    static constexpr double startHz = 200.0, endHz = 8000.0, sweepSeconds = 2.0;
    static constexpr double silenceSeconds = 0.5, levelDbfs = -6.0;

    juce::TemporaryFile scratch;
    juce::File recordFile;
    std::unique_ptr<MainComponent> component;
    std::unique_ptr<MainComponentTestAccess> access;
};

TEST_F (PlaybackRecording, SweepAt96kHzPlaysAtTruePitchDurationAndLevelOnTheFirstChannel)
{
    generateTestSweep();
    const auto active = access->currentResult()->activeSamples;
    const auto total = access->currentResult()->sweep.getNumSamples();
    ASSERT_EQ (total, 288000);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    access->playButton().triggerClick();
    ASSERT_TRUE (MessagePump::until ([this]
                                     { return logText (*access).contains (LogText::playbackFinished()); }));
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    EXPECT_TRUE (logText (*access).fromFirstOccurrenceOf (LogText::playing(), false, false).contains (LogText::playbackFinished()));
    EXPECT_TRUE (access->playButton().isEnabled());
    EXPECT_FALSE (access->stopButton().isEnabled());

    // The end comes after the trailing silence too. The device pulls at most
    // a few buffers ahead of the clock, far less than the 0.1 s allowed here.
    EXPECT_GE (elapsedSeconds, total / 96000.0 - 0.1);

    const auto recording = closeDeviceAndRead();

    EXPECT_EQ (firstNonZero (recording.right), -1) << "the second channel is not silent";

    const auto first = firstNonZero (recording.left);
    const auto last = lastNonZero (recording.left);
    ASSERT_GE (first, 0) << "nothing was played";

    // Half as many frames at 48000 Hz as the sweep has at 96000 Hz; the
    // resampler's filter rings on for a few samples.
    EXPECT_NEAR (last - first + 1, active / 2.0, 24.0);

    // The first sweep sample is exactly 0: time 0 is the frame before the
    // first one that sounds.
    const auto sweepStart = first - 1;
    const auto L = sweepSeconds / std::log (endHz / startHz);

    for (const auto t : { 0.2, 0.6, 1.0, 1.4, 1.8 })
    {
        const auto window = juce::jmax (0.04, 12.0 / (startHz * std::exp (t / L)));
        const auto from = sweepStart + juce::roundToInt ((t - window / 2.0) * deviceRate);
        const auto to = sweepStart + juce::roundToInt ((t + window / 2.0) * deviceRate);
        const auto expected = startHz * std::exp (t / L);

        EXPECT_NEAR (crossingFrequency (recording.left, from, to), expected, expected * 0.01) << "at t = " << t << " s";
    }

    // Past the fade-in the sweep holds its level; the resampler's filter
    // takes off less than 1 % at 8000 Hz.
    const auto target = std::pow (10.0, levelDbfs / 20.0);
    EXPECT_NEAR (peakOf (recording.left, sweepStart + 4800, last + 1), target, target * 0.02);
}

TEST_F (PlaybackRecording, StopSilencesTheOutputAtOnce)
{
    generateTestSweep();

    const auto started = juce::Time::getMillisecondCounterHiRes();
    access->playButton().triggerClick();
    ASSERT_TRUE (MessagePump::until ([this]
                                     { return access->stopButton().isEnabled(); }));
    // Well into the sweep, past its pre-silence.
    MessagePump::runFor (1000);
    access->stopButton().triggerClick();
    ASSERT_TRUE (MessagePump::until ([this]
                                     { return ! access->stopButton().isEnabled(); }));
    const auto stoppedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    ASSERT_LT (stoppedSeconds, silenceSeconds + sweepSeconds - 0.5) << "the machine was too slow to stop well inside the sweep";

    // Long enough for the rest of the sweep and its silence to have sounded.
    MessagePump::runFor (2500);
    EXPECT_TRUE (logText (*access).contains (LogText::playbackStopped()));
    EXPECT_FALSE (logText (*access).contains (LogText::playbackFinished()));

    const auto recording = closeDeviceAndRead();
    const auto first = firstNonZero (recording.left);
    const auto last = lastNonZero (recording.left);
    ASSERT_GE (first, 0) << "nothing was played";

    // Everything that sounded was played between Play and Stop (the device
    // runs at most a few buffers ahead of the clock): at least 0.4 s short of
    // the whole sweep.
    const auto soundedSeconds = (last - first + 1) / deviceRate;
    EXPECT_LE (soundedSeconds, stoppedSeconds - silenceSeconds + 0.1);
}
