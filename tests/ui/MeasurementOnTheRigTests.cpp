// A measurement's trust on the rig's device: the duplex recorder plays through
// the chosen channels, the rig's loop (tests/rig/RigLoop.c) moves its latency,
// drops or repeats a block or adds noise on request, and the measurement's
// analysis must see through or flag each.

#include "AudioRig.h"
#include "MessagePump.h"
#include "TestFiles.h"
#include "device/DuplexRecorder.h"
#include "engine/MeasurementAnalysis.h"
#include "engine/MeasurementText.h"
#include "engine/SweepGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
// The known system's direct sound (tests/rig/RigLoop.c, system_1).
constexpr int directDelay = 240;

SweepGenerator::Result rigSweep (double seconds)
{
    SweepParameters p;
    p.sweepSeconds = seconds;
    p.postSilenceSeconds = 0.5;
    p.sampleRate = 48000.0;
    return SweepGenerator::generate (p);
}
}

class MeasurementOnTheRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (AudioRig::isRunning());
        ASSERT_TRUE (AudioRig::recordInto (tap));
        AudioRig::recordThroughReference();
        ASSERT_TRUE (AudioRig::control ({}));
        ASSERT_TRUE (manager.initialiseWithDefaultDevices (0, 2).isEmpty());
    }

    void TearDown() override
    {
        recorder.reset();
        manager.closeAudioDevice();
        AudioRig::reset();
        tap.deleteFile();
    }

    /** The reference pair on the rig: output 2 wired back to input 3. */
    static MeasurementSetup withReference (juce::Array<int> inputs = { 0 }, int repeats = 1)
    {
        MeasurementSetup setup;
        setup.inputChannels = std::move (inputs);
        setup.referenceOutput = 1;
        setup.referenceInput = 2;
        setup.repeats = repeats;
        return setup;
    }

    /** Plays and records to the end, then analyses as a measurement does. */
    MeasurementAnalysis::Result measure (const MeasurementSetup& setup)
    {
        const auto started = recorder->start (sweep.sweep, 48000.0, setup);
        EXPECT_EQ (started.problem, DuplexRecorder::Problem::none) << started.channelProblem;
        EXPECT_TRUE (MessagePump::until ([this]
                                         { return recorder->isComplete(); },
                                         60000));
        recorder->stop();
        const auto recording = recorder->takeRecording();

        MeasurementAnalysis::Input input;
        input.recording = &recording;
        input.sampleRate = 48000.0;
        input.sweep = &sweep.sweep;
        input.inverse = &sweep.inverse;
        input.repeats = recorder->getRepeats();
        input.referenceChannel = recorder->getReferenceChannel();
        input.deviceDropouts = recorder->getDropouts();

        auto analysed = MeasurementAnalysis::analyse (input);
        EXPECT_TRUE (analysed.ok()) << (analysed.ok() ? "" : analysed.failure().message);
        return analysed.ok() ? std::move (*analysed) : MeasurementAnalysis::Result {};
    }

    /** As measure, again while the result is flagged, as its warning asks:
        the rig's unreal-time server really drops periods on a loaded machine
        now and then. A detector that raised false alarms would flag every try.
    */
    MeasurementAnalysis::Result measureUnflagged (const MeasurementSetup& setup, int tries = 4)
    {
        for (int attempt = 1;; ++attempt)
        {
            auto result = measure (setup);

            if (! result.flagged() || attempt == tries)
            {
                EXPECT_FALSE (result.flagged()) << tries << " measurements in a row flagged, the last: "
                                                << result.response.warnings.joinIntoString (" | ");
                return result;
            }

            std::cerr << "Measured again after: " << result.response.warnings.joinIntoString (" | ") << "\n";
        }
    }

    juce::File tap = uniqueTempFile ("tarnwell-rig-measure-", ".raw");
    juce::AudioDeviceManager manager;
    std::unique_ptr<DuplexRecorder> recorder = std::make_unique<DuplexRecorder> (manager);
    SweepGenerator::Result sweep = rigSweep (1.0);
};

TEST_F (MeasurementOnTheRig, TheReferenceKeepsTheDelayAcrossALatencyJump)
{
    // Two measurements on one open stream, the device's latency moved by a
    // period between them: the round trip moves, the acoustic delay does not.
    const auto first = measureUnflagged (withReference());
    ASSERT_TRUE (AudioRig::control ("latency 1024\n"));
    const auto second = measureUnflagged (withReference());

    for (const auto* result : { &first, &second })
    {
        EXPECT_TRUE (result->referenceUsed);
        EXPECT_FALSE (result->flagged()) << result->response.warnings.joinIntoString (" | ");
        ASSERT_EQ (result->response.peakSample.size(), 1u);
        EXPECT_EQ (result->response.peakSample[0], directDelay);
    }

    EXPECT_NE (second.referenceDelay, first.referenceDelay) << "the rig's latency did not move";
}

TEST_F (MeasurementOnTheRig, TheChosenInputIsTheOneHeard)
{
    // Input 1 hears the known system, input 2 a wire: in the order asked for.
    const auto result = measureUnflagged (withReference ({ 1, 0 }));
    ASSERT_EQ (result.response.peakSample.size(), 2u);
    EXPECT_EQ (result.response.peakSample[0], 0);
    EXPECT_EQ (result.response.peakSample[1], directDelay);

    // What a saved measurement says of it: the device as it ran, the channels used.
    const auto& used = recorder->getConditions();
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (used.deviceType, device->getTypeName());
    EXPECT_EQ (used.deviceName, device->getName());
    EXPECT_EQ (used.sampleRate, 48000.0);
    EXPECT_EQ (used.bufferSize, device->getCurrentBufferSizeSamples());
    EXPECT_EQ (used.outputChannel, 0);
    EXPECT_EQ (used.inputChannels, (juce::Array<int> { 1, 0 }));
    EXPECT_EQ (used.referenceOutput, 1);
    EXPECT_EQ (used.referenceInput, 2);
    EXPECT_EQ (used.repeats, 1);

    // A channel the device lacks is named, and nothing starts.
    MeasurementSetup missing;
    missing.inputChannels = { 5 };
    const auto refused = recorder->start (sweep.sweep, 48000.0, missing);
    EXPECT_EQ (refused.problem, DuplexRecorder::Problem::missingChannel);
    EXPECT_EQ (refused.channelProblem, MeasurementText::channelMissing ("input", 6, 3));
    EXPECT_FALSE (recorder->isActive());
}

TEST_F (MeasurementOnTheRig, ABlockDroppedOrRepeatedMidSweepIsFlaggedAndCleanRunsAreNot)
{
    // Three clean measurements; one flagged by a period the rig really
    // dropped is taken again, as a user would.
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE ("clean run " + std::to_string (run + 1));
        measureUnflagged (withReference(), 3);
    }

    // A repeated block half a second into the sweep, then a dropped one.
    for (const auto* glitch : { "latency 2048\nglitch repeat 1024 after 24000\n", "latency 2048\nglitch drop 1024 after 24000\n" })
    {
        SCOPED_TRACE (glitch);
        MeasurementAnalysis::Result broken;

        // A period the rig's server really dropped before the glitch would be
        // the first break found: then the glitch is armed and measured again.
        for (int attempt = 1;; ++attempt)
        {
            ASSERT_TRUE (AudioRig::control (glitch));
            const auto xrunsBefore = AudioRig::jackXruns();
            broken = measure (withReference());

            if (AudioRig::jackXruns() == xrunsBefore || attempt == 4)
                break;

            std::cerr << "Measured again: the rig's server dropped a period during the measurement\n";
        }

        EXPECT_TRUE (broken.flagged());
        ASSERT_TRUE (broken.dropoutSeconds.has_value());
        EXPECT_TRUE (broken.response.warnings.contains (MeasurementText::dropoutNear (*broken.dropoutSeconds)));
        // Half a second into the sweep plus the round trip (a settled stream: no settling time).
        EXPECT_NEAR (*broken.dropoutSeconds, 0.5 + broken.referenceDelay / 48000.0, 0.1);
    }

    // The same glitch asked for again is armed again (a measurement taken
    // again above relies on it), and flagged again.
    ASSERT_TRUE (AudioRig::control ("latency 2048\nglitch drop 1024 after 24000\n"));
    EXPECT_TRUE (measure (withReference()).flagged());
}

TEST_F (MeasurementOnTheRig, FourRepeatsInNoiseLowerTheNoiseFloorByFiveDecibelsAtLeast)
{
    ASSERT_TRUE (AudioRig::control ("noise -50\n"));

    const auto once = measureUnflagged (withReference());
    const auto four = measureUnflagged (withReference ({ 0 }, 4));

    EXPECT_EQ (four.repeats, 4);
    EXPECT_TRUE (four.repeatsLeftOut.isEmpty());
    EXPECT_EQ (four.response.peakSample[0], directDelay);

    // The noise floor over all of the response past the known system's taps
    // (and before the silent end a moved time zero leaves), where the last
    // tenth alone would leave the estimate a decibel of chance.
    const auto noiseRms = [] (const juce::AudioBuffer<float>& ir)
    { return ir.getRMSLevel (0, 1500, ir.getNumSamples() - 1500 - 4000); };
    const auto gain = 20.0 * std::log10 (noiseRms (once.response.impulseResponse) / noiseRms (four.response.impulseResponse));
    std::cerr << "noise floor (last tenth): once " << once.response.tailDb[0] << " dB, four repeats " << four.response.tailDb[0]
              << " dB; over the whole tail: " << gain << " dB lower\n";
    EXPECT_GE (gain, 5.0);
}
