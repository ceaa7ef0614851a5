/*
 * Feeds Deconvolver::deconvolve synthetic recordings whose answer is known beforehand and checks
 * the impulse response, levels, harmonics and warnings that come back. A generated sweep stands in
 * for a measured system once it has been scaled, delayed, squared, clipped or given noise or an
 * offset, and the expected figures follow by arithmetic from those same changes. Levels inside the
 * band are read back in two ways: a direct sum at single frequencies, and a transform averaged
 * over many bins. The helpers are written for 48 kHz and a band of 20 Hz to 20 kHz, so the
 * generator's defaults have to agree with both. The tests share no state, and the noisy ones use
 * fixed seeds.
 */
#include "engine/Deconvolver.h"
#include "engine/FftwTransform.h"
#include "engine/SweepGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>

namespace
{
using Type = SweepParameters::SweepType;

// Sample rate, band and fades stay at the SweepParameters defaults; the tests' fixed numbers
// (48000 Hz, 20 Hz, 20000 Hz) rely on them. The trailing silence matters as much as the sweep,
// because it sets the default length of the impulse response and leaves room for a delayed copy.
SweepGenerator::Result makeSweep (Type type, double preSeconds = 0.1, double postSeconds = 1.0)
{
    SweepParameters p;
    p.type = type;
    p.sweepSeconds = 1.0;
    p.preSilenceSeconds = preSeconds;
    p.postSilenceSeconds = postSeconds;
    return SweepGenerator::generate (p);
}

/** The recording of a system: gain and a delay in whole samples. */
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& sweep, float gain, int delay, int extraSamples = 0)
{
    juce::AudioBuffer<float> out (1, sweep.getNumSamples() + extraSamples);
    out.clear();
    // The copy is shortened to what still fits behind the delay. With a delay of 240 and no extra
    // samples, the last 240 samples of the source are dropped, which costs only trailing silence
    // as long as that silence is longer than the delay. The delay must not exceed the length of
    // the output, or the count turns negative.
    out.copyFrom (0, delay, sweep, 0, 0, juce::jmin (sweep.getNumSamples(), out.getNumSamples() - delay));
    out.applyGain (gain);
    return out;
}

/** |DFT| of a channel at one frequency, in dB. */
double responseDb (const juce::AudioBuffer<float>& ir, int channel, double frequency, double sampleRate)
{
    std::complex<double> sum = 0.0;
    const auto* s = ir.getReadPointer (channel);
    // One sample's phase advance at this frequency. Multiplying by it repeatedly replaces a sine
    // and cosine per sample, and the frequency need not fall on a transform bin.
    const auto step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
    std::complex<double> turn = 1.0;

    for (int i = 0; i < ir.getNumSamples(); ++i)
    {
        sum += (double) s[i] * turn;
        turn *= step;
    }

    // A single impulse of height 1 reads 0 dB wherever it lies, since a delay turns only the
    // phase; height 0.25 reads about -12.04 dB.
    return 20.0 * std::log10 (std::abs (sum));
}

/** The largest deviation from levelDb across 2 f1 .. f2 / 2, on a sixth-octave grid. */
double worstDeviationDb (const juce::AudioBuffer<float>& ir, int channel, double levelDb)
{
    // Half the band's edges are left out on purpose: 2 x 20 Hz gives the start at 40 Hz, and 20000
    // Hz / 2 the end at 10000 Hz. Six steps per octave make 48 frequencies, the last near 9123 Hz.
    // The result is an absolute deviation, so a dip counts like a bump.
    double worst = 0.0;

    for (auto f = 40.0; f <= 10000.0; f *= std::pow (2.0, 1.0 / 6.0))
        worst = juce::jmax (worst, std::abs (responseDb (ir, channel, f, 48000.0) - levelDb));

    return worst;
}

// Both rates are passed as 48000, so this suits only sweeps generated at that rate. Cases with
// differing rates call deconvolve directly.
Deconvolver::Result run (const juce::AudioBuffer<float>& recording,
                         const SweepGenerator::Result& sweep,
                         const Deconvolver::Settings& settings = {})
{
    return Deconvolver::deconvolve (recording, 48000.0, sweep.sweep, sweep.inverse, 48000.0, settings);
}

//==============================================================================
struct SystemCase
{
    // Becomes the suffix of the test's name, so it has to be unique within the suite and made of
    // letters, digits or underscores.
    const char* name;
    Type type;
    float gain;
    // In whole samples, which lets the test expect the peak at exactly this index.
    int delay;
};

class KnownSystems : public ::testing::TestWithParam<SystemCase>
{
};

// The sweep file itself, then a gain and a delay: the IR is that impulse,
// flat inside the band at the system's gain, its peak where the delay puts it.
TEST_P (KnownSystems, GiveTheirImpulseAtItsDelayAndLevel)
{
    const auto& c = GetParam();
    const auto sweep = makeSweep (c.type);
    const auto result = run (delayed (sweep.sweep, c.gain, c.delay), sweep);

    // An assertion rather than an expectation: the lines below index per-channel results, which a
    // failed run does not fill.
    ASSERT_FALSE (result.failure) << result.failure->message;
    EXPECT_EQ (result.exponential, c.type == Type::Exponential);
    // Compares two truth values: a linear sweep must give no harmonics, and an exponential one
    // must give some.
    EXPECT_EQ (result.harmonics.empty(), c.type == Type::Linear);
    EXPECT_NEAR (result.lowFrequency, 20.0, 0.5);
    EXPECT_NEAR (result.highFrequency, 20000.0, 50.0);
    ASSERT_EQ (result.impulseResponse.getNumChannels(), 1);
    // No length was asked for, so the response is as long as the trailing silence.
    EXPECT_EQ (result.impulseResponse.getNumSamples(), sweep.postSilenceSamples);
    EXPECT_EQ (result.peakSample[0], c.delay);

    // A gain of 0.25 becomes 20 log10 0.25 = -12.04 dB, and both the peak and the in-band response
    // are held to it. The peak has the tighter limit, 0.1 dB against 0.5 dB.
    const auto levelDb = 20.0 * std::log10 ((double) c.gain);
    EXPECT_NEAR (result.peakDbfs[0], levelDb, 0.1);
    EXPECT_LT (worstDeviationDb (result.impulseResponse, 0, levelDb), 0.5);
    EXPECT_TRUE (result.warnings.isEmpty()) << result.warnings.joinIntoString (" | ");
}

INSTANTIATE_TEST_SUITE_P (Deconvolver,
                          KnownSystems,
                          ::testing::Values (SystemCase { "ExponentialIdentity", Type::Exponential, 1.0f, 0 },
                                             SystemCase { "LinearIdentity", Type::Linear, 1.0f, 0 },
                                             SystemCase { "ExponentialGain", Type::Exponential, 0.25f, 0 },
                                             SystemCase { "ExponentialGainAndDelay", Type::Exponential, 0.25f, 240 },
                                             SystemCase { "LinearGainAndDelay", Type::Linear, 0.25f, 240 }),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

//==============================================================================
/** The mean power of a channel's spectrum across 2 f1 .. f2 / 2, every bin of
    a transform four times its length, in dB.
*/
double meanInBandDb (const juce::AudioBuffer<float>& ir, int channel)
{
    const auto numSamples = ir.getNumSamples();
    // Padding to at least four times the length sets the bins closer together, so the average
    // samples the spectrum finely. The cast comes before the multiplication, which therefore
    // cannot overflow an int.
    auto made = FftwTransform::create (FftwTransform::goodSize (4 * (juce::int64) numSamples));

    // NaN fails the caller's EXPECT_NEAR, since it compares false with any tolerance, so a
    // transform that cannot be made shows up as a failed test.
    if (! made)
        return std::numeric_limits<double>::quiet_NaN();

    auto& transform = **made;
    auto block = transform.allocate();
    // The spectrum of N real samples has N / 2 + 1 complex values, hence N + 2 floats in the same
    // block. Clearing all of them first provides the zero padding behind the copied samples.
    std::fill (block.get(), block.get() + transform.getSize() + 2, 0.0f);
    std::copy (ir.getReadPointer (channel), ir.getReadPointer (channel) + numSamples, block.get());
    transform.toSpectrum (block.get());

    const auto binHz = 48000.0 / transform.getSize();
    double sum = 0.0;
    int count = 0;

    // Rounding up at the bottom and down at the top keeps the bins inside 40 to 10000 Hz. Bin k
    // has its real part at 2k and its imaginary part at 2k + 1; their squares add up to its power.
    for (auto k = (int) std::ceil (40.0 / binHz); k <= (int) std::floor (10000.0 / binHz); ++k, ++count)
        sum += (double) block[2 * (size_t) k] * block[2 * (size_t) k] + (double) block[2 * (size_t) k + 1] * block[2 * (size_t) k + 1];

    // The mean is taken of powers, hence 10 log10. An impulse of height 0.5 has power 0.25 in each
    // bin and reads -6.02 dB, which presumes a forward transform without scaling.
    return 10.0 * std::log10 (sum / count);
}

struct TimeZeroCase
{
    const char* name;
    double snrDb; // below the active sweep's RMS; infinity for none
    double fadeOutSeconds;
    // In samples at 48 kHz: 5 is about 0.1 ms, 48 is 1 ms. Small values leave part of the ringing
    // before sample 0.
    int delay;
};

class ResponsesNearTimeZero : public ::testing::TestWithParam<TimeZeroCase>
{
};

// The band limit rings on both sides of a response's onset; for a system
// without delay half of that lies before sample 0, where the IR begins. The
// band's level must not go with it, and a later onset stays as it was.
TEST_P (ResponsesNearTimeZero, KeepTheBandsLevel)
{
    const auto& c = GetParam();
    SweepParameters p;
    p.sweepSeconds = 2.0;
    p.preSilenceSeconds = 0.1;
    p.postSilenceSeconds = 1.0;
    p.fadeOutSeconds = c.fadeOutSeconds;
    const auto sweep = SweepGenerator::generate (p);
    const auto gain = 0.5f;
    auto recording = delayed (sweep.sweep, gain, c.delay);

    // An infinite ratio means no noise at all, so the recording is left as it is.
    if (std::isfinite (c.snrDb))
    {
        // Measured over the active sweep alone; including the silences would lower the RMS and
        // with it the noise, so the stated ratio would no longer hold.
        const auto rms = sweep.sweep.getRMSLevel (0, sweep.preSilenceSamples, sweep.activeSamples);
        // Scaled by the gain as well, because the recorded sweep is that much quieter. At 40 dB
        // the noise has a hundredth of the recorded sweep's RMS.
        const auto noiseRms = (float) (gain * rms * std::pow (10.0, -c.snrDb / 20.0));
        // The fixed seed repeats the same noise on each run. The distribution has unit deviation
        // by default, so the factor noiseRms alone sets the level.
        std::mt19937 generator (11);
        std::normal_distribution<float> gauss;

        for (int i = 0; i < recording.getNumSamples(); ++i)
            recording.setSample (0, i, recording.getSample (0, i) + noiseRms * gauss (generator));
    }

    const auto result = run (recording, sweep);
    ASSERT_FALSE (result.failure) << result.failure->message;
    EXPECT_EQ (result.peakSample[0], c.delay);
    // An average over the band instead of the worst frequency: noise moves single bins, while a
    // loss of half the ringing would shift the mean. The target is 20 log10 0.5 = -6.02 dB.
    EXPECT_NEAR (meanInBandDb (result.impulseResponse, 0), 20.0 * std::log10 ((double) gain), 0.1);
}

// Fails the isfinite check in the test body, which then skips the noise.
constexpr auto noiseFree = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P (Deconvolver,
                          ResponsesNearTimeZero,
                          ::testing::Values (TimeZeroCase { "NoDelayAt40dB", 40.0, 0.0, 0 },
                                             TimeZeroCase { "NoDelayAt30dB", 30.0, 0.0, 0 },
                                             TimeZeroCase { "NoDelayAt20dB", 20.0, 0.0, 0 },
                                             TimeZeroCase { "NoDelayFadedOut", noiseFree, 0.05, 0 },
                                             TimeZeroCase { "NoDelayFadedOutAt30dB", 30.0, 0.05, 0 },
                                             TimeZeroCase { "TenthOfAMillisecondAt30dB", 30.0, 0.0, 5 },
                                             TimeZeroCase { "OneMillisecondAt30dB", 30.0, 0.0, 48 }),
                          [] (const auto& param)
                          { return std::string (param.param.name); });

//==============================================================================
// The mended inverse of a linear sweep is the plain reversed active sweep.
TEST (Deconvolver, TakesALinearSweepsPlainReversedInverseAlike)
{
    auto sweep = makeSweep (Type::Linear);
    const auto* s = sweep.sweep.getReadPointer (0, sweep.preSilenceSamples);
    auto* v = sweep.inverse.getWritePointer (0);

    // Overwrites the generated inverse in place, so sample 0 gets the last active sample and the
    // silence before the sweep stays out. The inverse must hold at least activeSamples values.
    for (int i = 0; i < sweep.activeSamples; ++i)
        v[i] = s[sweep.activeSamples - 1 - i];

    const auto result = run (delayed (sweep.sweep, 0.5f, 10), sweep);

    ASSERT_FALSE (result.failure) << result.failure->message;
    EXPECT_EQ (result.peakSample[0], 10);
    EXPECT_LT (worstDeviationDb (result.impulseResponse, 0, 20.0 * std::log10 (0.5)), 0.5);
}

// As read back from 16-bit files: every signal quantised, the fade-in's first
// samples and the inverse's quietest ones rounded to zero.
TEST (Deconvolver, ReadsSweepsBackFromSixteenBitFiles)
{
    // Takes the buffer by value and returns the changed copy, so the caller's signal stays as it
    // was until the result is assigned.
    auto quantised = [] (juce::AudioBuffer<float> b)
    {
        // Rounds to steps of 1 / 32768. 0.5 is step 16384 and survives unchanged, while 0.00001 is
        // a third of a step and becomes 0. The upper limit is one step below 1.0 because 16-bit
        // samples end at 32767; -1.0 itself can be held.
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, juce::jlimit (-1.0f, 32767.0f / 32768.0f, std::round (b.getSample (0, i) * 32768.0f) / 32768.0f));

        return b;
    };

    for (auto type : { Type::Exponential, Type::Linear })
    {
        auto sweep = makeSweep (type);
        sweep.sweep = quantised (sweep.sweep);
        sweep.inverse = quantised (sweep.inverse);
        // The recording is derived from the sweep already rounded and then rounded again, since
        // halving an odd step falls between two steps.
        const auto result = run (quantised (delayed (sweep.sweep, 0.5f, 48)), sweep);

        ASSERT_FALSE (result.failure) << result.failure->message;
        EXPECT_EQ (result.exponential, type == Type::Exponential);
        EXPECT_NEAR (result.lowFrequency, 20.0, 0.5);
        EXPECT_NEAR (result.highFrequency, 20000.0, 50.0);
        EXPECT_EQ (result.peakSample[0], 48);
        EXPECT_LT (worstDeviationDb (result.impulseResponse, 0, 20.0 * std::log10 (0.5)), 0.5);
        EXPECT_LT (result.tailDb[0], -60.0);

        // Runs zero times for the linear sweep, which has no harmonics.
        for (const auto& h : result.harmonics)
            EXPECT_LT (h.levelDb[0], -60.0) << h.order;
    }
}

// A DC offset is a step as long as the recording; measured where the system
// is silent (before the sweep, after the IR), it is taken off.
TEST (Deconvolver, TakesOffADcOffset)
{
    for (auto type : { Type::Exponential, Type::Linear })
    {
        const auto sweep = makeSweep (type);
        // The 4800 extra samples (0.1 s) lie beyond the default response length and hold nothing
        // but the offset, which gives a stretch to measure it on.
        auto recording = delayed (sweep.sweep, 0.5f, 48, 4800);

        for (int i = 0; i < recording.getNumSamples(); ++i)
            recording.getWritePointer (0)[i] += 0.02f;

        const auto result = run (recording, sweep);

        ASSERT_FALSE (result.failure) << result.failure->message;
        EXPECT_EQ (result.peakSample[0], 48);
        // Ten times tighter than the 0.5 dB used elsewhere, so a remainder of the offset has
        // little room to hide.
        EXPECT_LT (worstDeviationDb (result.impulseResponse, 0, 20.0 * std::log10 (0.5)), 0.05);
        EXPECT_LT (result.tailDb[0], -100.0);
    }
}

// y = x + a·x²: the second harmonic arrives L ln 2 before time zero with
// amplitude a·A/2 for a sweep of peak A, across its band; the third is absent.
TEST (Deconvolver, PlacesAndMeasuresTheSecondHarmonicOfAnExponentialSweep)
{
    const auto sweep = makeSweep (Type::Exponential, 0.0, 0.5);
    const auto a = 0.1f;
    auto recording = sweep.sweep;
    auto* y = recording.getWritePointer (0);

    // Squaring A sin gives A²/2 times a constant minus the doubled frequency; times a and relative
    // to the fundamental A, that is a·A/2. Nothing falls on the fundamental, which is why the
    // linear response must remain a unit impulse.
    for (int i = 0; i < recording.getNumSamples(); ++i)
        y[i] = y[i] + a * y[i] * y[i];

    Deconvolver::Settings settings;
    // Counts up to an order, not a number of responses: 3 keeps those of orders 2 and 3. Index 0
    // is order 2, so the entry at index 2 has levels but an empty response.
    settings.harmonicResponses = 3;
    const auto result = run (recording, sweep, settings);

    ASSERT_FALSE (result.failure) << result.failure->message;
    ASSERT_EQ (result.harmonics.size(), 4u);

    // Sweep length over the logarithm of the frequency ratio: 1 s / ln (20000 / 20) = 0.1448 s.
    // Times ln 2, the second harmonic arrives 0.1003 s early. The tolerance of 2 microseconds is
    // about a tenth of a sample.
    const auto expectedL = 1.0 / std::log (1000.0);
    const auto peakLevel = (double) sweep.sweep.findMinMax (0, 0, sweep.sweep.getNumSamples()).getEnd();
    const auto& second = result.harmonics[0];
    EXPECT_EQ (second.order, 2);
    EXPECT_NEAR (second.arrivalSeconds, expectedL * std::log (2.0), 2.0e-6);
    EXPECT_NEAR (second.levelDb[0], 20.0 * std::log10 (a * peakLevel / 2.0), 0.2);
    EXPECT_LT (result.harmonics[1].levelDb[0], second.levelDb[0] - 40.0);
    EXPECT_FALSE (second.belowNoiseFloor[0]) << second.noiseFloorDb[0];

    // The harmonic's own IR starts at its arrival: a memoryless product has
    // its largest sample within a few samples of 0.
    ASSERT_EQ (second.response.getNumChannels(), 1);
    // Also makes sure that the four samples read next exist.
    ASSERT_GT (second.response.getNumSamples(), 100);
    EXPECT_GT (second.response.getMagnitude (0, 0, 4), 0.5f * second.response.getMagnitude (0, 0, second.response.getNumSamples()));
    EXPECT_GT (result.harmonics[1].response.getNumSamples(), 0);
    EXPECT_EQ (result.harmonics[2].response.getNumSamples(), 0);

    // The linear IR itself is still the unit impulse.
    EXPECT_EQ (result.peakSample[0], 0);
    EXPECT_NEAR (result.peakDbfs[0], 0.0, 0.1);
}

// Noise alone in a harmonic's window reads as that harmonic's own floor,
// whatever lies outside the band: the division is exact up to Nyquist.
TEST (Deconvolver, ReadsTheHarmonicsOfANoisyLinearSystemAtTheirOwnFloor)
{
    SweepParameters p;
    p.sweepSeconds = 4.0;
    p.postSilenceSeconds = 1.5;
    const auto sweep = SweepGenerator::generate (p);
    // Taken over the whole buffer, silences included, so the ratio is only nominal. That is enough
    // here, as levels are compared with the floor reported by the same run and not with a fixed
    // figure.
    const auto rms = sweep.sweep.getRMSLevel (0, 0, sweep.sweep.getNumSamples());

    for (const auto snrDb : { 20.0, 30.0, 45.0 })
    {
        SCOPED_TRACE (snrDb);
        auto recording = sweep.sweep;
        std::mt19937 generator (7);
        std::normal_distribution<float> gauss;
        const auto noiseRms = (float) (rms * std::pow (10.0, -snrDb / 20.0));

        for (int i = 0; i < recording.getNumSamples(); ++i)
            recording.setSample (0, i, recording.getSample (0, i) + noiseRms * gauss (generator));

        const auto result = run (recording, sweep, {});
        ASSERT_FALSE (result.failure) << result.failure->message;
        ASSERT_EQ (result.harmonics.size(), 4u);

        for (const auto& harmonic : result.harmonics)
        {
            SCOPED_TRACE (harmonic.order);
            // Checked in both directions: a floor estimated too high would fail just like one too
            // low. The flag below must be set even if the level comes out slightly above the
            // floor.
            EXPECT_NEAR (harmonic.levelDb[0], harmonic.noiseFloorDb[0], 1.0);
            EXPECT_TRUE (harmonic.belowNoiseFloor[0]);
        }
    }
}

// Each channel its own system; a silent one gives zeros and a warning, never NaN.
TEST (Deconvolver, DeconvolvesEveryChannelOnItsOwn)
{
    const auto sweep = makeSweep (Type::Exponential);
    // Long enough (5 s of IR) for the transforms and the per-bin work to run
    // on several threads, and 10 s more than the IR needs.
    const auto numIr = 5 * 48000;
    // Added behind the sweep's own second of trailing silence.
    const auto extra = numIr + 10 * 48000;
    juce::AudioBuffer<float> recording (3, sweep.sweep.getNumSamples() + extra);
    recording.clear();
    recording.copyFrom (0, 0, delayed (sweep.sweep, 1.0f, 0, extra), 0, 0, recording.getNumSamples());
    // Channel 2 is never written after the clear and so stays exactly zero, the silent case
    // checked below.
    recording.copyFrom (1, 0, delayed (sweep.sweep, 0.5f, 100, extra), 0, 0, recording.getNumSamples());

    Deconvolver::Settings settings;
    settings.irSeconds = 5.0;
    const auto result = run (recording, sweep, settings);

    ASSERT_FALSE (result.failure) << result.failure->message;
    ASSERT_EQ (result.impulseResponse.getNumChannels(), 3);
    EXPECT_EQ (result.impulseResponse.getNumSamples(), numIr);
    EXPECT_EQ (result.peakSample[0], 0);
    EXPECT_EQ (result.peakSample[1], 100);
    EXPECT_NEAR (result.peakDbfs[1], 20.0 * std::log10 (0.5), 0.1);
    EXPECT_LT (worstDeviationDb (result.impulseResponse, 1, 20.0 * std::log10 (0.5)), 0.5);

    EXPECT_EQ (result.impulseResponse.getMagnitude (2, 0, numIr), 0.0f);
    // The level of a zero peak is minus infinity, which is accepted; NaN is not.
    EXPECT_TRUE (std::isinf (result.peakDbfs[2]) && result.peakDbfs[2] < 0.0);
    ASSERT_EQ (result.warnings.size(), 1);
    // Messages count channels from 1, so index 2 is reported as channel 3.
    EXPECT_TRUE (result.warnings[0].startsWith ("Channel 3 is silent")) << result.warnings[0];

    // The recording beyond what the IR draws on changes nothing: the first
    // channel alone, cut right after it, gives the same IR.
    juce::AudioBuffer<float> cut (1, sweep.sweep.getNumSamples() + numIr);
    // A response sample at lag n draws on the recording up to n samples past the sweep's end, so
    // sweep length plus numIr covers the whole response.
    cut.copyFrom (0, 0, recording, 0, 0, cut.getNumSamples());
    const auto alone = run (cut, sweep, settings);
    ASSERT_FALSE (alone.failure) << alone.failure->message;
    ASSERT_EQ (alone.impulseResponse.getNumSamples(), numIr);
    auto difference = alone.impulseResponse;
    // Adding with a gain of -1 subtracts, leaving the largest difference between the two runs to
    // be compared with 1.0e-6.
    difference.addFrom (0, 0, result.impulseResponse, 0, 0, numIr, -1.0f);
    EXPECT_LT (difference.getMagnitude (0, 0, numIr), 1.0e-6f);

    for (const auto& h : result.harmonics)
        EXPECT_FALSE (std::isnan (h.levelDb[2]));
}

// The default length is the trailing silence; more than the recording holds
// after the sweep is cut there, with a warning.
TEST (Deconvolver, KeepsTheImpulseResponseInsideTheRecording)
{
    const auto sweep = makeSweep (Type::Exponential, 0.1, 0.5);
    Deconvolver::Settings settings;
    settings.irSeconds = 10.0;
    const auto result = run (sweep.sweep, sweep, settings);

    ASSERT_FALSE (result.failure) << result.failure->message;
    // One more than the default length: with 24000 silent samples the active sweep fits at lags 0
    // to 24000 inclusive, which makes 24001.
    EXPECT_EQ (result.impulseResponse.getNumSamples(), sweep.postSilenceSamples + 1);
    ASSERT_EQ (result.warnings.size(), 1);
    EXPECT_TRUE (result.warnings[0].contains ("cut")) << result.warnings[0];
}

//==============================================================================
// Clipping counts every sample at full scale (the top of 16-bit included);
// a silent recording and one buried in noise warn.
TEST (Deconvolver, WarnsOfClippingSilenceAndNoise)
{
    const auto sweep = makeSweep (Type::Exponential);

    auto loud = sweep.sweep;
    loud.applyGain (2.0f);
    juce::int64 expectedClipped = 0;
    auto* s = loud.getWritePointer (0);

    for (int i = 0; i < loud.getNumSamples(); ++i)
    {
        s[i] = juce::jlimit (-1.0f, 32767.0f / 32768.0f, s[i]);
        // Counted after the limiting, so samples pinned at either end are included: the positive
        // limit equals the threshold, and -1.0 exceeds it.
        expectedClipped += std::abs (s[i]) >= 32767.0f / 32768.0f ? 1 : 0;
    }

    const auto clipped = run (loud, sweep);
    ASSERT_FALSE (clipped.failure);
    // Guards the test itself, as doubling the sweep must really have clipped many samples for the
    // comparison to mean anything.
    EXPECT_GT (expectedClipped, 1000);
    EXPECT_EQ (clipped.clippedSamples, expectedClipped);
    ASSERT_FALSE (clipped.warnings.isEmpty());
    EXPECT_TRUE (clipped.warnings[0].contains (juce::String (expectedClipped) + " samples")) << clipped.warnings[0];

    juce::AudioBuffer<float> silence (1, sweep.sweep.getNumSamples());
    silence.clear();
    const auto silent = run (silence, sweep);
    ASSERT_FALSE (silent.failure);
    EXPECT_EQ (silent.impulseResponse.getMagnitude (0, 0, silent.impulseResponse.getNumSamples()), 0.0f);
    ASSERT_EQ (silent.warnings.size(), 1);
    EXPECT_TRUE (silent.warnings[0].contains ("silent"));

    auto noisy = sweep.sweep;
    noisy.applyGain (0.2f);
    juce::Random random (7);

    // Uniform noise between -0.3 and 0.3 has an RMS of about 0.17, more than a sine of peak 0.2
    // has (0.14).
    for (int i = 0; i < noisy.getNumSamples(); ++i)
        noisy.getWritePointer (0)[i] += 0.6f * (random.nextFloat() - 0.5f); // the floor is measured in band

    const auto buried = run (noisy, sweep);
    ASSERT_FALSE (buried.failure);
    EXPECT_GT (buried.tailDb[0], -40.0);
    ASSERT_EQ (buried.warnings.size(), 1);
    EXPECT_TRUE (buried.warnings[0].contains ("dB below its peak")) << buried.warnings[0];

    // Far less noise is no warning, and its floor is reported.
    auto quiet = sweep.sweep;

    // Continues the same random sequence, so changing the loop above changes this noise too. Its
    // peak is only 0.00005.
    for (int i = 0; i < quiet.getNumSamples(); ++i)
        quiet.getWritePointer (0)[i] += 1.0e-4f * (random.nextFloat() - 0.5f);

    const auto clean = run (quiet, sweep);
    ASSERT_FALSE (clean.failure);
    EXPECT_TRUE (clean.warnings.isEmpty()) << clean.warnings.joinIntoString (" | ");
    EXPECT_LT (clean.tailDb[0], -60.0);
}

//==============================================================================
struct BadCase
{
    const char* name;
    // Changes the valid inputs in place just before the call. A case should break a single
    // condition, otherwise another check may answer first with a different message.
    std::function<void (juce::AudioBuffer<float>& recording, double& recordingRate, juce::AudioBuffer<float>& sweep, juce::AudioBuffer<float>& inverse)> spoil;
    const char* messagePart;
};

class BadInputs : public ::testing::TestWithParam<BadCase>
{
};

TEST_P (BadInputs, FailWithAMessageAndNothingElse)
{
    auto sweep = makeSweep (Type::Exponential);
    // Copied before anything is spoiled, so clearing the sweep later leaves the recording intact.
    auto recording = sweep.sweep;
    auto rate = 48000.0;
    GetParam().spoil (recording, rate, sweep.sweep, sweep.inverse);

    const auto result = Deconvolver::deconvolve (recording, rate, sweep.sweep, sweep.inverse, 48000.0, {});

    // Must stop the test here if it does not hold, because the next lines read through the
    // failure.
    ASSERT_TRUE (result.failure);
    EXPECT_EQ (result.failure->kind, Failure::Kind::badInput);
    EXPECT_TRUE (result.failure->message.contains (GetParam().messagePart)) << result.failure->message;
    // A refused input must leave no partial result that a caller could mistake for a measurement.
    EXPECT_EQ (result.impulseResponse.getNumSamples(), 0);
    EXPECT_TRUE (result.harmonics.empty());
    EXPECT_TRUE (result.peakSample.empty());
}

using Buffer = juce::AudioBuffer<float>;

// Rates are compared exactly, so half a hertz is refused and the message has to show the fraction.
// Cases that shorten a buffer keep its contents, so that length is the one thing wrong with it.
INSTANTIATE_TEST_SUITE_P (
    Deconvolver,
    BadInputs,
    ::testing::Values (
        BadCase { "OtherRate", [] (Buffer&, double& rate, Buffer&, Buffer&)
                  { rate = 44100.0; },
                  "(44100 Hz) differs from the sweep's (48000 Hz)" },
        BadCase { "FractionalRate", [] (Buffer&, double& rate, Buffer&, Buffer&)
                  { rate = 48000.5; },
                  "(48000.5 Hz) differs" },
        BadCase { "ShorterRecording", [] (Buffer& r, double&, Buffer&, Buffer&)
                  { r.setSize (1, r.getNumSamples() - 1, true); },
                  "shorter than the sweep" },
        BadCase { "EmptyRecording", [] (Buffer& r, double&, Buffer&, Buffer&)
                  { r.setSize (0, 0); },
                  "empty" },
        BadCase { "InverseLongerThanSweep", [] (Buffer&, double&, Buffer& s, Buffer& v)
                  { v.setSize (1, s.getNumSamples() + 1, true, true); },
                  "longer than the sweep" },
        BadCase { "InverseCutShort", [] (Buffer&, double&, Buffer&, Buffer& v)
                  { v.setSize (1, v.getNumSamples() - 2000, true); },
                  "longer than the inverse" },
        BadCase { "InverseOfAnotherSweep", [] (Buffer&, double&, Buffer&, Buffer& v)
                  {
                      // Also one second long, but from 50 to 12000 Hz, so the mismatch lies in the
                      // content and not in an inverse of the wrong length.
                      SweepParameters other;
                      other.sweepSeconds = 1.0;
                      other.startFrequency = 50.0;
                      other.endFrequency = 12000.0;
                      auto foreign = SweepGenerator::generate (other).inverse;
                      // Copies into the existing buffer, whose length therefore stays valid; the
                      // shorter of the two lengths bounds both the read and the write.
                      v.copyFrom (0, 0, foreign, 0, 0, juce::jmin (v.getNumSamples(), foreign.getNumSamples()));
                  },
                  "do not belong together" },
        BadCase { "SilentSweep", [] (Buffer&, double&, Buffer& s, Buffer&)
                  { s.clear(); },
                  "silent" },
        BadCase { "NotANumber", [] (Buffer& r, double&, Buffer&, Buffer&)
                  { r.setSample (0, 5, std::nanf ("")); },
                  "not finite" }),
    [] (const auto& param)
    { return std::string (param.param.name); });
}
