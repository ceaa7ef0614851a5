// The duplex recorder on a device manager of the test's own, on the rig's
// ALSA default device, whose inputs hear the output through the known
// system and a wire, and the reference output through a wire.

#include "AudioRig.h"
#include "MessagePump.h"
#include "TestFiles.h"
#include "device/DuplexRecorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
/** Clicks of falling height every 0.1 s over half a second. */
juce::AudioBuffer<float> clicks()
{
    juce::AudioBuffer<float> signal (1, 24000);
    signal.clear();

    for (int k = 0; k < 5; ++k)
        signal.setSample (0, 2400 + 4800 * k, 0.9f - 0.1f * (float) k);

    return signal;
}
}

class DuplexRecorderOnTheRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (AudioRig::isRunning());
        ASSERT_TRUE (AudioRig::recordInto (tap));
        AudioRig::recordThroughReference();
        ASSERT_TRUE (manager.initialiseWithDefaultDevices (0, 2).isEmpty());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    }

    void TearDown() override
    {
        recorder.reset();
        manager.closeAudioDevice();
        AudioRig::reset();
        tap.deleteFile();
    }

    /** Records the clicks to the end, played on output 1 and on the reference
        output 2, and returns the delay they came back at on the wire (input 2)
        against the reference (input 3): the round trip taken out, whatever it is.
    */
    int recordClicksOnce()
    {
        const auto signal = clicks();
        MeasurementSetup setup;
        setup.inputChannels = { 1 };
        setup.referenceOutput = 1;
        setup.referenceInput = 2;
        const auto started = recorder->start (signal, 48000.0, setup);
        EXPECT_EQ (started.problem, DuplexRecorder::Problem::none);
        EXPECT_TRUE (recorder->isActive());
        EXPECT_TRUE (MessagePump::until ([this]
                                         { return recorder->isComplete(); }));
        recorder->stop();
        EXPECT_FALSE (recorder->isActive());
        EXPECT_EQ (recorder->getReferenceChannel(), 1);

        const auto recording = recorder->takeRecording();
        EXPECT_EQ (recording.getNumChannels(), 2);
        EXPECT_EQ (recording.getNumSamples(), signal.getNumSamples() + recorder->getReportedLatency() + juce::roundToInt (DuplexRecorder::marginSeconds * 48000.0));
        EXPECT_NEAR (recorder->takePeak(), 0.9f, 1.0e-6f);
        EXPECT_EQ (recorder->getClippedSamples(), 0);

        // The clicks once each, in order, at their heights, at one delay per channel.
        std::vector<int> delays;

        for (int channel = 0; channel < 2; ++channel)
        {
            std::vector<std::pair<int, float>> arrivals;

            for (int i = 0; i < recording.getNumSamples(); ++i)
                if (recording.getSample (channel, i) != 0.0f)
                    arrivals.emplace_back (i, recording.getSample (channel, i));

            EXPECT_EQ (arrivals.size(), 5u);

            if (arrivals.size() != 5u)
                return -1;

            const auto delay = arrivals[0].first - 2400;

            for (size_t k = 0; k < 5; ++k)
            {
                EXPECT_EQ (arrivals[k].first, 2400 + 4800 * (int) k + delay);
                EXPECT_EQ (arrivals[k].second, 0.9f - 0.1f * (float) k);
            }

            delays.push_back (delay);
        }

        EXPECT_GT (delays[1], 0);
        return delays[0] - delays[1];
    }

    juce::File tap = uniqueTempFile ("tarnwell-duplex-", ".raw");
    juce::AudioDeviceManager manager;
    std::unique_ptr<DuplexRecorder> recorder = std::make_unique<DuplexRecorder> (manager);
};

TEST_F (DuplexRecorderOnTheRig, RecordsWhatItPlaysOnTheChosenChannelsAtOneDelayWhileTheStreamStaysOpen)
{
    // A wire against the reference: no delay of its own, in both recordings.
    EXPECT_EQ (recordClicksOnce(), 0);

    // The stream stays open for input and output until released.
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 3);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), DuplexRecorder::preferredBufferSize);

    EXPECT_EQ (recordClicksOnce(), 0);
    EXPECT_EQ (manager.getCurrentAudioDevice(), device) << "the stream was reopened";

    recorder->release();
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 2);
}

TEST_F (DuplexRecorderOnTheRig, ARateTheDeviceLacksIsRefusedAndTheSetupKept)
{
    const auto before = manager.getAudioDeviceSetup();
    const auto started = recorder->start (clicks(), 44100.0);

    EXPECT_EQ (started.problem, DuplexRecorder::Problem::unsupportedRate);
    EXPECT_TRUE (started.availableRates.contains (48000.0));
    EXPECT_FALSE (started.availableRates.contains (44100.0));
    EXPECT_FALSE (recorder->isActive());
    EXPECT_TRUE (manager.getAudioDeviceSetup() == before);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
}
