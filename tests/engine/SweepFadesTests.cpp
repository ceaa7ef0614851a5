/*
 * Fills buffers with ones and runs SweepGenerator::applyFades over part of them, so each sample
 * left behind is the gain it received. The table of cases uses tiny sample rates, which makes a
 * fade a handful of samples whose gains can be written out in full. Two further tests cover the
 * default settings and a pair of fades that overlap while still fitting in the region.
 */
#include "engine/SweepGenerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr auto linearShape = SweepParameters::FadeShape::Linear;
constexpr auto tukeyShape = SweepParameters::FadeShape::Tukey;

/** A buffer of ones, so that every sample afterwards is the gain it received. */
juce::AudioBuffer<float> ones (int numSamples)
{
    // A new juce::AudioBuffer has undefined contents, so the loop has to write every sample.
    juce::AudioBuffer<float> buffer (1, numSamples);

    for (int k = 0; k < numSamples; ++k)
        buffer.setSample (0, k, 1.0f);

    return buffer;
}

std::vector<float> samplesOf (const juce::AudioBuffer<float>& buffer)
{
    const auto* s = buffer.getReadPointer (0);
    // Two pointers cannot convert to floats, so the braces select the iterator-range constructor,
    // which copies the samples.
    return { s, s + buffer.getNumSamples() };
}

SweepParameters fades (SweepParameters::FadeShape shape, double sampleRate, double fadeIn, double fadeOut)
{
    SweepParameters p;
    p.fadeShape = shape;
    p.sampleRate = sampleRate;
    p.fadeInSeconds = fadeIn;
    p.fadeOutSeconds = fadeOut;
    return p;
}

struct FadeCase
{
    const char* name;
    SweepParameters parameters;
    int start, length;
    // The size of this list also sets the buffer size, so samples outside the region are checked
    // to stay 1.
    std::vector<float> expected; // the whole buffer afterwards
};

void PrintTo (const FadeCase& c, std::ostream* os) { *os << c.name; }

class Fades : public testing::TestWithParam<FadeCase>
{
};

TEST_P (Fades, GainsAreExact)
{
    const auto& c = GetParam();
    auto buffer = ones ((int) c.expected.size());

    SweepGenerator::applyFades (c.parameters, buffer, c.start, c.length);

    EXPECT_EQ (samplesOf (buffer), c.expected);
}

// A fade of n samples rises as 0, 1/n, 2/n and falls as 1 down to 1/n, so the last sample of a
// region is not 0. Lengths of 2.5 and 3.5 samples become 2 and 4. Fades longer than the region
// shrink to it: over 4 samples the second gain is 0.25 * 0.75 = 0.1875.
const FadeCase fadeCases[] = {
    { "LinearOfFourSamples", fades (linearShape, 4.0, 1.0, 1.0), 2, 10, { 1, 1, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 0.75f, 0.5f, 0.25f, 1, 1 } },
    { "TukeyOfTwoSamples", fades (tukeyShape, 2.0, 1.0, 1.0), 1, 5, { 1, 0, 0.5f, 1, 1, 0.49999997f, 1 } },
    { "UnknownShapeFadesLinearly", fades ((SweepParameters::FadeShape) 7, 4.0, 1.0, 1.0), 2, 10, { 1, 1, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 0.75f, 0.5f, 0.25f, 1, 1 } },
    { "LengthsRoundHalvesToEven", fades (linearShape, 1000.0, 0.0025, 0.0035), 0, 8, { 0, 0.5f, 1, 1, 1, 0.75f, 0.5f, 0.25f } },
    { "FadeInLongerThanTheRegion", fades (linearShape, 1.0, 10.0, 0.0), 1, 4, { 1, 0, 0.25f, 0.5f, 0.75f, 1 } },
    { "FadeOutLongerThanTheRegion", fades (linearShape, 1.0, 0.0, 10.0), 1, 4, { 1, 1, 0.75f, 0.5f, 0.25f, 1 } },
    { "BothLongerThanTheRegionMultiply", fades (linearShape, 1.0, 10.0, 10.0), 1, 4, { 1, 0, 0.1875f, 0.25f, 0.1875f, 1 } },
    { "NoFades", fades (tukeyShape, 48000.0, 0.0, 0.0), 0, 5, { 1, 1, 1, 1, 1 } },
    { "EmptyRegion", fades (linearShape, 4.0, 1.0, 1.0), 2, 0, { 1, 1, 1, 1, 1 } },
    { "NegativeRegion", fades (linearShape, 4.0, 1.0, 1.0), 2, -3, { 1, 1, 1, 1, 1 } },
};

INSTANTIATE_TEST_SUITE_P (SweepGenerator,
                          Fades,
                          testing::ValuesIn (fadeCases),
                          [] (const testing::TestParamInfo<FadeCase>& paramInfo)
                          { return std::string (paramInfo.param.name); });

//==============================================================================
TEST (SweepGenerator, DefaultTukeyFadeIn)
{
    const SweepParameters defaults;
    auto buffer = ones (10000);
    const int start = 100;

    SweepGenerator::applyFades (defaults, buffer, start, 5000);
    const auto* s = buffer.getReadPointer (0);

    EXPECT_EQ (s[start - 1], 1.0f);
    EXPECT_EQ (s[start], 0.0f);
    // The default fade-in takes 2400 samples, so the raised cosine is at its midpoint here.
    EXPECT_EQ (s[start + 1200], 0.5f);
    EXPECT_LT (s[start + 2399], 1.0f);

    int changedAfterFade = 0;

    // Runs past the region's end at sample 5100, so a write beyond the region would be counted
    // too.
    for (int k = start + 2400; k < buffer.getNumSamples(); ++k)
        changedAfterFade += s[k] != 1.0f;

    EXPECT_EQ (changedAfterFade, 0); // and no fade-out by default
}

TEST (SweepGenerator, OverlappingFadesBothApply)
{
    // A 100-sample region with 80-sample fades: samples 20 to 79 get both gains.
    auto buffer = ones (100);
    SweepGenerator::applyFades (fades (linearShape, 1000.0, 0.08, 0.08), buffer, 0, 100);
    const auto* s = buffer.getReadPointer (0);

    EXPECT_EQ (s[0], 0.0f);
    EXPECT_EQ (s[10], 0.125f); // fade-in only
    EXPECT_EQ (s[20], 0.25f); // fade-in 0.25, fade-out 1
    EXPECT_EQ (s[40], 0.375f); // 0.5 * 0.75
    EXPECT_EQ (s[60], 0.375f); // 0.75 * 0.5
    EXPECT_EQ (s[80], 0.25f); // fade-out only
    EXPECT_EQ (s[90], 0.125f);
}
}
