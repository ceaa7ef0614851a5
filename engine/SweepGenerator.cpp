#include "engine/SweepGenerator.h"

#include <cmath>

namespace
{
// 2π as the double the sweep laws are defined with.
constexpr double twoPi = 6.283185307179586;

/** Writes the raw sine of the sweep law: numSamples values, from t = 0. */
void synthesise (const SweepParameters& parameters, float* out, int numSamples)
{
    const auto sampleRate = parameters.sampleRate;
    const auto f1 = parameters.startFrequency;
    const auto f2 = parameters.endFrequency;
    const auto seconds = parameters.sweepSeconds;
    const auto exponential = parameters.type == SweepParameters::SweepType::Exponential;

    // L and K of the exponential law; k of the linear one.
    const auto expL = seconds / std::log (f2 / f1);
    const auto expK = (f1 * twoPi) * expL;
    const auto linK = ((f2 - f1) / seconds) * 0.5;

    // Every phase comes straight from its index, so nothing drifts over long
    // sweeps. The arithmetic runs a block ahead of the calls to exp and sin,
    // so that its divisions overlap instead of each one stalling its sample.
    constexpr int blockSize = 256;
    double block[blockSize];

    for (int first = 0; first < numSamples; first += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - first);

        if (exponential)
        {
            for (int j = 0; j < n; ++j)
                block[j] = ((double) (first + j) / sampleRate) / expL;

            for (int j = 0; j < n; ++j)
                out[first + j] = (float) std::sin ((std::exp (block[j]) - 1.0) * expK);
        }
        else
        {
            for (int j = 0; j < n; ++j)
            {
                const auto t = (double) (first + j) / sampleRate;
                block[j] = ((linK * t) * t + t * f1) * twoPi;
            }

            for (int j = 0; j < n; ++j)
                out[first + j] = (float) std::sin (block[j]);
        }
    }
}

bool haveOppositeSigns (float a, float b) { return (a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f); }

/** The index of the last active sample: the sweep must end on a zero, and
    the zero goes where the signal last crosses it, on the sample nearer to it.
*/
int findCut (const float* s, int firstSample, int numSamples)
{
    const auto last = firstSample + numSamples - 1;

    for (int j = last; j > firstSample; --j)
    {
        if (s[j] == 0.0f)
            return j;

        // A zero at j - 1 is no crossing here; the next step takes it.
        if (haveOppositeSigns (s[j], s[j - 1]))
            return std::abs (s[j - 1]) >= std::abs (s[j]) ? j : j - 1;
    }

    return s[firstSample] == 0.0f ? firstSample : last;
}

void normalise (juce::AudioBuffer<float>& buffer, double levelDbfs)
{
    auto* s = buffer.getWritePointer (0);
    const auto numSamples = buffer.getNumSamples();
    const auto range = juce::FloatVectorOperations::findMinAndMax (s, numSamples);
    const auto peak = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));

    // An all-silent buffer stays silent rather than becoming NaN.
    if (peak > 0.0f)
    {
        const auto target = (float) std::pow (10.0, levelDbfs / 20.0);
        const auto gain = target / peak;

        if (std::isfinite (gain))
        {
            juce::FloatVectorOperations::multiply (s, gain, numSamples);
        }
        else
        {
            // The peak is so far below the target that a float gain overflows;
            // in double the peak still lands on the target, not on infinity.
            const auto wideGain = (double) target / (double) peak;

            for (int k = 0; k < numSamples; ++k)
                s[k] = (float) ((double) s[k] * wideGain);
        }
    }
}

/** The active sweep reversed in time under a decaying exponential envelope,
    whose decay follows the trimmed length.
*/
juce::AudioBuffer<float> makeInverse (const SweepParameters& parameters,
                                      const juce::AudioBuffer<float>& sweep,
                                      int firstSample,
                                      int numSamples)
{
    const auto lambda = std::log (parameters.endFrequency / parameters.startFrequency);
    const auto sampleRate = parameters.sampleRate;
    const auto d = (((double) numSamples / sampleRate) / lambda) * sampleRate;

    juce::AudioBuffer<float> inverse (1, numSamples);
    const auto* lastActive = sweep.getReadPointer (0, firstSample + numSamples - 1);
    auto* v = inverse.getWritePointer (0);

    // Reversal and envelope in one pass: the same float products as two.
    for (int i = 0; i < numSamples; ++i)
        v[i] = (float) std::exp (-(double) i / d) * lastActive[-i];

    return inverse;
}
}

//==============================================================================
SweepGenerator::Result SweepGenerator::generate (const SweepParameters& parameters)
{
    const auto sampleRate = parameters.sampleRate;
    const auto numSweep = juce::roundToInt (sampleRate * parameters.sweepSeconds);
    const auto numPre = juce::roundToInt (sampleRate * parameters.preSilenceSeconds);
    const auto numPost = juce::roundToInt (sampleRate * parameters.postSilenceSeconds);
    const auto numTotal = numPre + numSweep + numPost;

    // Only the silences need clearing: synthesis writes every sample between them.
    juce::AudioBuffer<float> sweep (1, numTotal);
    sweep.clear (0, 0, numPre);
    sweep.clear (0, numPre + numSweep, numPost);

    synthesise (parameters, sweep.getWritePointer (0, numPre), numSweep);

    // The trim judges the raw sine; the fade-out then ends exactly at the cut.
    const auto cut = findCut (sweep.getReadPointer (0), numPre, numSweep);
    sweep.clear (0, cut, numTotal - cut);
    const auto numActive = cut - numPre + 1;

    applyFades (parameters, sweep, numPre, numActive);
    normalise (sweep, parameters.levelDbfs);
    auto inverse = makeInverse (parameters, sweep, numPre, numActive);

    Result result;
    result.sweep = std::move (sweep);
    result.inverse = std::move (inverse);
    result.preSilenceSamples = numPre;
    result.activeSamples = numActive;
    result.postSilenceSamples = numPost + (numSweep - numActive);
    return result;
}

void SweepGenerator::applyFades (const SweepParameters& parameters,
                                 juce::AudioBuffer<float>& buffer,
                                 int startSample,
                                 int numSamples)
{
    if (numSamples <= 0)
        return;

    const auto numIn = juce::jmin (juce::roundToInt (parameters.sampleRate * parameters.fadeInSeconds), numSamples);
    const auto numOut = juce::jmin (juce::roundToInt (parameters.sampleRate * parameters.fadeOutSeconds), numSamples);
    const auto tukey = parameters.fadeShape == SweepParameters::FadeShape::Tukey;
    const auto pi = juce::MathConstants<float>::pi;
    auto* s = buffer.getWritePointer (0);

    // Gains in float throughout: a Tukey fade is half a cosine period, the
    // fade-out being the fade-in reversed and moved on by one sample.
    if (numIn >= 1)
    {
        auto* in = s + startSample;
        const auto n = (float) numIn;

        for (int i = 0; i < numIn; ++i)
        {
            const auto gain = tukey ? (1.0f - std::cos (((float) i * pi) / n)) * 0.5f
                                    : (float) i / n;
            in[i] = gain * in[i];
        }
    }

    if (numOut >= 1)
    {
        auto* out = s + startSample + numSamples - numOut;
        const auto n = (float) numOut;

        for (int i = 0; i < numOut; ++i)
        {
            const auto gain = tukey ? (std::cos (((float) i * pi) / n) + 1.0f) * 0.5f
                                    : 1.0f - (float) i / n;
            out[i] = gain * out[i];
        }
    }
}
