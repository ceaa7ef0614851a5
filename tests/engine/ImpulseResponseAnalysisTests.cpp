#include "engine/ImpulseResponseAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Smoothing = ImpulseResponseAnalysis::Smoothing;

juce::AudioBuffer<float> impulses (std::initializer_list<std::pair<int, float>> taps, int numSamples = 4800)
{
    juce::AudioBuffer<float> ir (1, numSamples);
    ir.clear();

    for (auto [index, gain] : taps)
        ir.setSample (0, index, gain);

    return ir;
}

// A delayed impulse of gain 0.5 is flat at -6.02 dB, smoothed or not.
TEST (ImpulseResponseAnalysis, MagnitudeOfAnImpulseIsItsGainAtEverySmoothing)
{
    const auto ir = impulses ({ { 37, 0.5f } });

    for (auto smoothing : { Smoothing::none, Smoothing::twelfthOctave, Smoothing::thirdOctave })
    {
        const auto response = ImpulseResponseAnalysis::magnitudeResponse (ir, 0, 48000.0, smoothing, 20.0, 20000.0, 12);
        ASSERT_EQ (response.frequencies.size(), response.levelsDb.size());
        EXPECT_NEAR (response.frequencies.front(), 20.0, 1e-9);
        EXPECT_LE (response.frequencies.back(), 20000.0);
        EXPECT_GT (response.frequencies.back(), 20000.0 / std::pow (2.0, 1.0 / 12.0));

        for (auto level : response.levelsDb)
            EXPECT_NEAR (level, 20.0 * std::log10 (0.5), 0.01);
    }
}

// An impulse and its echo one millisecond later comb the response by ±6 dB
// (peaks at multiples of 1 kHz); a third octave (1.9 of its periods at
// 8 kHz) averages it to within a fraction of a dB of its mean power.
TEST (ImpulseResponseAnalysis, SmoothingAveragesPowerOverTheBand)
{
    const auto ir = impulses ({ { 0, 1.0f }, { 48, 1.0f } });
    const auto raw = ImpulseResponseAnalysis::magnitudeResponse (ir, 0, 48000.0, Smoothing::none, 1000.0, 1000.0, 1);
    ASSERT_EQ (raw.levelsDb.size(), 1u);
    EXPECT_NEAR (raw.levelsDb[0], 20.0 * std::log10 (2.0), 0.01);

    const auto smooth = ImpulseResponseAnalysis::magnitudeResponse (ir, 0, 48000.0, Smoothing::thirdOctave, 8000.0, 8000.0, 1);
    EXPECT_NEAR (smooth.levelsDb[0], 10.0 * std::log10 (2.0), 0.5);
}

TEST (ImpulseResponseAnalysis, EnvelopeHoldsEveryPeakReNormalisedToTheLargest)
{
    const auto ir = impulses ({ { 100, -0.5f }, { 3001, 0.05f } });
    const auto envelope = ImpulseResponseAnalysis::envelopeDb (ir, 0, 48, -120.0f);

    ASSERT_EQ (envelope.size(), 48u);
    EXPECT_FLOAT_EQ (envelope[1], 0.0f); // samples 100 .. 199
    EXPECT_NEAR (envelope[30], -20.0f, 1e-4f); // samples 3000 .. 3099
    EXPECT_FLOAT_EQ (envelope[10], -120.0f);

    juce::AudioBuffer<float> silent (1, 10);
    silent.clear();
    EXPECT_EQ (ImpulseResponseAnalysis::envelopeDb (silent, 0, 20, -90.0f), std::vector<float> (20, -90.0f));
}

// A reflection louder than the direct path does not take its place.
TEST (ImpulseResponseAnalysis, DirectSoundIsTheFirstSampleNearThePeak)
{
    const auto direct = ImpulseResponseAnalysis::directSound (impulses ({ { 5, 0.001f }, { 480, 0.7f }, { 700, 0.9f } }), 0, 48000.0);
    EXPECT_EQ (direct.index, 480);
    EXPECT_DOUBLE_EQ (direct.delayMs, 10.0);

    EXPECT_EQ (ImpulseResponseAnalysis::directSound (impulses ({ { 480, 0.4f }, { 700, 0.9f } }), 0, 48000.0).index, 700);
}
}
