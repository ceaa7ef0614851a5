/*
 * Builds recordings whose delay, gain, noise and glitches are known, runs them through
 * MeasurementAnalysis and checks that the same figures come back. A short sweep goes through
 * record, which makes a measured channel and a loopback, and then through analyse, which fills the
 * input and unwraps the result. Each expected number follows from the 120 samples and half gain
 * set in record.
 */
#include "MeasurementTestSupport.h"
#include "engine/MeasurementAnalysis.h"
#include "engine/MeasurementText.h"

#include <gtest/gtest.h>

using namespace MeasurementTestSupport;

namespace
{
/** What a device with the given round trip records of a system 120 samples
    late at half gain (channel 0) and of a loopback (channel 1), the played
    signal having passed through `stream` first.
*/
juce::AudioBuffer<float> record (const juce::AudioBuffer<float>& stream, int roundTrip, float noiseRms = 0.0f, unsigned int seed = 1)
{
    // The 12000 extra samples leave room for the latest arrival, 5000 + 120 = 5120 samples, so
    // addDelayed does not cut off the end of the stream.
    juce::AudioBuffer<float> recording (2, stream.getNumSamples() + 12000);
    recording.clear();
    addDelayed (recording, 0, stream, roundTrip + 120, 0.5f);
    addDelayed (recording, 1, stream, roundTrip, 1.0f);

    // The loopback channel gets no noise, so the timing reference stays exact while the measured
    // channel gets worse.
    if (noiseRms > 0.0f)
        addNoise (recording, 0, noiseRms, seed);

    return recording;
}

// The input holds pointers, so the sweep and the recording must outlive the call. A failure is
// recorded with its message and gives an empty Result.
MeasurementAnalysis::Result analyse (const SweepGenerator::Result& sweep, const juce::AudioBuffer<float>& recording, int repeats, int reference)
{
    MeasurementAnalysis::Input input;
    input.recording = &recording;
    input.sampleRate = 48000.0;
    input.sweep = &sweep.sweep;
    input.inverse = &sweep.inverse;
    input.repeats = repeats;
    input.referenceChannel = reference;
    auto result = MeasurementAnalysis::analyse (input);
    EXPECT_TRUE (result.ok()) << (result.ok() ? "" : result.failure().message);
    return result.ok() ? std::move (*result) : MeasurementAnalysis::Result {};
}
}

TEST (MeasurementAnalysis, TheReferenceGivesOneDelayWhateverTheRoundTrip)
{
    const auto sweep = shortSweep();

    for (const auto roundTrip : { 2048, 3072, 5000 })
    {
        SCOPED_TRACE (roundTrip);
        const auto result = analyse (sweep, record (sweep.sweep, roundTrip), 1, 1);

        EXPECT_TRUE (result.referenceUsed);
        EXPECT_EQ (result.referenceDelay, roundTrip);
        EXPECT_FALSE (result.flagged()) << result.response.warnings.joinIntoString (" | ");
        // Two channels were recorded but one comes back: the reference is not among the responses.
        ASSERT_EQ (result.response.impulseResponse.getNumChannels(), 1);
        EXPECT_EQ (result.response.impulseResponse.getNumSamples(), sweep.postSilenceSamples);
        ASSERT_EQ (result.response.peakSample.size(), 1u);
        // The loopback's delay is taken off: (roundTrip + 120) - roundTrip = 120. Half gain is 20
        // log10 (0.5) = -6.02 dB.
        EXPECT_EQ (result.response.peakSample[0], 120);
        EXPECT_NEAR (result.response.peakDbfs[0], -6.02, 0.1);
    }

    // Without it, the round trip is part of the delay.
    const auto plain = analyse (sweep, record (sweep.sweep, 2048), 1, -1);
    EXPECT_FALSE (plain.referenceUsed);
    EXPECT_EQ (plain.response.peakSample[0], 2048 + 120);
    EXPECT_FALSE (plain.flagged());
}

TEST (MeasurementAnalysis, ABlockRepeatedMidSweepIsFlaggedWithItsTime)
{
    const auto sweep = shortSweep();
    const auto result = analyse (sweep, record (withGlitch (sweep.sweep, 24000, 1024), 2048), 1, 1);

    EXPECT_TRUE (result.flagged());
    ASSERT_TRUE (result.dropoutSeconds.has_value());
    // The break sits at sample 24000 of the sweep and is heard a round trip later: 26048 / 48000 =
    // 0.543 s.
    EXPECT_NEAR (*result.dropoutSeconds, (24000 + 2048) / 48000.0, 0.05);
    EXPECT_TRUE (result.response.warnings.contains (MeasurementText::dropoutNear (*result.dropoutSeconds)));

    // What the device reported counts too.
    MeasurementAnalysis::Input input;
    // Nothing is wrong in this recording, so the warning can come only from deviceDropouts. It is
    // a named variable because the input keeps its address.
    const auto clean = record (sweep.sweep, 2048);
    input.recording = &clean;
    input.sampleRate = 48000.0;
    input.sweep = &sweep.sweep;
    input.inverse = &sweep.inverse;
    input.deviceDropouts = 2;
    const auto reported = MeasurementAnalysis::analyse (input);
    ASSERT_TRUE (reported.ok());
    EXPECT_EQ (reported->dropouts, 2);
    EXPECT_TRUE (reported->response.warnings.contains (MeasurementText::dropoutsReported (2)));
}

TEST (MeasurementAnalysis, FourRepeatsLowerTheNoiseFloorBySixDecibels)
{
    const auto sweep = shortSweep();
    const auto once = analyse (sweep, record (sweep.sweep, 2048, 0.003f, 11), 1, 1);
    // A different seed keeps the two recordings' noise independent.
    const auto four = analyse (sweep, record (repeated (sweep.sweep, 4), 2048, 0.003f, 12), 4, 1);

    EXPECT_EQ (four.repeats, 4);
    EXPECT_TRUE (four.repeatsLeftOut.isEmpty());
    EXPECT_FALSE (four.flagged());
    EXPECT_EQ (four.response.peakSample[0], 120);
    // Averaging four repeats of independent noise lowers its power by 10 log10 (4) = 6.02 dB. With
    // three it would be 4.77 dB, outside the tolerance.
    EXPECT_NEAR (once.response.tailDb[0] - four.response.tailDb[0], 6.02, 1.0);
}
