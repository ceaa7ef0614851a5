// Phase and group delay against their closed forms, and the gate that keeps
// a reflection out of the magnitude response.

#include "engine/ImpulseResponseAnalysis.h"
#include "engine/ImpulseResponseGate.h"
#include "engine/PhaseResponse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> taps (int length, std::initializer_list<std::pair<int, float>> values)
{
    juce::AudioBuffer<float> ir (1, length);
    ir.clear();

    for (const auto& [index, value] : values)
        ir.setSample (0, index, value);

    return ir;
}

/** The point of a response nearest a frequency. */
size_t nearest (const std::vector<double>& frequencies, double f)
{
    size_t best = 0;

    for (size_t i = 0; i < frequencies.size(); ++i)
        if (std::abs (std::log (frequencies[i] / f)) < std::abs (std::log (frequencies[best] / f)))
            best = i;

    return best;
}
}

TEST (PhaseResponse, APureDelayIsFlatOnceRemovedAndALinearRampOtherwise)
{
    const auto ir = taps (4800, { { 100, 1.0f } });
    const auto removed = PhaseResponse::compute (ir, 0, rate, 100.0, 20.0, 20000.0);
    const auto kept = PhaseResponse::compute (ir, 0, rate, 0.0, 20.0, 20000.0);
    ASSERT_FALSE (removed.frequencies.empty());
    ASSERT_EQ (removed.frequencies.size(), kept.frequencies.size());

    for (size_t i = 0; i < removed.frequencies.size(); ++i)
    {
        const auto f = removed.frequencies[i];
        SCOPED_TRACE (f);
        EXPECT_NEAR (removed.unwrappedDegrees[i], 0.0, 0.01);
        EXPECT_NEAR (removed.groupDelayMs[i], 1000.0 * 100.0 / rate, 1.0e-4);
        EXPECT_NEAR (kept.groupDelayMs[i], 1000.0 * 100.0 / rate, 1.0e-4);

        // The bin's own frequency, as the transform sees it.
        const auto expected = -360.0 * f * 100.0 / rate;
        EXPECT_NEAR (kept.unwrappedDegrees[i], expected, 0.01 * std::abs (expected) + 0.5);
        EXPECT_GT (kept.wrappedDegrees[i], -180.0f - 1.0e-3f);
        EXPECT_LE (kept.wrappedDegrees[i], 180.0f + 1.0e-3f);
        EXPECT_NEAR (std::remainder (kept.wrappedDegrees[i] - kept.unwrappedDegrees[i], 360.0), 0.0, 0.01);
    }
}

TEST (PhaseResponse, TwoTapsMatchTheirClosedForm)
{
    // h = [1, a]: phase -atan2 (a sin w, 1 + a cos w), group delay
    // (a^2 + a cos w) / (1 + a^2 + 2 a cos w) samples.
    constexpr double a = 0.5;
    const auto ir = taps (256, { { 0, 1.0f }, { 1, (float) a } });
    const auto response = PhaseResponse::compute (ir, 0, rate, 0.0, 20.0, 20000.0);

    for (const auto f : { 100.0, 1000.0, 6000.0, 12000.0, 19000.0 })
    {
        SCOPED_TRACE (f);
        const auto i = nearest (response.frequencies, f);
        const auto w = juce::MathConstants<double>::twoPi * response.frequencies[i] / rate;
        const auto phase = -juce::radiansToDegrees (std::atan2 (a * std::sin (w), 1.0 + a * std::cos (w)));
        const auto delayMs = 1000.0 / rate * (a * a + a * std::cos (w)) / (1.0 + a * a + 2.0 * a * std::cos (w));
        EXPECT_NEAR (response.wrappedDegrees[i], phase, 0.05);
        EXPECT_NEAR (response.unwrappedDegrees[i], phase, 0.05);
        EXPECT_NEAR (response.groupDelayMs[i], delayMs, 1.0e-4);
    }
}

TEST (ImpulseResponseGate, ShapesHaveTheirGainsAtTheirLandmarks)
{
    struct Row
    {
        ImpulseResponseGate::Shape shape;
        int sample;
        double gain;
    };

    // A gate over samples 100 .. 200 (end exclusive, so 199 is the last
    // inside), pivoting at 120.
    const Row rows[] = {
        { ImpulseResponseGate::Shape::rectangular, 99, 0.0 },
        { ImpulseResponseGate::Shape::rectangular, 100, 1.0 },
        { ImpulseResponseGate::Shape::rectangular, 199, 1.0 },
        { ImpulseResponseGate::Shape::rectangular, 200, 0.0 },
        { ImpulseResponseGate::Shape::hannHalves, 100, 0.0 },
        { ImpulseResponseGate::Shape::hannHalves, 110, 0.5 },
        { ImpulseResponseGate::Shape::hannHalves, 120, 1.0 },
        { ImpulseResponseGate::Shape::hannHalves, 159, 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * 39.0 / 79.0) },
        { ImpulseResponseGate::Shape::hannHalves, 199, 0.0 },
        { ImpulseResponseGate::Shape::tukey, 100, 0.0 },
        { ImpulseResponseGate::Shape::tukey, 100 + 99 / 8, 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * 12.0 / 24.75) },
        { ImpulseResponseGate::Shape::tukey, 150, 1.0 },
        { ImpulseResponseGate::Shape::tukey, 199, 0.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "shape " << (int) row.shape << " sample " << row.sample);
        const ImpulseResponseGate gate { 100, 200, 120, row.shape };
        EXPECT_NEAR (gate.gainAt (row.sample), row.gain, 1.0e-9);
    }
}

TEST (ImpulseResponseGate, AGateClosedBeforeTheReflectionGivesTheDirectSoundAlone)
{
    // Direct sound at 10 ms, a reflection at half its level 5 ms later: the
    // whole IR has the comb of the two (up to +3.5 and down to -6 dB), the
    // gated one reads flat at 0 dB from where the gate is long enough.
    const auto ir = taps (9600, { { 480, 1.0f }, { 720, 0.5f } });
    const auto whole = ImpulseResponseAnalysis::magnitudeResponse (ir, 0, rate, ImpulseResponseAnalysis::Smoothing::none, 500.0, 20000.0);

    for (const auto shape : { ImpulseResponseGate::Shape::rectangular, ImpulseResponseGate::Shape::hannHalves, ImpulseResponseGate::Shape::tukey })
    {
        SCOPED_TRACE ((int) shape);
        const ImpulseResponseGate gate { 480 - 100, 700, 480, shape };
        const auto gated = gate.apply (ir, 0);
        ASSERT_EQ (gated.getNumSamples(), ir.getNumSamples());
        EXPECT_EQ (gated.getSample (0, 480), 1.0f);
        EXPECT_EQ (gated.getSample (0, 720), 0.0f);

        const auto response = ImpulseResponseAnalysis::magnitudeResponse (gated, 0, rate, ImpulseResponseAnalysis::Smoothing::none, 500.0, 20000.0);

        auto lowest = 1000.0, highest = -1000.0;

        for (const auto level : response.levelsDb)
        {
            lowest = juce::jmin (lowest, level);
            highest = juce::jmax (highest, level);
        }

        EXPECT_NEAR (lowest, 0.0, 1.0e-3);
        EXPECT_NEAR (highest, 0.0, 1.0e-3);
    }

    auto swing = 0.0;

    for (const auto level : whole.levelsDb)
        swing = juce::jmax (swing, std::abs (level));

    EXPECT_GT (swing, 3.0);
}
