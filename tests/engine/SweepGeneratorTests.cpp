/*
 * Generates sweeps and their inverse filters from altered default settings and checks the results
 * against hand-worked counts, independently computed samples and mathematical properties. A change
 * function edits the defaults through make, the edited settings go to SweepGenerator::generate,
 * and the tests read the buffers and figures of its result. In the sweep buffer the active region
 * follows the pre-silence, so tests that index it add preSilenceSamples first, while the inverse
 * has no silence and starts at index 0. The closing tests judge sweep and inverse together through
 * a spectrum, and run one oversized request in a child process with little memory.
 */
#include "engine/LogText.h"
#include "engine/SweepGenerator.h"
#include "tests/TestMachine.h"
#include "tests/engine/SweepTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#if defined(__linux__)
    #include <sys/resource.h>
    #include <unistd.h>
#endif

namespace
{
using SweepTestSupport::Change;
using SweepTestSupport::make;

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    const auto range = buffer.findMinMax (0, 0, buffer.getNumSamples());
    // The minimum is negated so that a negative peak counts by its size. If all samples are
    // positive, the negated minimum is negative and the maximum wins.
    return juce::jmax (-range.getStart(), range.getEnd());
}

void noChange (SweepParameters&) {}
void oneSecond (SweepParameters& p) { p.sweepSeconds = 1.0; }
void linear (SweepParameters& p) { p.type = SweepParameters::SweepType::Linear; }
void halfSecondPreSilence (SweepParameters& p) { p.preSilenceSeconds = 0.5; }
void noFades (SweepParameters& p) { p.fadeInSeconds = p.fadeOutSeconds = 0.0; }

void oneSample (SweepParameters& p)
{
    noFades (p);
    // One sample at the default rate of 48000. A sine starts at 0, so this sweep has nothing
    // audible in it.
    p.sweepSeconds = 1.0 / 48000.0;
}

// Raw sine: 0, 0.2487, 0.6845, 0.9980, 0.5878, -0.5878, -0.8443. The last
// two share a sign; 0.5878 and -0.5878 straddle zero with equal magnitudes.
void equalMagnitudesAtTheCrossing (SweepParameters& p)
{
    // At 100 samples per second 0.07 s is 7 samples. The crossing lies between samples 4 and 5,
    // and on a tie the later one becomes the cut: 6 samples stay active and 1 is trimmed.
    noFades (p);
    p.type = SweepParameters::SweepType::Linear;
    p.sampleRate = 100.0;
    p.startFrequency = 2.0;
    p.endFrequency = 30.0;
    p.sweepSeconds = 0.07;
}

// Raw sine: 0, 0.6888, -0.9947: the earlier sample of the crossing is nearer to zero.
void earlierSampleNearerToZero (SweepParameters& p)
{
    // Three samples, of which sample 1 becomes the cut. The cut is set to 0 and sample 0 is 0
    // already, so the two active samples are silent and the result counts as inaudible.
    noFades (p);
    p.sampleRate = 8.0;
    p.startFrequency = 3.0;
    p.endFrequency = 3.2;
    p.sweepSeconds = 0.375;
}

// Under a radian of phase in all: every sample after the first is positive.
void noSignChange (SweepParameters& p)
{
    // The backward search for a crossing gets down to sample 0, which leaves 1 active sample and
    // trims the other 4799 of 4800.
    p.startFrequency = 1.0;
    p.endFrequency = 2.0;
    p.sweepSeconds = 0.1;
}

// With the end frequency one double above the start, exp (t / L) stays at
// exactly 1 for the first half of the sweep, so those samples are exactly 0
// and the rest share one positive value.
void exactZerosThenOneSign (SweepParameters& p)
{
    noFades (p);
    p.startFrequency = 1000.0;
    p.endFrequency = std::nextafter (1000.0, 2000.0);
    // 4801 samples, with samples 0 to 2400 exactly 0. The cut falls on the last of these zeros, so
    // 2401 samples stay active and 2400 are trimmed.
    p.sweepSeconds = 4801.0 / 48000.0;
}

void countsRoundHalvesToEven (SweepParameters& p)
{
    // At this rate the silences are 2.5 and 3.5 samples long. Rounding halves to even gives 2 and
    // 4, where rounding halves up would give 3 and 4.
    p.sampleRate = 1000.0;
    p.endFrequency = 400.0;
    p.preSilenceSeconds = 0.0025;
    p.postSilenceSeconds = 0.0035;
}

//==============================================================================
struct CountCase
{
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    Change change;
    int pre, active, post, trimmed;
    // False where every sample of the finished sweep is 0, which generate reports as a failure
    // while still returning the buffers.
    bool audible;
};

// googletest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo (const CountCase& c, std::ostream* os) { *os << c.name; }

class Counts : public testing::TestWithParam<CountCase>
{
};

// Compares the figures first, then the buffer sizes, then the samples. The sizes use ASSERT
// because the loops below read through raw pointers and must not run on a buffer of the wrong
// length.
TEST_P (Counts, TrimAndSilencesFollowTheSettings)
{
    const auto& expected = GetParam();
    const auto result = SweepGenerator::generate (make (expected.change));
    const auto pre = result.preSilenceSamples;
    const auto active = result.activeSamples;

    EXPECT_EQ (pre, expected.pre);
    EXPECT_EQ (active, expected.active);
    EXPECT_EQ (result.postSilenceSamples, expected.post);
    EXPECT_EQ (result.trimmedSamples, expected.trimmed);
    EXPECT_EQ (result.sampleRate, make (expected.change).sampleRate);
    // A sweep whose every sample is 0 is reported, with all its figures intact.
    EXPECT_EQ (result.ok(), expected.audible);

    // A missing failure has already been reported by the check above; testing for it here keeps
    // the two lines below from dereferencing an empty value.
    if (! expected.audible && result.failure)
    {
        EXPECT_EQ (result.failure->message, LogText::silentSweep());
        EXPECT_EQ (result.failure->kind, Failure::Kind::badInput);
    }
    ASSERT_EQ (result.sweep.getNumChannels(), 1);
    ASSERT_EQ (result.sweep.getNumSamples(), expected.pre + expected.active + expected.post);
    ASSERT_EQ (result.inverse.getNumChannels(), 1);
    ASSERT_EQ (result.inverse.getNumSamples(), expected.active);

    const auto* s = result.sweep.getReadPointer (0);
    const auto* v = result.inverse.getReadPointer (0);
    // The loops count offending samples instead of asserting on each one, so a broken sweep gives
    // one message rather than hundreds of thousands.
    int nonZeroSilence = 0, nonFinite = 0;

    for (int k = 0; k < result.sweep.getNumSamples(); ++k)
    {
        nonZeroSilence += (k < pre || k >= pre + active) && s[k] != 0.0f;
        nonFinite += ! std::isfinite (s[k]);
    }

    for (int i = 0; i < active; ++i)
        nonFinite += ! std::isfinite (v[i]);

    EXPECT_EQ (nonZeroSilence, 0);
    EXPECT_EQ (nonFinite, 0);
    // The sine starts at 0 and the sample at the cut is forced to 0. The inverse runs backwards
    // over the same samples, so both of its ends are 0 as well.
    EXPECT_EQ (s[pre], 0.0f);
    EXPECT_EQ (s[pre + active - 1], 0.0f);
    EXPECT_EQ (v[0], 0.0f);
    EXPECT_EQ (v[active - 1], 0.0f);
    // The envelope of the exponential inverse is at most 1 and the linear inverse has none, so the
    // inverse cannot peak above the sweep.
    EXPECT_LE (peakOf (result.inverse), peakOf (result.sweep));
}

// Columns after the change: pre, active, post, trimmed, audible. Trimmed samples move into the
// post-silence, so the total length stays as set. For one second, 48000 samples become 47999
// active and 1 trimmed, and the post-silence grows from 144000 to 144001.
const CountCase countCases[] = {
    { "Defaults", noChange, 0, 480000, 144000, 0, true },
    { "OneSecondCutsAtTheEarlierCrossing", oneSecond, 0, 47999, 144001, 1, true },
    { "Linear", linear, 0, 480000, 144000, 0, true },
    { "HalfSecondPreSilence", halfSecondPreSilence, 24000, 480000, 144000, 0, true },
    { "OneSampleSweep", oneSample, 0, 1, 144000, 0, false },
    { "CountsRoundHalvesToEven", countsRoundHalvesToEven, 2, 10000, 4, 0, true },
    { "EqualMagnitudesCutAtTheLaterSample", equalMagnitudesAtTheCrossing, 0, 6, 301, 1, true },
    { "EarlierSampleNearerToZeroIsTheCut", earlierSampleNearerToZero, 0, 2, 25, 1, false },
    { "NoSignChangeCollapsesToOneSample", noSignChange, 0, 1, 148799, 4799, false },
    { "ExactZeroIsTheCut", exactZerosThenOneSign, 0, 2401, 146400, 2400, false },
    { "TinyStartFrequency", [] (SweepParameters& p)
      { p.startFrequency = 1.0e-300; },
      0,
      480000,
      144000,
      0,
      true },
    // The whole level underflows a float: every sample is scaled to 0.
    { "LevelOfNoFloat", [] (SweepParameters& p)
      { p.levelDbfs = -1000.0; },
      0,
      480000,
      144000,
      0,
      false },
};

INSTANTIATE_TEST_SUITE_P (SweepGenerator,
                          Counts,
                          testing::ValuesIn (countCases),
                          [] (const testing::TestParamInfo<CountCase>& paramInfo)
                          { return std::string (paramInfo.param.name); });

//==============================================================================
// At 0 dBFS without fades both default-range sweeps peak at exactly 1.0f,
// so the gain is 1 and the stored samples are the raw sines. The values were
// computed independently from the two laws (reference_sweep.py).
TEST (SweepGenerator, RawSamplesFollowTheLawsExactly)
{
    // The law is applied first, so the fades and the level set after it hold whatever the law did.
    const auto rawSweep = [] (const Change& law)
    {
        return SweepGenerator::generate (make ([&law] (SweepParameters& p)
                                               {
                                                   law (p);
                                                   noFades (p);
                                                   p.levelDbfs = 0.0; }));
    };

    const auto exponentialSweep = rawSweep (noChange);
    const auto linearSweep = rawSweep (linear);

    struct SampleCase
    {
        // A reference, so the long buffers are not copied for each row. Both sweeps are locals
        // that outlive the table.
        const SweepGenerator::Result& result;
        int index;
        float expected;
    };

    // The comparison is exact, so a change in the order of floating-point operations can show up
    // here. The last index is 479998 because sample 479999 is the cut and holds 0.
    const SampleCase cases[] = {
        { exponentialSweep, 1, 0.00261800969f },
        { exponentialSweep, 2, 0.0052360394f },
        { exponentialSweep, 4800, 0.429731965f },
        { exponentialSweep, 123457, 0.865361571f },
        { exponentialSweep, 240000, -0.685431719f },
        { exponentialSweep, 479997, -0.996906579f },
        { exponentialSweep, 479998, 0.902603567f },
        { linearSweep, 1, 0.00262071518f },
        { linearSweep, 2, 0.00524686091f },
        { linearSweep, 4800, -0.0627905205f },
        { linearSweep, 123457, 0.667382121f },
        { linearSweep, 240000, -1.80150139e-13f },
        { linearSweep, 479997, -1.0f },
        { linearSweep, 479998, 0.866030872f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (c.result.sweep.getSample (0, c.index), c.expected);
    }
}

/** 64-bit FNV-1a over the little-endian bytes of the samples. */
juce::uint64 digestOf (const juce::AudioBuffer<float>& buffer)
{
    // Works on bytes rather than values, so 0.0f and -0.0f give different digests although they
    // compare equal as floats. The multiplication wraps modulo 2^64, which unsigned arithmetic
    // defines.
    juce::uint64 hash = 0xcbf29ce484222325ull;
    const auto* bytes = reinterpret_cast<const juce::uint8*> (buffer.getReadPointer (0));

    for (size_t k = 0; k < (size_t) buffer.getNumSamples() * sizeof (float); ++k)
        hash = (hash ^ bytes[k]) * 0x100000001b3ull;

    return hash;
}

struct DigestCase
{
    const char* name;
    Change change;
    juce::uint64 sweep, inverse;
};

// Every sample of both buffers, against digests that reference_sweep.py
// computes from the formulas on its own, in plain Python. Like the samples
// themselves, they hold for this platform's C library (its exp and sin).
TEST (SweepGenerator, EverySampleMatchesTheIndependentComputation)
{
    // The last two cases vary rate, level, silences and both fade shapes together. A mismatch
    // tells only that some bit differs; the tests of single samples, peaks and fades help to find
    // where.
    const DigestCase cases[] = {
        { "Defaults", noChange, 0x99289b8307aee07eull, 0xa2f5756b71ced278ull },
        { "Linear", linear, 0x7b7daaa98c179e43ull, 0x603e6e0f72af175bull },
        { "ShortSweepWithBothFades", [] (SweepParameters& p)
          {
              p.sweepSeconds = 1.0;
              p.preSilenceSeconds = 0.01;
              p.postSilenceSeconds = 0.5;
              p.fadeInSeconds = 0.1;
              p.fadeOutSeconds = 0.25;
              p.levelDbfs = -6.0;
          },
          0x809a3a6340edf9f6ull,
          0x1c42fc4cb25da30cull },
        { "LinearFadesAt44100", [] (SweepParameters& p)
          {
              p.type = SweepParameters::SweepType::Linear;
              p.startFrequency = 50.0;
              p.endFrequency = 15000.0;
              p.sweepSeconds = 2.5;
              p.fadeInSeconds = 0.02;
              p.fadeOutSeconds = 0.3;
              p.fadeShape = SweepParameters::FadeShape::Linear;
              p.levelDbfs = 0.0;
              p.sampleRate = 44100.0;
          },
          0x110bd2931271c5abull,
          0xffff3fabbcd942e3ull },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = SweepGenerator::generate (make (c.change));
        EXPECT_EQ (digestOf (result.sweep), c.sweep);
        EXPECT_EQ (digestOf (result.inverse), c.inverse);
    }
}

TEST (SweepGenerator, PreSilenceShiftsTheSweepWithoutChangingIt)
{
    // Empty braces stand for the default settings, which have no pre-silence.
    const auto plain = SweepGenerator::generate ({});
    const auto shifted = SweepGenerator::generate (make (halfSecondPreSilence));
    const auto active = plain.activeSamples;
    ASSERT_EQ (shifted.activeSamples, active);

    const auto* a = plain.sweep.getReadPointer (0);
    // Skips the half second of silence, 0.5 * 48000 = 24000 samples, so that index k means the
    // same sweep sample in both pointers.
    const auto* b = shifted.sweep.getReadPointer (0, 24000);
    int differing = 0;

    for (int k = 0; k < active; ++k)
        differing += a[k] != b[k] || plain.inverse.getSample (0, k) != shifted.inverse.getSample (0, k);

    EXPECT_EQ (differing, 0);
    // Sample 23999 is the last of the silence and 24000 the first of the sine, both 0. Sound
    // starts at 24001, so a shift that is off by one fails here.
    EXPECT_EQ (shifted.sweep.getSample (0, 23999), 0.0f);
    EXPECT_EQ (shifted.sweep.getSample (0, 24000), 0.0f);
    EXPECT_NE (shifted.sweep.getSample (0, 24001), 0.0f);
}

//==============================================================================
struct PeakCase
{
    // Used just for SCOPED_TRACE, not as a test name, so spaces and signs are allowed.
    const char* name;
    Change change;
    float expected;
};

TEST (SweepGenerator, PeakEqualsTheLevel)
{
    // The expected peak is 10^(level / 20): -3 dBFS gives 0.7079 and +6 dBFS gives 1.9953. Float
    // sweeps may exceed 1, so nothing is clipped.
    const PeakCase cases[] = {
        { "-3 dBFS", noChange, 0.70794576f },
        { "0 dBFS", [] (SweepParameters& p)
          { p.levelDbfs = 0.0; },
          1.0f },
        { "+6 dBFS is not clipped", [] (SweepParameters& p)
          { p.levelDbfs = 6.0; },
          1.9952623f },
        { "-60 dBFS linear", [] (SweepParameters& p)
          { linear (p); p.levelDbfs = -60.0; },
          0.001f },
        // Raw peak 0.998 at sample 3; the fade-in lowers it to 0.7485, and
        // the level is measured after the fades.
        { "peak inside the fade-in", [] (SweepParameters& p)
          {
              // This call clears both fades, so the fade-in has to be set after it. Four samples
              // of linear fade give sample 3 a gain of 0.75.
              equalMagnitudesAtTheCrossing (p);
              p.fadeShape = SweepParameters::FadeShape::Linear;
              p.fadeInSeconds = 0.04;
          },
          0.70794576f },
        // The same sweep at 770 dBFS: 3.16e38 / 0.7485 overflows a float gain.
        { "peak far below a huge level", [] (SweepParameters& p)
          {
              equalMagnitudesAtTheCrossing (p);
              p.fadeShape = SweepParameters::FadeShape::Linear;
              p.fadeInSeconds = 0.04;
              // 10^(770 / 20) is about 3.16e38, which still fits a float, whose largest value is
              // about 3.40e38. Dividing it by 0.7485 gives about 4.2e38, which does not.
              p.levelDbfs = 770.0;
          },
          3.1622777e38f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (peakOf (SweepGenerator::generate (make (c.change)).sweep), c.expected);
    }
}

TEST (SweepGenerator, FadesCoverTheTrimmedActiveRegion)
{
    // The one-second sweep loses its last nominal sample to the trim, so a
    // fade-out anchored at the nominal end would sit one sample late.
    const auto withFades = [] (double fadeIn, double fadeOut)
    {
        return make ([=] (SweepParameters& p)
                     {
                             oneSecond (p);
                             p.fadeShape = SweepParameters::FadeShape::Linear;
                             p.fadeInSeconds = fadeIn;
                             p.fadeOutSeconds = fadeOut; });
    };

    const auto plain = SweepGenerator::generate (withFades (0.0, 0.0));
    // The fade-in is 0.05 * 48000 = 2400 samples and the fade-out exactly 4.
    const auto faded = SweepGenerator::generate (withFades (0.05, 4.0 / 48000.0));
    ASSERT_EQ (faded.activeSamples, 47999);
    // The same normalising gain, so that gains of 1 and 0.5 compare exactly.
    ASSERT_EQ (peakOf (faded.sweep), peakOf (plain.sweep));

    const auto* a = plain.sweep.getReadPointer (0);
    const auto* b = faded.sweep.getReadPointer (0);

    // Fade-in over samples 0 to 2399.
    EXPECT_EQ (b[1200], 0.5f * a[1200]);
    // The gain here is 2399 / 2400, still below 1; the next sample is the first one past the
    // fade-in.
    EXPECT_NE (b[2399], a[2399]);
    EXPECT_EQ (b[2400], a[2400]);

    // Fade-out over samples 47995 to 47998, the cut: gains 1, 0.75, 0.5, 0.25.
    EXPECT_EQ (b[47995], a[47995]);
    EXPECT_NE (b[47996], a[47996]);
    // Anchored at the nominal end, the fade-out would reach only 0.75 at this sample.
    EXPECT_EQ (b[47997], 0.5f * a[47997]);
    // Without this, a sample of 0 would satisfy the halving check above whatever the gain.
    EXPECT_NE (a[47997], 0.0f);
}

//==============================================================================
TEST (SweepGenerator, ExponentialInverseIsTheReversedSweepUnderTheEnvelope)
{
    // The three changes cover no trim, a trim of one sample, and a pre-silence that shifts where
    // the sweep is read.
    const Change cases[] = { noChange, oneSecond, halfSecondPreSilence };

    for (const auto& change : cases)
    {
        const auto p = make (change);
        const auto result = SweepGenerator::generate (p);
        const auto pre = result.preSilenceSamples;
        const auto active = result.activeSamples;
        const auto* s = result.sweep.getReadPointer (0);
        const auto* v = result.inverse.getReadPointer (0);
        SCOPED_TRACE (active);

        // The envelope's time constant follows the trimmed length.
        const auto lambda = std::log (p.endFrequency / p.startFrequency);
        // Algebraically active / lambda: the number of samples over which the envelope falls by a
        // factor of e. The check below is exact, so the rounding along this path through seconds
        // counts.
        const auto d = (((double) active / p.sampleRate) / lambda) * p.sampleRate;

        // Both ends, their neighbours and the middle. Index 0 of the inverse pairs with the last
        // active sample of the sweep, and index active - 1 with the first.
        for (auto i : { 0, 1, 2, 1000, active / 2, active - 2, active - 1 })
            EXPECT_EQ (v[i], s[pre + active - 1 - i] * (float) std::exp (-i / d)) << "at " << i;

        // The envelope falls to (start / end) ^ (i / A): 0.001^(479998/480000)
        // next to the last sample for the default sweep.
        const auto nextToLast = (double) v[active - 2] / (double) s[pre + 1];
        const auto expected = std::pow (0.001, (double) (active - 2) / (double) active);
        // A relative tolerance, since the expected value is only about 0.001.
        EXPECT_NEAR (nextToLast, expected, expected * 1.0e-6);
    }
}

TEST (SweepGenerator, LinearInverseIsTheReversedSweepSampleForSample)
{
    // The second case adds a trim candidate, pre-silence and a fade-out, so a reversal that starts
    // from the wrong end of the buffer or ignores the silence shows up.
    const Change cases[] = {
        linear,
        [] (SweepParameters& p)
        { linear (p); oneSecond (p); p.preSilenceSeconds = 0.25; p.fadeOutSeconds = 0.1; },
    };

    for (const auto& change : cases)
    {
        const auto result = SweepGenerator::generate (make (change));
        const auto pre = result.preSilenceSamples;
        const auto active = result.activeSamples;
        const auto* s = result.sweep.getReadPointer (0);
        const auto* v = result.inverse.getReadPointer (0);
        ASSERT_EQ (result.inverse.getNumSamples(), active);

        int differing = 0;

        for (int i = 0; i < active; ++i)
            differing += v[i] != s[pre + active - 1 - i];

        EXPECT_EQ (differing, 0) << "of " << active;
        // With no envelope the inverse holds the same samples in another order, so the peaks are
        // equal to the bit.
        EXPECT_EQ (peakOf (result.inverse), peakOf (result.sweep));
    }
}

//==============================================================================
/** An in-place radix-2 FFT of test code's own (the engine has none). */
void fft (std::vector<std::complex<double>>& x)
{
    // Has to be a power of two: the halving of indices and the doubling of lengths below both
    // depend on it. A size of 0 or 1 passes through unchanged.
    const auto n = x.size();

    // Puts the samples in bit-reversed order. j counts in step with i but carries from the top bit
    // down: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        // Each pair is met twice, once from either side, so swapping without this condition would
        // undo itself.
        if (i < j)
            std::swap (x[i], x[j]);
    }

    // Joins neighbouring transforms of half the length into one, doubling until a single transform
    // covers all n samples.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        // The negative angle makes this the forward transform. There is no scaling by 1 / n, which
        // would only shift all levels by the same number of decibels.
        const auto angle = -2.0 * juce::MathConstants<double>::pi / (double) length;
        const std::complex<double> step (std::cos (angle), std::sin (angle));

        for (size_t first = 0; first < n; first += length)
        {
            std::complex<double> w (1.0);

            for (size_t k = 0; k < length / 2; ++k)
            {
                // Both inputs are copied before either slot is written, because the results go
                // back into the same two places.
                const auto a = x[first + k];
                const auto b = x[first + k + length / 2] * w;
                x[first + k] = a + b;
                x[first + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
}

std::vector<std::complex<double>> spectrumOf (const float* samples, int numSamples, size_t fftSize)
{
    // The elements start at 0, so whatever lies beyond numSamples is the zero padding. numSamples
    // must not exceed fftSize.
    std::vector<std::complex<double>> x (fftSize);

    for (int k = 0; k < numSamples; ++k)
        x[(size_t) k] = samples[k];

    fft (x);
    return x;
}

// The sweep convolved with its inverse is the measurement of a perfect
// system: its magnitude must be flat where the sweep covers the band. The
// spectrum of the (zero-padded, so linear) convolution is the product of the
// two spectra.
TEST (SweepGenerator, SweepConvolvedWithItsInverseIsFlat)
{
    struct FlatnessCase
    {
        const char* name;
        Change change;
    };

    const FlatnessCase cases[] = {
        { "Linear", [] (SweepParameters& p)
          { linear (p); oneSecond (p); noFades (p); } },
        { "Exponential", [] (SweepParameters& p)
          { oneSecond (p); noFades (p); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = make (c.change);
        const auto result = SweepGenerator::generate (p);
        const auto active = result.activeSamples;

        size_t fftSize = 1;

        // The full convolution has 2 * active - 1 samples; a shorter transform would wrap its tail
        // onto its start. For 47999 active samples the size doubles up to 131072.
        while (fftSize < 2 * (size_t) active)
            fftSize <<= 1;

        const auto sweepSpectrum = spectrumOf (result.sweep.getReadPointer (0, result.preSilenceSamples), active, fftSize);
        const auto inverseSpectrum = spectrumOf (result.inverse.getReadPointer (0), active, fftSize);

        std::vector<double> levels;

        // Bins above half the size mirror those below for real input, so they add nothing.
        for (size_t bin = 0; bin <= fftSize / 2; ++bin)
        {
            const auto frequency = (double) bin * p.sampleRate / (double) fftSize;

            // Stays well inside the swept range, because the spectrum ripples and falls off near
            // the start and end frequencies.
            if (frequency >= 200.0 && frequency <= p.endFrequency * 0.5)
                levels.push_back (20.0 * std::log10 (std::abs (sweepSpectrum[bin] * inverseSpectrum[bin])));
        }

        // Also keeps the iterators below from being dereferenced on an empty vector.
        ASSERT_GT (levels.size(), 1000u);
        const auto [lowest, highest] = std::minmax_element (levels.begin(), levels.end());
        // Tests the spread and not the level itself, since the product carries an arbitrary
        // overall gain.
        EXPECT_LE (*highest - *lowest, 1.0) << "from " << *lowest << " to " << *highest << " dB";
    }
}

//==============================================================================
#if defined(__linux__) && ! TARNWELL_UNDER_SANITIZER
/** In a child process whose address space is capped a little above what it
    uses now: a sweep of 2 GB (500000000 samples) then cannot be allocated. Exits 0 when generate
    reports exactly that, 1 otherwise.
*/
[[noreturn]] void generateWithTooLittleMemory()
{
    // The first number in statm is the size of the process's address space in pages, the same
    // quantity that RLIMIT_AS limits.
    long pages = 0;
    FILE* statm = std::fopen ("/proc/self/statm", "r");

    // Exit code 2 marks a setup that did not work, apart from 1 for a wrong report. The parent
    // accepts neither.
    if (statm == nullptr || std::fscanf (statm, "%ld", &pages) != 1)
        std::_Exit (2);

    std::fclose (statm);
    const auto inUse = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE);
    // Leaves 256 MiB for ordinary allocations, far less than the 500000000 * 4 bytes of the sweep.
    const rlimit limit { inUse + (256u << 20), inUse + (256u << 20) };

    if (setrlimit (RLIMIT_AS, &limit) != 0)
        std::_Exit (2);

    SweepParameters p;
    p.sampleRate = 100000000.0;
    p.sweepSeconds = 5.0;
    p.postSilenceSeconds = 0.0;

    const auto result = SweepGenerator::generate (p);
    // The death test matches its pattern against what the child writes to stderr.
    std::fprintf (stderr, "%s\n", result.ok() ? "" : result.failure->message.toRawUTF8());

    // The check of ok() has to come first: the later terms read the failure, which exists only if
    // the result is not ok.
    const auto reported = ! result.ok() && result.sweep.getNumSamples() == 0 && result.inverse.getNumSamples() == 0
                          && result.sampleRate == p.sampleRate
                          && result.failure->message == LogText::notEnoughMemory (500000000)
                          && result.failure->kind == Failure::Kind::notEnoughMemory;
    // Ends the child at once, without running destructors or exit handlers under the memory cap.
    std::_Exit (reported ? 0 : 1);
}

// A failed allocation is a result that says so, not an exception or a crash.
TEST (SweepGeneratorDeathTest, ASweepTooLargeToAllocateIsAFailureWithAMessage)
{
    // The same settings as in the child. Checking them here shows that the request is valid, so
    // the failure there comes from memory and not from validation.
    SweepParameters p;
    p.sampleRate = 100000000.0;
    p.sweepSeconds = 5.0;
    p.postSilenceSeconds = 0.0;
    ASSERT_TRUE (p.isValid()) << p.validate().joinIntoString (" | ");

    EXPECT_EXIT (generateWithTooLittleMemory(), testing::ExitedWithCode (0), "Not enough memory for a sweep of 500000000 samples\\.");
}
#endif
}
