// The deconvolver's stages on their own: reading the sweep's layout and law,
// the transform sizes, the regularised division, the harmonics' windows and
// the whole-signal scans.
#include "engine/Deconvolver.h"
#include "engine/FftwTransform.h"
#include "engine/HarmonicWindows.h"
#include "engine/RegularisedDivision.h"
#include "engine/SampleScan.h"
#include "engine/SquareTransform.h"
#include "engine/SweepGenerator.h"
#include "engine/SweepLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Type = SweepParameters::SweepType;

//==============================================================================
struct LayoutCase
{
    // The name becomes the test's suffix through the lambda at the instantiation, so it must be
    // unique in the list and hold only characters GoogleTest accepts there: letters, digits and
    // underscores.
    const char* name;
    Type type;
    // The cases fill these by position and all seven are plain doubles, so two swapped values
    // still compile. The first two and rate are in hertz, the middle three in seconds.
    double startHz, endHz, seconds, pre, post, rate;
};

// Empty because TestWithParam already supplies GetParam(); the class only gives the parameterised
// tests a name to attach to.
class SweepLayoutReading : public ::testing::TestWithParam<LayoutCase>
{
};

// The generator's own sweeps: the layout to the sample, the band and L close.
TEST_P (SweepLayoutReading, FindsTheSilencesTheLawAndTheBand)
{
    const auto& c = GetParam();
    SweepParameters p;
    p.type = c.type;
    p.startFrequency = c.startHz;
    p.endFrequency = c.endHz;
    p.sweepSeconds = c.seconds;
    p.preSilenceSeconds = c.pre;
    p.postSilenceSeconds = c.post;
    p.sampleRate = c.rate;
    const auto made = SweepGenerator::generate (p);

    // The reader gets nothing but samples and the rate, so whatever it reports has to come out of
    // the signals themselves. The counts the generator kept in made serve as the expected answer.
    const auto layout = SweepLayout::read (made.sweep.getReadPointer (0), made.sweep.getNumSamples(), made.inverse.getReadPointer (0), made.inverse.getNumSamples(), c.rate);

    // Has to be an assertion that ends the test: the lines below dereference layout, which holds a
    // value only on success.
    ASSERT_TRUE (layout) << layout.failure().message;
    EXPECT_EQ (layout->preSilence, made.preSilenceSamples);
    EXPECT_EQ (layout->active, made.activeSamples);
    EXPECT_EQ (layout->postSilence, made.postSilenceSamples);
    EXPECT_EQ (layout->exponential, c.type == Type::Exponential);
    // The start is allowed 2 percent and the end 0.5 percent: 0.4 Hz at 20 Hz, 100 Hz at 20 kHz.
    EXPECT_NEAR (layout->startFrequency, c.startHz, 0.02 * c.startHz);
    EXPECT_NEAR (layout->endFrequency, c.endHz, 0.005 * c.endHz);

    if (c.type == Type::Exponential)
    {
        // Samples in which the frequency grows by a factor of e. N samples span N - 1 intervals,
        // hence the minus one: 48000 active samples from 20 Hz to 20 kHz would give 47999 / ln
        // 1000, about 6949, with roughly 7 samples of tolerance.
        const auto l = (made.activeSamples - 1) / std::log (c.endHz / c.startHz);
        EXPECT_NEAR (layout->samplesPerNeper, l, 1.0e-3 * l);
    }
}

// Both laws, three sample rates and unequal silences before and after, so that a mix-up of the two
// shows. The case without silence checks that zero is reported at both ends.
INSTANTIATE_TEST_SUITE_P (Deconvolver,
                          SweepLayoutReading,
                          ::testing::Values (LayoutCase { "Exponential", Type::Exponential, 20.0, 20000.0, 1.0, 0.1, 0.5, 48000.0 },
                                             LayoutCase { "ExponentialNoSilence", Type::Exponential, 50.0, 10000.0, 0.5, 0.0, 0.0, 44100.0 },
                                             LayoutCase { "Linear", Type::Linear, 20.0, 20000.0, 1.0, 0.25, 1.0, 48000.0 },
                                             LayoutCase { "LinearHighRate", Type::Linear, 100.0, 40000.0, 0.5, 0.05, 0.1, 96000.0 }),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

TEST (Deconvolver, SweepLayoutRefusesNonFiniteSamples)
{
    auto made = SweepGenerator::generate ({});
    // One bad sample in the middle of the signal, away from the edges where the silences are
    // looked for.
    made.sweep.setSample (0, made.sweep.getNumSamples() / 2, std::numeric_limits<float>::infinity());
    const auto layout = SweepLayout::read (made.sweep.getReadPointer (0), made.sweep.getNumSamples(), made.inverse.getReadPointer (0), made.inverse.getNumSamples(), 48000.0);

    ASSERT_FALSE (layout);
    EXPECT_EQ (layout.failure().kind, Failure::Kind::badInput);
    EXPECT_TRUE (layout.failure().message.contains ("not finite"));
}

//==============================================================================
// Sizes FFTW plans fast: 2, 3 and 5 only, never below the minimum, the power
// of two where it is at most a fifth longer; from 2^20 on, squares 2·S² even
// where a power of two is hardly longer (4 193 304 just below 2^22).
TEST (Deconvolver, TransformSizesHaveOnlySmallFactors)
{
    // The list straddles 2^20 = 1048576, where the rule changes: 529200 falls under the
    // power-of-two rule, 1048576 and 1048577 under the square one.
    for (juce::int64 minimum : { 2LL, 3LL, 1000LL, 529200LL, 1048576LL, 1048577LL, 4193304LL, 12345678LL, 16000000LL, 23437500LL, 300000000LL })
    {
        SCOPED_TRACE (minimum);
        const auto size = FftwTransform::goodSize (minimum);
        // Must stop the test on failure: goodSize can return 0, and with 0 the division loop below
        // would never end, since 0 leaves no remainder and stays 0.
        ASSERT_GE (size, minimum);
        EXPECT_EQ (size % 2, 0);
        auto rest = (juce::int64) size;

        // Divides out every 2, 3 and 5; what remains is 1 only when there was no other prime
        // factor.
        for (int factor : { 2, 3, 5 })
            while (rest % factor == 0)
                rest /= factor;

        EXPECT_EQ (rest, 1);

        // 2^20 is not itself twice a square, since 524288 has no whole root. The nearest size
        // above it with only small factors is 2·729² = 1062882, 1.4 percent longer and well inside
        // the 10 percent allowed.
        if (minimum >= (1 << 20))
        {
            EXPECT_GT (SquareTransform::sideFor (size), 0) << size;
            EXPECT_LT ((double) size, 1.1 * (double) minimum) << size;
            continue;
        }

        // The smallest power of two that holds the minimum. For 1000 it is 1024, and no size from
        // 1000 up is a fifth shorter, so 1024 is the only right answer; for 529200 it is 1048576,
        // so a shorter mixed size may win.
        juce::int64 power = 2;

        while (power < minimum)
            power *= 2;

        EXPECT_TRUE (size == power || (double) power > 1.2 * size) << size;
    }

    // 86400 = 2^7 · 3^3 · 5^2 already qualifies, and the next power of two, 131072, is over a
    // fifth longer, so it comes back unchanged.
    EXPECT_EQ (FftwTransform::goodSize (86400), 86400);
    // One past the largest int gives 0, the sign that no size exists. The cast comes before the
    // addition because adding in int would overflow.
    EXPECT_EQ (FftwTransform::goodSize ((juce::int64) std::numeric_limits<int>::max() + 1), 0);
}

TEST (Deconvolver, TransformBeyondTheMemoryIsAFailureNotACrash)
{
    // Half the largest int is 2^30 - 1, so this asks for about a thousand million samples. Whether
    // that fits depends on the machine, hence the skip when it does.
    const auto made = FftwTransform::create (FftwTransform::goodSize (std::numeric_limits<int>::max() / 2));

    if (made)
        GTEST_SKIP() << "this machine has room for a transform of 2^30 samples";

    EXPECT_EQ (made.failure().kind, Failure::Kind::notEnoughMemory);
}

//==============================================================================
TEST (Deconvolver, RegularisationWeightsStayInsideNyquist)
{
    struct Band
    {
        double start, end, rate;
    };

    // The second band ends 10 Hz below Nyquist, so the weight has to climb from 0 to 1 within that
    // gap; the third leaves 86 kHz above the band.
    for (const auto& b : { Band { 20.0, 20000.0, 48000.0 }, Band { 20.0, 23990.0, 48000.0 }, Band { 50.0, 10000.0, 192000.0 } })
    {
        SCOPED_TRACE (b.end);
        const RegularisedDivision division (b.start, b.end, b.rate, 1 << 16);
        auto previous = 0.0;

        // Walks from the band's end to Nyquist and checks that the weight never falls on the way
        // and never passes 1.
        for (auto hz = b.end; hz <= 0.5 * b.rate; hz += 10.0)
        {
            const auto w = division.outsideWeight (hz);
            EXPECT_GE (w, previous);
            EXPECT_LE (w, 1.0);
            previous = w;
        }

        // Compared exactly on purpose: the weight has to reach 1 by Nyquist and by half the start
        // frequency, and be 0 across the band with both edges included.
        EXPECT_EQ (division.outsideWeight (0.5 * b.rate), 1.0);
        EXPECT_EQ (division.outsideWeight (0.5 * b.start), 1.0);
        EXPECT_EQ (division.outsideWeight (0.5 * (b.start + b.end)), 0.0);
        EXPECT_EQ (division.outsideWeight (b.start), 0.0);
        EXPECT_EQ (division.outsideWeight (b.end), 0.0);
    }
}

// Bins in and out of band: a noise-free gain is divided exactly everywhere;
// with noise, out of band where the sweep is weak the estimate falls away,
// and in band it is the plain quotient.
TEST (Deconvolver, RegularisedDivisionKeepsWhatTheSweepExplains)
{
    constexpr int size = 1 << 12;
    constexpr double rate = 48000.0;
    const RegularisedDivision division (200.0, 12000.0, rate, size);
    const auto numBins = size / 2 + 1;
    // Spectra are stored as real and imaginary parts in turn. 4096 samples give 2049 bins, thus
    // 4098 floats, which is size + 2. Bins lie 48000 / 4096, about 11.7 Hz, apart.
    std::vector<float> x ((size_t) size + 2), clean ((size_t) size + 2), noisy ((size_t) size + 2);
    // The fixed seed gives the same phases and noise on each run, so a failure can be repeated.
    juce::Random random (3);
    const auto gain = 0.5;

    for (int k = 0; k < numBins; ++k)
    {
        // The sweep at full level in its band, weak outside it.
        const auto phase = random.nextDouble() * juce::MathConstants<double>::twoPi;
        const auto level = k * rate / size >= 200.0 && k * rate / size <= 12000.0 ? 1.0 : 0.01;
        x[2 * (size_t) k] = (float) (level * std::cos (phase));
        x[2 * (size_t) k + 1] = (float) (level * std::sin (phase));
        clean[2 * (size_t) k] = (float) (gain * x[2 * (size_t) k]);
        clean[2 * (size_t) k + 1] = (float) (gain * x[2 * (size_t) k + 1]);
        // Outside the band's core: noise 20 dB below the signal in the band.
        const auto core = k * rate / size >= 400.0 && k * rate / size <= 6000.0;
        // Uniform noise of up to 0.075 either way in each part. The core is narrower than the
        // band, so bins at 200 to 400 Hz and 6 to 12 kHz are in band yet noisy, which the in-band
        // check below relies on.
        noisy[2 * (size_t) k] = clean[2 * (size_t) k] + (core ? 0.0f : (float) (0.3 * gain * (random.nextDouble() - 0.5)));
        noisy[2 * (size_t) k + 1] = clean[2 * (size_t) k + 1] + (core ? 0.0f : (float) (0.3 * gain * (random.nextDouble() - 0.5)));
    }

    const ParallelRanges oneThread (1);
    // divide() overwrites its first argument with the quotient, so it works on a copy.
    auto exact = clean;
    // With a noise power of zero nothing is held back, so even the bins where the sweep is at 0.01
    // must give the gain.
    division.divide (exact.data(), x.data(), 0.0, 0.0, 1.0, oneThread);

    for (int k = 0; k < numBins; ++k)
    {
        EXPECT_NEAR (exact[2 * (size_t) k], gain, 1.0e-4) << k;
        EXPECT_NEAR (exact[2 * (size_t) k + 1], 0.0, 1.0e-4) << k;
    }

    // Kept because the division replaces noisy in place, while the in-band check needs the
    // numerators as they were.
    const auto original = noisy;
    // A uniform spread of width a has variance a² / 12. Here a is 0.15, and the real and imaginary
    // parts add up to 2 · 0.0225 / 12 = 0.00375 per bin.
    const auto noisePower = 2.0 * juce::square (0.3 * gain) / 12.0;
    division.divide (noisy.data(), x.data(), noisePower, 0.0, 1.0, oneThread);

    for (int k = 0; k < numBins; ++k)
    {
        const auto hz = k * rate / size;
        const auto magnitude = std::hypot (noisy[2 * (size_t) k], noisy[2 * (size_t) k + 1]);
        if (division.outsideWeight (hz) > 0.0)
        {
            // A plain quotient could reach about 10 here, noise of 0.1 over a sweep of 0.01, so
            // staying under the gain of 0.5 shows that the regularisation acts.
            EXPECT_LE (magnitude, gain * 1.0001) << hz;
        }

        if (division.outsideWeight (hz) == 1.0)
        {
            EXPECT_LT (magnitude, 0.05 * gain) << hz;
        }

        if (hz > 200.0 && hz < 12000.0)
        {
            // In band: the plain quotient Y / X, noise and all.
            const auto yRe = (double) original[2 * (size_t) k], yIm = (double) original[2 * (size_t) k + 1];
            const auto xRe = (double) x[2 * (size_t) k], xIm = (double) x[2 * (size_t) k + 1];
            // Y times the conjugate of X. It equals Y / X only because the sweep's magnitude is 1
            // in the band; another level there would need a division by its square.
            EXPECT_NEAR (noisy[2 * (size_t) k], yRe * xRe + yIm * xIm, 1.0e-5) << hz;
            EXPECT_NEAR (noisy[2 * (size_t) k + 1], yIm * xRe - yRe * xIm, 1.0e-5) << hz;
        }
    }
}

//==============================================================================
// Windows tile the time before the onset: each ends where the next lower one
// starts, the second's before the onset, each after its harmonic arrives.
TEST (Deconvolver, HarmonicWindowsTileTheTimeBeforeTheOnset)
{
    const auto l = 6949.0;
    // The earliest usable sample is set so far back that it cuts nothing off: the 16th harmonic
    // arrives 6949 · ln 16, about 19267 samples, before the onset.
    const auto placed = HarmonicWindows::place (l, 20.0, 20000.0, 16, -1000000);

    // Orders 2 to 16, as the first order is the linear response itself. 16 · 20 Hz is still far
    // below 20 kHz, so the band drops none.
    ASSERT_EQ (placed.windows.size(), 15u);
    EXPECT_TRUE (placed.inseparable.empty());

    for (size_t i = 0; i < placed.windows.size(); ++i)
    {
        const auto& w = placed.windows[i];
        SCOPED_TRACE (w.order);
        EXPECT_EQ (w.order, (int) i + 2);
        // Arrivals are positive distances before the onset, which is sample 0, while window starts
        // are negative positions. The second harmonic's arrival is 6949 · ln 2, about 4817, so it
        // sits near sample -4817.
        EXPECT_NEAR (w.arrival, l * std::log (w.order), 1.0e-6);
        const auto end = w.start + w.length;
        EXPECT_LT (w.start, -std::llround (w.arrival));
        EXPECT_GT (end, -std::llround (w.arrival));
        // A window must close before the next lower order arrives. For order 2 that is ln 1 = 0,
        // the onset itself.
        EXPECT_LT (end, -(juce::int64) std::floor (l * std::log (w.order - 1.0)));
        EXPECT_EQ (w.start, (juce::int64) std::llround (-w.arrival) - w.before);

        if (i > 0)
        {
            // Higher orders arrive earlier, so the window before this one in the list starts where
            // this one ends. Rounding to whole samples may shift the joint by one.
            EXPECT_LE (std::abs (placed.windows[i - 1].start - end), 1) << "gap or overlap";
        }
    }

    EXPECT_LT (placed.windows.front().start + placed.windows.front().length, 0);
}

TEST (Deconvolver, HarmonicWindowsStopAtTheBandAndNameWhatDoesNotFit)
{
    // 300 Hz .. 1 kHz: 3 × 300 is the last order with band left.
    const auto narrow = HarmonicWindows::place (5000.0, 300.0, 1000.0, 16, -1000000);
    // Orders 2 and 3 start at 600 and 900 Hz; the fourth would start at 1200 Hz, above the band.
    // It is left out without being named inseparable, a word kept for harmonics that exist but
    // have no room.
    ASSERT_EQ (narrow.windows.size(), 2u);
    EXPECT_TRUE (narrow.inseparable.empty());

    // A recording that starts too late for the fourth and fifth.
    const auto l = 5000.0;
    // 5000 · ln 4 is 6931.5, so the recording begins at -6932, right at the fourth harmonic's
    // arrival with no room ahead of it. The third, near -5493, still fits.
    const auto earliest = -(juce::int64) std::ceil (l * std::log (4.0));
    const auto cut = HarmonicWindows::place (l, 20.0, 20000.0, 5, earliest);
    ASSERT_EQ (cut.windows.size(), 2u);
    EXPECT_EQ (cut.inseparable, (std::vector<int> { 4, 5 }));

    // With no samples per neper every harmonic would arrive at the onset, so there is nothing to
    // place.
    EXPECT_TRUE (HarmonicWindows::place (0.0, 20.0, 20000.0, 5, earliest).windows.empty());
}

TEST (Deconvolver, OnsetIsTheFirstSampleWithinTwentyDecibelsOfThePeak)
{
    std::vector<float> ir (1000, 0.0f);
    ir[300] = 0.05f; // -26 dB: before the onset
    ir[400] = 0.2f; // -14 dB: the onset
    ir[420] = 1.0f;
    EXPECT_EQ (HarmonicWindows::onsetOf (ir.data(), (int) ir.size()), 400);

    // Silence has no peak to measure from; the answer is then the first sample.
    std::vector<float> silent (100, 0.0f);
    EXPECT_EQ (HarmonicWindows::onsetOf (silent.data(), (int) silent.size()), 0);
}

//==============================================================================
TEST (Deconvolver, SampleScansFindEveryNonFiniteSample)
{
    // 1003 is no multiple of 4 or 8, so a scan that works in such groups has three samples left
    // over. The positions 1000 and 1002 fall in that remainder.
    std::vector<float> s (1003, 0.25f);
    EXPECT_TRUE (SampleScan::allFinite (s.data(), (juce::int64) s.size()));
    EXPECT_FLOAT_EQ (SampleScan::peakMagnitude (s.data(), (juce::int64) s.size()), 0.25f);
    // 0.25 and its square are exact in binary, so the sum carries no rounding error.
    EXPECT_DOUBLE_EQ (SampleScan::energy (s.data(), (juce::int64) s.size()), 1003 * 0.0625);

    for (size_t at : { (size_t) 0, (size_t) 7, (size_t) 1000, (size_t) 1002 })
        for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        {
            auto spoilt = s;
            spoilt[at] = bad;
            EXPECT_FALSE (SampleScan::allFinite (spoilt.data(), (juce::int64) spoilt.size())) << at;
        }
}

//==============================================================================
// Above 1.0 is no clipping in a floating-point file; a run of equal samples
// at the peak is, and an integer file at full scale is as before.
TEST (Deconvolver, ClippingOfFloatingPointRecordingsIsARunAtThePeak)
{
    SweepParameters p;
    p.sweepSeconds = 1.0;
    p.preSilenceSeconds = 0.1;
    p.postSilenceSeconds = 0.5;
    const auto made = SweepGenerator::generate (p);

    auto loud = made.sweep;
    loud.applyGain (3.0f);
    auto hardClipped = loud;
    juce::int64 expected = 0;

    for (int i = 0; i < hardClipped.getNumSamples(); ++i)
    {
        const auto v = hardClipped.getSample (0, i);
        hardClipped.setSample (0, i, juce::jlimit (-2.0f, 2.0f, v));
        // Counts the samples the limiter holds at 2.0 or -2.0, judged on the value before
        // limiting.
        expected += std::abs (v) >= 2.0f ? 1 : 0;
    }

    Deconvolver::Settings floating;
    floating.floatingPointRecording = true;

    const auto fine = Deconvolver::deconvolve (loud, 48000.0, made.sweep, made.inverse, 48000.0, floating);
    ASSERT_FALSE (fine.failure);
    EXPECT_EQ (fine.clippedSamples, 0);
    EXPECT_TRUE (fine.warnings.isEmpty()) << fine.warnings.joinIntoString (" | ");
    EXPECT_NEAR (fine.peakDbfs[0], 20.0 * std::log10 (3.0), 0.1);

    const auto clipped = Deconvolver::deconvolve (hardClipped, 48000.0, made.sweep, made.inverse, 48000.0, floating);
    ASSERT_FALSE (clipped.failure);
    EXPECT_GT (expected, 100);
    // Fewer than expected is allowed because only runs count: near the top of the sweep a
    // half-cycle has so few samples that one may touch the limit alone.
    EXPECT_GT (clipped.clippedSamples, expected / 2);
    EXPECT_LE (clipped.clippedSamples, expected);
    ASSERT_FALSE (clipped.warnings.isEmpty());
    EXPECT_TRUE (clipped.warnings[0].contains ("clipped"));

    // The same unclipped signal without the floating-point flag: it peaks near 3, and anything at
    // or past full scale then counts as clipped.
    const auto asInteger = Deconvolver::deconvolve (loud, 48000.0, made.sweep, made.inverse, 48000.0, {});
    ASSERT_FALSE (asInteger.failure);
    EXPECT_GT (asInteger.clippedSamples, 1000);
}

// Levels that would leave the range of floats are refused, never NaN or Inf.
TEST (Deconvolver, ExtremeLevelsAreScaledOrRefused)
{
    SweepParameters p;
    p.sweepSeconds = 1.0;
    p.postSilenceSeconds = 0.5;
    const auto made = SweepGenerator::generate (p);

    auto spiked = made.sweep;
    // Just under the largest float, about 3.4e38, so the sample is still finite and cannot be
    // turned away as infinity; its square is far outside the range of floats.
    spiked.setSample (0, spiked.getNumSamples() / 3, 3.0e38f);
    auto tinySweep = made.sweep;
    // Below the smallest normal float, about 1.2e-38, where values keep fewer significant bits.
    tinySweep.applyGain (1.0e-40f);
    auto tinyRecording = made.sweep;
    tinyRecording.applyGain (1.0e-30f);

    struct Case
    {
        const char* name;
        // References, not copies: the loop tells the cases apart by the address of the buffer.
        const juce::AudioBuffer<float>& recording;
        const juce::AudioBuffer<float>& sweep;
    };

    for (const auto& c : { Case { "spike", spiked, made.sweep }, Case { "tiny sweep", made.sweep, tinySweep }, Case { "tiny recording", tinyRecording, made.sweep } })
    {
        SCOPED_TRACE (c.name);
        auto inverse = made.inverse;

        // The inverse is scaled along with its sweep so that the two still belong together. Were
        // the members copies, this comparison would never hold.
        if (&c.sweep == &tinySweep)
            inverse.applyGain (1.0e-40f);

        const auto result = Deconvolver::deconvolve (c.recording, 48000.0, c.sweep, inverse, 48000.0, {});

        // Either outcome passes: a refusal as bad input, or a result whose samples and levels are
        // all finite.
        if (result.failure)
        {
            EXPECT_EQ (result.failure->kind, Failure::Kind::badInput);
            continue;
        }

        EXPECT_TRUE (SampleScan::allFinite (result.impulseResponse.getReadPointer (0), result.impulseResponse.getNumSamples()));
        EXPECT_TRUE (std::isfinite (result.peakDbfs[0]));
        EXPECT_TRUE (std::isfinite (result.tailDb[0]));

        // Only NaN is ruled out, as a harmonic with no energy may have a level of minus infinity
        // in decibels.
        for (const auto& h : result.harmonics)
            EXPECT_FALSE (std::isnan (h.levelDb[0]));
    }
}
}
