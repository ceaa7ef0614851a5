#include "engine/Deconvolver.h"
#include "engine/DistortionAnalysis.h"
#include "engine/SweepGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace
{
SweepGenerator::Result makeSweep (SweepParameters::SweepType type = SweepParameters::SweepType::Exponential)
{
    SweepParameters p;
    p.type = type;
    p.sweepSeconds = 4.0;
    p.postSilenceSeconds = 1.5;
    return SweepGenerator::generate (p);
}

Outcome<std::vector<DistortionAnalysis::Channel>> analyse (const juce::AudioBuffer<float>& recording, const SweepGenerator::Result& sweep)
{
    return DistortionAnalysis::analyse (recording, sweep.sampleRate, sweep.sweep, sweep.inverse, sweep.sampleRate);
}

/** The filter after the nonlinearity: y[n] = s[n] + 0.5 s[n - 1]. */
double filterGain (double hz, double rate)
{
    return std::abs (1.0 + 0.5 * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / rate));
}
} // namespace

// y = G(x + a x² + b x³) with G a filter, after a delay: harmonic 2 is
// a A / 2 and harmonic 3 b A² / 4 of the fundamental A (1 + 3 b A² / 4), each
// through the filter at its own frequency: |G(k f)| / |G(f)|. The curves
// follow that within 0.5 dB across the band whatever the delay, the THD is
// their power sum, the higher orders lie far below, and the noise floors (of
// a noise-free system: what the nonlinearity's slow products leave in the
// tail) clearly below.
TEST (DistortionAnalysis, FollowsANonlinearityAfterAFilter)
{
    const auto sweep = makeSweep();
    const auto rate = sweep.sampleRate;
    const auto a = 0.1, b = 0.05;
    const auto peak = (double) sweep.sweep.getMagnitude (0, 0, sweep.sweep.getNumSamples());
    const auto fundamental = 1.0 + 0.75 * b * peak * peak;
    const auto second = 20.0 * std::log10 (a * peak / 2.0 / fundamental);
    const auto third = 20.0 * std::log10 (b * peak * peak / 4.0 / fundamental);

    for (const auto delaySeconds : { 0.0, 0.007, 0.3 })
    {
        SCOPED_TRACE ("delay " + juce::String (delaySeconds) + " s");
        const auto delay = (int) std::lround (delaySeconds * rate);
        juce::AudioBuffer<float> recording (1, sweep.sweep.getNumSamples() + delay);
        recording.clear();
        const auto* x = sweep.sweep.getReadPointer (0);
        auto* y = recording.getWritePointer (0);
        double previous = 0.0;

        for (int i = 0; i < sweep.sweep.getNumSamples(); ++i)
        {
            const auto v = (double) x[i];
            const auto s = v + a * v * v + b * v * v * v;
            y[i + delay] = (float) (s + 0.5 * previous);
            previous = s;
        }

        const auto channels = analyse (recording, sweep);
        ASSERT_TRUE (channels.ok()) << channels.failure().message;
        ASSERT_EQ (channels->size(), 1u);
        const auto& points = channels->front().points;

        ASSERT_FALSE (points.empty());
        EXPECT_GE (points.front().frequencyHz, 20.0);
        EXPECT_LT (points.front().frequencyHz, 20.0 * std::pow (2.0, 1.0 / 12.0));
        EXPECT_LE (2.0 * points.back().frequencyHz, 20000.0);
        int checked = 0;

        for (const auto& point : points)
        {
            const auto f = point.frequencyHz;
            SCOPED_TRACE (juce::String (f, 1) + " Hz");
            EXPECT_NEAR (std::log2 (f / 1000.0) * 12.0, std::round (std::log2 (f / 1000.0) * 12.0), 1e-9);

            // Clear of the fade-in and of the band's ends.
            if (f < 60.0 || 3.0 * f > 20000.0 / 1.2)
                continue;

            const auto expected2 = second + 20.0 * std::log10 (filterGain (2.0 * f, rate) / filterGain (f, rate));
            const auto expected3 = third + 20.0 * std::log10 (filterGain (3.0 * f, rate) / filterGain (f, rate));
            const auto expectedThd = 10.0 * std::log10 (std::pow (10.0, expected2 / 10.0) + std::pow (10.0, expected3 / 10.0));
            ASSERT_TRUE (point.harmonicDb[0] && point.harmonicDb[1] && point.thdDb);
            EXPECT_NEAR (*point.harmonicDb[0], expected2, 0.5);
            // At the top of the band the second harmonic's tail reaches into the third's window.
            if (3.0 * f <= 9000.0)
            {
                EXPECT_NEAR (*point.harmonicDb[1], expected3, 0.5);
            }
            EXPECT_NEAR (*point.thdDb, expectedThd, 0.5);
            EXPECT_NEAR (*point.harmonicDb[1], expected3, 2.5);
            EXPECT_NEAR (DistortionAnalysis::percentOf (*point.thdDb), DistortionAnalysis::percentOf (expectedThd), 0.06 * DistortionAnalysis::percentOf (expectedThd));

            for (size_t h = 2; h < DistortionAnalysis::numOrders; ++h)
            {
                if (point.harmonicDb[h])
                {
                    EXPECT_LT (*point.harmonicDb[h], third - 30.0);
                }
            }

            ASSERT_TRUE (point.harmonicNoiseDb[0] && point.harmonicNoiseDb[1] && point.thdNoiseDb);
            EXPECT_LT (*point.harmonicNoiseDb[0], expected2 - 20.0);
            EXPECT_LT (*point.harmonicNoiseDb[1], expected3 - 10.0);
            EXPECT_LT (*point.thdNoiseDb, expectedThd - 20.0);
            ++checked;
        }

        EXPECT_GT (checked, 70);
    }
}

// A linear system at 30 dB SNR has no distortion to show: the harmonics'
// band levels the deconvolution reports, and the curves, lie within 6 dB of
// their noise floors.
TEST (DistortionAnalysis, PutsTheHarmonicsOfALinearSystemAtTheNoiseFloor)
{
    const auto sweep = makeSweep();
    auto recording = sweep.sweep;
    std::mt19937 generator (3);
    std::normal_distribution<float> gauss;
    const auto noiseRms = (float) (sweep.sweep.getRMSLevel (0, 0, sweep.sweep.getNumSamples()) * std::pow (10.0, -30.0 / 20.0));

    for (int i = 0; i < recording.getNumSamples(); ++i)
        recording.setSample (0, i, recording.getSample (0, i) + noiseRms * gauss (generator));

    const auto result = Deconvolver::deconvolve (recording, sweep.sampleRate, sweep.sweep, sweep.inverse, sweep.sampleRate, {});
    ASSERT_FALSE (result.failure) << result.failure->message;
    ASSERT_FALSE (result.harmonics.empty());
    const auto channels = analyse (recording, sweep);
    ASSERT_TRUE (channels.ok()) << channels.failure().message;
    const auto& channel = channels->front();

    for (const auto& harmonic : result.harmonics)
    {
        SCOPED_TRACE (harmonic.order);
        const auto& floor = channel.bandNoiseFloorDb[(size_t) harmonic.order - 2];
        ASSERT_TRUE (floor.has_value());
        EXPECT_LT (harmonic.levelDb[0], *floor + DistortionAnalysis::marginAboveNoiseDb);
        EXPECT_GT (harmonic.levelDb[0], *floor - 10.0);
    }

    // Each 1/12-octave figure of noise is itself random (a few degrees of
    // freedom in the lowest octaves): a few may pass the margin, none by much.
    int above = 0, total = 0;

    for (const auto& point : channel.points)
    {
        if (! point.thdDb || ! point.thdNoiseDb)
            continue;

        ++total;
        above += *point.thdDb > *point.thdNoiseDb + DistortionAnalysis::marginAboveNoiseDb ? 1 : 0;
        EXPECT_LT (*point.thdDb, *point.thdNoiseDb + 2.0 * DistortionAnalysis::marginAboveNoiseDb) << point.frequencyHz << " Hz";
    }

    EXPECT_GT (total, 80);
    EXPECT_LE (above, total / 10);
}

// Every channel its own curves; a linear sweep separates no harmonics.
TEST (DistortionAnalysis, AnalysesEveryChannelAndRefusesALinearSweep)
{
    const auto linear = makeSweep (SweepParameters::SweepType::Linear);
    const auto fromLinear = analyse (linear.sweep, linear);
    ASSERT_FALSE (fromLinear.ok());
    EXPECT_EQ (fromLinear.failure().kind, Failure::Kind::badInput);

    const auto sweep = makeSweep();
    juce::AudioBuffer<float> twoChannels (2, sweep.sweep.getNumSamples());
    twoChannels.copyFrom (0, 0, sweep.sweep, 0, 0, sweep.sweep.getNumSamples());
    twoChannels.copyFrom (1, 0, sweep.sweep, 0, 0, sweep.sweep.getNumSamples());
    auto* y = twoChannels.getWritePointer (1);

    for (int i = 0; i < twoChannels.getNumSamples(); ++i)
        y[i] += 0.1f * y[i] * y[i];

    const auto channels = analyse (twoChannels, sweep);
    ASSERT_TRUE (channels.ok());
    ASSERT_EQ (channels->size(), 2u);
    const auto& clean = (*channels)[0].points[60];
    const auto& distorted = (*channels)[1].points[60];
    ASSERT_TRUE (clean.harmonicDb[0] && distorted.harmonicDb[0]);
    EXPECT_LT (*clean.harmonicDb[0], -80.0);
    EXPECT_NEAR (*distorted.harmonicDb[0], 20.0 * std::log10 (0.1 * sweep.sweep.getMagnitude (0, 0, sweep.sweep.getNumSamples()) / 2.0), 0.5);
}
