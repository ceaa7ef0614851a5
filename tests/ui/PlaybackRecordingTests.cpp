#include "AudioRig.h"
#include "MainComponentTestAccess.h"
#include "MessagePump.h"
#include "engine/LogText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

/*  Playback as it reaches the output device. These tests need the recording
    audio rig (scripts/rig/audio.sh): ALSA's default output writes everything
    played, as raw float32 stereo frames at the rig's 48000 Hz (its only rate,
    nothing converted on the way), into the file named by TARNWELL_RECORD_FILE,
    paced by a real clock.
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

float peakOf (const std::vector<float>& s, int start, int end)
{
    float peak = 0.0f;

    for (auto i = start; i < end; ++i)
        peak = juce::jmax (peak, std::abs (s[(size_t) i]));

    return peak;
}

juce::String logText (MainComponentTestAccess& access) { return access.logView().getText(); }

juce::String lastLogLine (MainComponentTestAccess& access)
{
    juce::StringArray lines;
    lines.addLines (logText (access));
    lines.removeEmptyStrings();
    return lines.strings.getLast().fromFirstOccurrenceOf ("] ", false, false);
}

/** Where the sweep's first sounding sample lands in the recording, given
    that the recording sounds at all: the sweep's leading zeros are silence.
*/
int sweepOffsetIn (const std::vector<float>& recorded, const juce::AudioBuffer<float>& sweep)
{
    const std::vector<float> played (sweep.getReadPointer (0), sweep.getReadPointer (0) + sweep.getNumSamples());
    return firstNonZero (recorded) - firstNonZero (played);
}

/** The first sample where the recording, from offset on, differs from the
    sweep over count samples; -1 when they agree sample for sample.
*/
int firstDifference (const std::vector<float>& recorded, int offset, const juce::AudioBuffer<float>& sweep, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const auto at = offset + i;

        if (at < 0 || at >= (int) recorded.size() || recorded[(size_t) at] != sweep.getSample (0, i))
            return i;
    }

    return -1;
}
}

//==============================================================================
class PlaybackRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (AudioRig::isRunning());
        ASSERT_TRUE (scratch.getFile().createDirectory());
        open (0);
    }

    void TearDown() override
    {
        access.reset();
        component.reset();
        AudioRig::reset();
    }

    /** A new window whose device records into a file of its own. */
    void open (int fileNumber)
    {
        recordFile = scratch.getFile().getChildFile ("recording" + juce::String (fileNumber) + ".raw");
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

    /** The output that Play (and Measure) use, as the audio settings set it. */
    void chooseOutputChannel (int channel)
    {
        auto setup = access->measurement().getSetup();
        setup.outputChannel = channel;
        access->measurement().setSetup (setup);
    }

    /** An exponential sweep, 200 Hz to 8000 Hz over 2 s, framed by 0.5 s of
        silence on each side, at -6 dBFS, at the rate of the given combo item
        (1: 48000 Hz, 3: 96000 Hz): set through the controls.
    */
    void generateTestSweep (int rateIndex, double expectedRate)
    {
        access->sampleRateCombo().setSelectedItemIndex (rateIndex, juce::sendNotificationSync);
        access->startFrequencySlider().setValue (startHz, juce::sendNotificationSync);
        access->endFrequencySlider().setValue (endHz, juce::sendNotificationSync);
        access->sweepTimeSlider().setValue (sweepSeconds, juce::sendNotificationSync);
        access->preSilenceSlider().setValue (silenceSeconds, juce::sendNotificationSync);
        access->postSilenceSlider().setValue (silenceSeconds, juce::sendNotificationSync);
        access->levelSlider().setValue (levelDbfs, juce::sendNotificationSync);
        ASSERT_EQ (access->parameters().sampleRate, expectedRate);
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

TEST_F (PlaybackRecording, TheSweepReachesTheChosenChannelSampleForSampleAndNothingElseSounds)
{
    for (const auto channel : { 1, 0 })
    {
        SCOPED_TRACE ("output channel " + std::to_string (channel + 1));

        if (channel == 0)
            open (1);

        chooseOutputChannel (channel);
        generateTestSweep (1, deviceRate);
        const auto sweep = access->currentResult()->sweep;
        const auto total = sweep.getNumSamples();
        ASSERT_EQ (total, 144000);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        access->playButton().triggerClick();
        ASSERT_TRUE (MessagePump::until ([this]
                                         { return access->stopButton().isEnabled(); }));
        EXPECT_FALSE (access->measureButton().isEnabled());
        ASSERT_TRUE (MessagePump::until ([this]
                                         { return logText (*access).contains (LogText::playbackFinished()); }));
        const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        EXPECT_TRUE (logText (*access).fromFirstOccurrenceOf (LogText::playing(), false, false).contains (LogText::playbackFinished()));
        EXPECT_TRUE (access->playButton().isEnabled());
        EXPECT_FALSE (access->stopButton().isEnabled());
        EXPECT_TRUE (access->measureButton().isEnabled());

        // The end comes after the trailing silence too. The device pulls at most
        // a few buffers ahead of the clock, far less than the 0.1 s allowed here.
        EXPECT_GE (elapsedSeconds, total / deviceRate - 0.1);

        const auto recording = closeDeviceAndRead();
        const auto& played = channel == 0 ? recording.left : recording.right;
        const auto& other = channel == 0 ? recording.right : recording.left;

        EXPECT_EQ (firstNonZero (other), -1) << "the other channel is not silent";
        ASSERT_GE (firstNonZero (played), 0) << "nothing was played";

        // No resampler and no gain on the way: the very samples up to the
        // last one that sounds, once, and nothing after them.
        const std::vector<float> sweepSamples (sweep.getReadPointer (0), sweep.getReadPointer (0) + total);
        const auto sounding = lastNonZero (sweepSamples) + 1;
        const auto offset = sweepOffsetIn (played, sweep);
        ASSERT_GE (offset, 0);
        EXPECT_EQ (firstDifference (played, offset, sweep, sounding), -1);
        EXPECT_EQ (lastNonZero (played), offset + sounding - 1);

        // And at the level asked for.
        const auto target = std::pow (10.0, levelDbfs / 20.0);
        ASSERT_LE (offset + sounding, (int) played.size());
        EXPECT_NEAR (peakOf (played, offset + 4800, offset + sounding), target, target * 0.01);
    }
}

TEST_F (PlaybackRecording, WhatThePlayerCannotPlayAsItIsIsRefusedAndNothingSounds)
{
    struct Case
    {
        const char* name;
        int rateIndex;
        double rate;
        int outputChannel;
        const char* line;
    };

    // The rig runs at 48000 Hz only, with two outputs.
    const Case cases[] = {
        { "a rate the device lacks", 3, 96000.0, 0, "MEASURE ERROR: The audio device cannot run at the sweep's 96000 Hz (it offers 48000 Hz); a measurement never resamples. Generate the sweep at a rate the device offers." },
        { "an output the device lacks", 1, deviceRate, 2, "MEASURE ERROR: The audio device has no output channel 3 (it offers 2)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (&c != cases)
            open ((int) (&c - cases));

        chooseOutputChannel (c.outputChannel);
        generateTestSweep (c.rateIndex, c.rate);
        access->playButton().triggerClick();
        ASSERT_TRUE (MessagePump::until ([this]
                                         { return logText (*access).contains ("ERROR"); }));

        EXPECT_EQ (lastLogLine (*access), juce::String (c.line));
        EXPECT_FALSE (logText (*access).contains (LogText::playing()));
        EXPECT_FALSE (access->player().isPlaying());
        EXPECT_TRUE (access->playButton().isEnabled());
        EXPECT_FALSE (access->stopButton().isEnabled());
        EXPECT_TRUE (access->measureButton().isEnabled());

        // The device was left as it was.
        auto* device = access->deviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getCurrentSampleRate(), deviceRate);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);

        // Long enough for a sweep that had started to have sounded.
        MessagePump::runFor (1000);
        EXPECT_FALSE (logText (*access).contains (LogText::playbackFinished()));

        const auto recording = closeDeviceAndRead();
        EXPECT_EQ (firstNonZero (recording.left), -1) << "the first channel sounded";
        EXPECT_EQ (firstNonZero (recording.right), -1) << "the second channel sounded";
    }
}

TEST_F (PlaybackRecording, StopSilencesTheOutputAtOnce)
{
    chooseOutputChannel (1);
    generateTestSweep (1, deviceRate);
    const auto sweep = access->currentResult()->sweep;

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
    EXPECT_FALSE (access->player().isPlaying());
    EXPECT_TRUE (access->playButton().isEnabled());
    EXPECT_TRUE (access->measureButton().isEnabled());

    // Long enough for the rest of the sweep and its silence to have sounded.
    MessagePump::runFor (2500);
    EXPECT_TRUE (logText (*access).contains (LogText::playbackStopped()));
    EXPECT_FALSE (logText (*access).contains (LogText::playbackFinished()));

    const auto recording = closeDeviceAndRead();
    EXPECT_EQ (firstNonZero (recording.left), -1) << "the other channel is not silent";

    const auto first = firstNonZero (recording.right);
    const auto last = lastNonZero (recording.right);
    ASSERT_GE (first, 0) << "nothing was played";

    // Everything that sounded was played between Play and Stop (the device
    // runs at most a few buffers ahead of the clock): at least 0.4 s short of
    // the whole sweep.
    const auto soundedSeconds = (last - first + 1) / deviceRate;
    EXPECT_LE (soundedSeconds, stoppedSeconds - silenceSeconds + 0.1);

    // What sounded is the sweep's beginning, cut off cleanly: then silence.
    const auto offset = sweepOffsetIn (recording.right, sweep);
    ASSERT_GE (offset, 0);
    const auto sounded = last + 1 - offset;
    EXPECT_EQ (firstDifference (recording.right, offset, sweep, sounded), -1);
    EXPECT_LT (sounded, sweep.getNumSamples() - (int) (0.4 * deviceRate));
}
