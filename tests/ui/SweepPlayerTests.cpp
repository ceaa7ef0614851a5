// The sweep player on a device manager of the test's own, on the rig's ALSA
// default device (48000 Hz only, two outputs), whose tap records what was
// played.

#include "AudioRig.h"
#include "MessagePump.h"
#include "TestFiles.h"
#include "device/DuplexRecorder.h"
#include "device/SweepPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
/** Clicks of falling height every 0.1 s over half a second. */
std::shared_ptr<const juce::AudioBuffer<float>> clicks()
{
    auto signal = std::make_shared<juce::AudioBuffer<float>> (1, 24000);
    // A new JUCE buffer holds undefined samples; without the clear, stray values would count as
    // arrivals beside the five clicks.
    signal->clear();

    // Clicks fall at samples 2400, 7200, 12000, 16800 and 21600 with heights 0.9 down to 0.5. No
    // two heights are alike, so a lost, repeated or swapped click shows.
    for (int k = 0; k < 5; ++k)
        signal->setSample (0, 2400 + 4800 * k, 0.9f - 0.1f * (float) k);

    return signal;
}

/** Every non-zero sample of one channel of the tap's raw float32 stereo frames. */
std::vector<std::pair<int, float>> arrivals (const juce::File& tap, int channel)
{
    juce::MemoryBlock data;
    tap.loadFileAsData (data);
    // The stream reads from the block without copying it, so data must outlive it.
    juce::MemoryInputStream in (data, false);
    std::vector<std::pair<int, float>> found;

    // A stereo frame is 8 bytes, and the integer division drops an incomplete last frame. An empty
    // file gives no arrivals.
    for (int frame = 0; frame < (int) (data.getSize() / (2 * sizeof (float))); ++frame)
    {
        // Both floats are read whichever channel is wanted, since skipping one would put the
        // stream out of step with the frames.
        const auto left = in.readFloat();
        const auto right = in.readFloat();
        const auto sample = channel == 0 ? left : right;

        if (sample != 0.0f)
            found.emplace_back (frame, sample);
    }

    return found;
}
}

class SweepPlayerOnTheRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE (AudioRig::isRunning());
        ASSERT_TRUE (AudioRig::recordInto (tap));
        player.onFinished = [this]
        { ++finished; };
    }

    void TearDown() override
    {
        // Also runs after a failed ASSERT, when sound may still be playing. The device is closed
        // before the file is deleted, because closing it completes the file.
        player.stop();
        manager.closeAudioDevice();
        AudioRig::reset();
        tap.deleteFile();
    }

    void openWithOutputs (int count)
    {
        // JUCE returns an error text, so an empty string means success. No inputs are opened,
        // which the duplex test relies on.
        ASSERT_TRUE (manager.initialiseWithDefaultDevices (0, count).isEmpty());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    }

    bool waitForEnd()
    {
        // The count is not set back between runs, so this waits only for the first end in a test;
        // later calls would return at once.
        return MessagePump::until ([this]
                                   { return finished > 0; });
    }

    /** The clicks came out on the channel once each, at their heights and
        spacing; the other channel stayed silent. Closes the device, which
        completes the tap's file.
    */
    void expectClicksOn (int channel)
    {
        manager.closeAudioDevice();
        // With two outputs, 1 - channel is the other one: 1 gives 0 and 0 gives 1.
        EXPECT_TRUE (arrivals (tap, 1 - channel).empty()) << "the other output sounded";
        const auto heard = arrivals (tap, channel);
        ASSERT_EQ (heard.size(), 5u);

        for (size_t k = 0; k < heard.size(); ++k)
        {
            // Frames are counted from the first click heard, as the tap also holds whatever
            // silence came before it. Click 3 must lie 14400 frames after click 0.
            EXPECT_EQ (heard[k].first - heard[0].first, 4800 * (int) k) << "click " << k;
            // Exact equality with the expression used in clicks() means that any gain or
            // resampling on the way would fail.
            EXPECT_EQ (heard[k].second, 0.9f - 0.1f * (float) k) << "click " << k;
        }
    }

    juce::File tap = uniqueTempFile ("tarnwell-player-", ".raw");
    juce::AudioDeviceManager manager;
    // Declared after the manager it refers to, so that it is destroyed first.
    SweepPlayer player { manager };
    int finished = 0;
};

TEST_F (SweepPlayerOnTheRig, PlaysOnTheChosenOutputAloneWhenTheDeviceWasAskedForAnother)
{
    // Asked for its first output alone (ALSA opens at least two here).
    openWithOutputs (2);
    auto setup = manager.getAudioDeviceSetup();
    // While this flag is set, JUCE ignores outputChannels and picks the default ones.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setBit (0);
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, false).isEmpty());

    const auto signal = clicks();
    const auto started = player.start (signal, 48000.0, 1);
    ASSERT_EQ (started.problem, SweepPlayer::Problem::none);
    EXPECT_TRUE (player.isPlaying());
    EXPECT_TRUE (manager.getCurrentAudioDevice()->getActiveOutputChannels()[1]);
    // The setup above asked for bit 0 alone, so bit 1 must come from start.
    EXPECT_TRUE (manager.getAudioDeviceSetup().outputChannels[1]);

    // Shared, not copied.
    EXPECT_EQ (player.getSignal(), signal.get());

    ASSERT_TRUE (waitForEnd());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.getPosition(), signal->getNumSamples());
    EXPECT_EQ (player.takeSignal(), signal);
    EXPECT_EQ (player.getSignal(), nullptr);

    expectClicksOn (1);
}

TEST_F (SweepPlayerOnTheRig, ReportsTheEndOnceAndAStopNever)
{
    openWithOutputs (2);
    const auto signal = clicks();

    ASSERT_EQ (player.start (signal, 48000.0, 0).problem, SweepPlayer::Problem::none);
    ASSERT_TRUE (waitForEnd());
    // Leaves time for a second report to arrive, which waitForEnd would not notice.
    MessagePump::runFor (300);
    EXPECT_EQ (finished, 1);

    // Stopped at once: nothing is reported, and the rest never plays.
    ASSERT_EQ (player.start (signal, 48000.0, 0).problem, SweepPlayer::Problem::none);
    EXPECT_EQ (player.getPosition(), 0);
    player.stop();
    EXPECT_FALSE (player.isPlaying());
    // Compared with itself later and not with 0, since the device may have played a block before
    // the stop.
    const auto stoppedAt = player.getPosition();
    // Longer than the half second of signal, so a player still running would reach its end and
    // report it.
    MessagePump::runFor (800);
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (player.getPosition(), stoppedAt);
}

TEST_F (SweepPlayerOnTheRig, RefusesWhatItCannotPlayAsItIsAndLeavesTheDeviceAlone)
{
    struct Case
    {
        const char* name;
        double rate;
        int channel;
        SweepPlayer::Problem problem;
    };

    // Each case has one thing wrong and the rest valid, so the expected problem is unambiguous.
    // Channels 2 and -1 lie just outside the valid 0 and 1.
    const Case cases[] = {
        { "a rate the device lacks", 44100.0, 0, SweepPlayer::Problem::unsupportedRate },
        { "twice the device's rate", 96000.0, 1, SweepPlayer::Problem::unsupportedRate },
        { "an output past the last", 48000.0, 2, SweepPlayer::Problem::missingChannel },
        { "a negative output", 48000.0, -1, SweepPlayer::Problem::missingChannel },
    };

    openWithOutputs (2);
    auto* device = manager.getCurrentAudioDevice();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto started = player.start (clicks(), c.rate, c.channel);
        EXPECT_EQ (started.problem, c.problem);
        EXPECT_FALSE (player.isPlaying());
        EXPECT_EQ (player.getSignal(), nullptr);

        // The result explains the refusal: the rates on offer for a wrong rate, the number of
        // outputs for a wrong channel.
        if (c.problem == SweepPlayer::Problem::unsupportedRate)
            EXPECT_EQ (started.availableRates, (juce::Array<double> { 48000.0 }));
        else
            EXPECT_EQ (started.outputCount, 2);

        // The same pointer rules out a replaced device; the rate and channel checks below rule out
        // the same one with other settings.
        EXPECT_EQ (manager.getCurrentAudioDevice(), device);
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    }

    MessagePump::runFor (300);
    EXPECT_EQ (finished, 0);
    // Closed before reading, so that the tap's file is complete when both channels are checked for
    // silence.
    manager.closeAudioDevice();
    EXPECT_TRUE (arrivals (tap, 0).empty());
    EXPECT_TRUE (arrivals (tap, 1).empty());
}

TEST_F (SweepPlayerOnTheRig, PlaysOnTheDuplexStreamAMeasurementLeftOpen)
{
    openWithOutputs (2);
    DuplexRecorder recorder (manager);
    const auto signal = clicks();

    ASSERT_EQ (recorder.start (*signal, 48000.0).problem, DuplexRecorder::Problem::none);
    ASSERT_TRUE (MessagePump::until ([&recorder]
                                     { return recorder.isComplete(); }));
    recorder.stop();
    // Fetched after the measurement, so that the comparison below covers only what the player
    // does.
    auto* device = manager.getCurrentAudioDevice();
    // openWithOutputs asked for no inputs, so active ones show that the recorder's duplex stream
    // is still open.
    ASSERT_FALSE (device->getActiveInputChannels().isZero());

    // Not reopened: the stream keeps its inputs and its latency.
    ASSERT_EQ (player.start (signal, 48000.0, 1).problem, SweepPlayer::Problem::none);
    EXPECT_EQ (manager.getCurrentAudioDevice(), device);
    EXPECT_FALSE (device->getActiveInputChannels().isZero());
    ASSERT_TRUE (waitForEnd());

    // The tap holds the measurement's clicks on output 1, then the player's
    // on output 2, after them.
    manager.closeAudioDevice();
    const auto measured = arrivals (tap, 0);
    const auto played = arrivals (tap, 1);
    ASSERT_EQ (measured.size(), 5u);
    ASSERT_EQ (played.size(), 5u);
    // Both lists count frames in the same file, so the frame numbers can be compared directly.
    EXPECT_GT (played.front().first, measured.back().first);

    for (size_t k = 0; k < played.size(); ++k)
        EXPECT_EQ (played[k].second, measured[k].second) << "click " << k;
}
