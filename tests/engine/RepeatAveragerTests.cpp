#include "MeasurementTestSupport.h"
#include "engine/RepeatAverager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace MeasurementTestSupport;

namespace
{
/** The power of (a - b) over the first `length` samples of channel 0. */
double differencePower (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int length)
{
    double sum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double d = a.getSample (0, i) - b.getSample (0, i);
        sum += d * d;
    }

    return sum / length;
}
}

TEST (RepeatAverager, FourRepeatsInNoiseQuarterItsPower)
{
    const auto sweep = shortSweep();
    const auto period = sweep.sweep.getNumSamples();
    const auto played = repeated (sweep.sweep, 4);

    juce::AudioBuffer<float> recording (1, played.getNumSamples() + 2000);
    recording.clear();
    addDelayed (recording, 0, played, 700, 0.5f);
    addNoise (recording, 0, 0.01f, 1);

    juce::AudioBuffer<float> clean (1, recording.getNumSamples());
    clean.clear();
    addDelayed (clean, 0, played, 700, 0.5f);

    const auto result = RepeatAverager::average (recording, period, 4, -1);
    ASSERT_EQ (result.starts, (std::vector<int> { 0, period, 2 * period, 3 * period }));
    EXPECT_TRUE (result.leftOut.isEmpty());
    EXPECT_EQ (result.average.getNumSamples(), recording.getNumSamples() - 3 * period);

    // 10 log10 4 = 6.02 dB, within what 72000 samples of noise allow.
    const auto noiseDb = 10.0 * std::log10 (differencePower (result.average, clean, period) / (0.01 * 0.01));
    EXPECT_NEAR (noiseDb, -6.02, 0.2);
}

TEST (RepeatAverager, PastOnePeriodTheAverageHoldsWhatFollowsTheLastRepeatAlone)
{
    // Each repeat but the last runs into the next one's start 700 samples
    // after its period; the last one is followed by a click alone.
    const auto sweep = shortSweep();
    const auto period = sweep.sweep.getNumSamples();
    const auto played = repeated (sweep.sweep, 4);

    juce::AudioBuffer<float> recording (1, played.getNumSamples() + 2000);
    recording.clear();
    addDelayed (recording, 0, played, 700, 0.5f);
    recording.setSample (0, 4 * period + 1500, 0.25f);

    const auto result = RepeatAverager::average (recording, period, 4, -1);
    ASSERT_EQ (result.average.getNumSamples(), period + 2000);

    const auto past = result.average.getReadPointer (0, period);
    EXPECT_FLOAT_EQ (past[1500], 0.25f);
    EXPECT_EQ (result.average.getMagnitude (0, period, 1500), 0.0f);
    EXPECT_EQ (result.average.getMagnitude (0, period + 1501, 499), 0.0f);

    // Within the period the repeats are still averaged.
    EXPECT_NEAR (result.average.getMagnitude (0, 0, period), 0.5f * sweep.sweep.getMagnitude (0, 0, period), 1.0e-6f);
}

TEST (RepeatAverager, ALoopbackReferenceAlignsRepeatsAPeriodApart)
{
    // A period (1024 samples) repeated between the second and third repeat
    // moves the last two on both channels; the reference finds it.
    const auto sweep = shortSweep();
    const auto period = sweep.sweep.getNumSamples();
    const auto played = withGlitch (repeated (sweep.sweep, 4), 2 * period, 1024);

    juce::AudioBuffer<float> recording (2, played.getNumSamples() + 3000);
    recording.clear();
    addDelayed (recording, 0, played, 900, 0.5f);
    addDelayed (recording, 1, played, 600, 1.0f);

    const auto result = RepeatAverager::average (recording, period, 4, 1);
    EXPECT_EQ (result.starts, (std::vector<int> { 0, period, 2 * period + 1024, 3 * period + 1024 }));
    EXPECT_TRUE (result.leftOut.isEmpty());

    // Aligned, the average is the single recording again.
    juce::AudioBuffer<float> once (1, result.average.getNumSamples());
    once.clear();
    addDelayed (once, 0, sweep.sweep, 900, 0.5f);
    EXPECT_LT (differencePower (result.average, once, period), 1.0e-12);
}

TEST (RepeatAverager, LeavesOutTheRepeatADoorSlammedIn)
{
    const auto sweep = shortSweep();
    const auto period = sweep.sweep.getNumSamples();

    for (const auto repeats : { 2, 4 })
    {
        SCOPED_TRACE (repeats);
        const auto played = repeated (sweep.sweep, repeats);
        juce::AudioBuffer<float> recording (1, played.getNumSamples() + 2000);
        recording.clear();
        addDelayed (recording, 0, played, 700, 0.5f);
        addNoise (recording, 0, 0.001f, 7);

        // A bang of 20 ms at a tenth of full scale in the second repeat.
        juce::AudioBuffer<float> bang (1, 960);
        bang.clear();
        addNoise (bang, 0, 0.1f, 3);
        recording.addFrom (0, period + 30000, bang, 0, 0, 960);

        const auto result = RepeatAverager::average (recording, period, repeats, -1);

        // Two cannot tell which one is right: both are kept.
        if (repeats == 2)
            EXPECT_TRUE (result.leftOut.isEmpty());
        else
            EXPECT_EQ (result.leftOut, juce::Array<int> { 1 });

        ASSERT_EQ (result.deviationDb.size(), (size_t) repeats);
    }
}

TEST (RepeatAverager, IdenticalRepeatsOfAQuietRigAreAllKept)
{
    const auto sweep = shortSweep();
    const auto period = sweep.sweep.getNumSamples();
    const auto played = repeated (sweep.sweep, 5);
    juce::AudioBuffer<float> recording (1, played.getNumSamples());
    recording.makeCopyOf (played);
    // One repeat a rounding step off: far below any noise.
    recording.addSample (0, 2 * period + 100, 1.0e-6f);

    const auto result = RepeatAverager::average (recording, period, 5, -1);
    EXPECT_TRUE (result.leftOut.isEmpty());
}
