/*
 * Turns one channel of an impulse response into figures ready to draw: a log-spaced magnitude
 * curve, an envelope relative to the peak, and the position and delay of the first strong sample.
 * The three functions share no state and do not call one another; each reads the buffer and
 * returns a new result. An empty buffer gives an empty or default result, not an error. The
 * channel index goes straight to the buffer, so the caller must pass one that exists.
 */
#include "engine/ImpulseResponseAnalysis.h"

#include "engine/FftwTransform.h"

#include <cmath>

ImpulseResponseAnalysis::MagnitudeResponse ImpulseResponseAnalysis::magnitudeResponse (const juce::AudioBuffer<float>& ir,
                                                                                       int channel,
                                                                                       double sampleRate,
                                                                                       Smoothing smoothing,
                                                                                       double lowHz,
                                                                                       double highHz,
                                                                                       int pointsPerOctave,
                                                                                       double minimumDb)
{
    MagnitudeResponse response;
    const auto numSamples = ir.getNumSamples();
    const auto nyquist = 0.5 * sampleRate;
    // The default highHz of 1e9 relies on this cap: at 48000 Hz it becomes 24000.
    highHz = juce::jmin (highHz, nyquist);

    // The negated comparisons also refuse a NaN in lowHz or highHz, which a plain "less than" test
    // would let through.
    if (numSamples < 1 || ! (lowHz > 0.0) || ! (highHz >= lowHz) || pointsPerOctave < 1)
        return response;

    // At least 1/8 Hz per bin, so the lowest octaves have bins to average.
    FftwTransform transform (FftwTransform::goodSize (juce::jmax ((juce::int64) numSamples, (juce::int64) (8.0 * sampleRate))));
    auto block = transform.allocate();
    const auto size = transform.getSize();
    // Clearing the whole block first zero-pads the IR; the two floats beyond size give the
    // in-place spectrum room for its last re, im pair.
    std::fill (block.get(), block.get() + size + 2, 0.0f);
    std::copy (ir.getReadPointer (channel), ir.getReadPointer (channel) + numSamples, block.get());
    transform.toSpectrum (block.get());

    // Running sums of power make every band average one subtraction.
    const auto numBins = transform.getNumBins();
    // Entry k holds the power of the bins below k, hence one entry more than there are bins: bins
    // a to b sum to cumulative[b + 1] - cumulative[a].
    std::vector<double> cumulative ((size_t) numBins + 1, 0.0);

    for (int k = 0; k < numBins; ++k)
    {
        const auto re = (double) block[2 * (size_t) k], im = (double) block[2 * (size_t) k + 1];
        cumulative[(size_t) k + 1] = cumulative[(size_t) k] + re * re + im * im;
    }

    const auto binHz = sampleRate / size;
    // A ratio applied both ways from the centre: 2^(1/6) down and up spans a third of an octave.
    // 1.0 makes both edges the same bin.
    const auto halfWidth = smoothing == Smoothing::thirdOctave     ? std::pow (2.0, 1.0 / 6.0)
                           : smoothing == Smoothing::twelfthOctave ? std::pow (2.0, 1.0 / 24.0)
                                                                   : 1.0;
    // Both ends count: 20 to 80 Hz at 3 points per octave gives 2 * 3 + 1 = 7 points.
    const auto numPoints = (int) std::floor (std::log2 (highHz / lowHz) * pointsPerOctave) + 1;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto f = lowHz * std::pow (2.0, (double) i / pointsPerOctave);
        // With 1 Hz bins, a third octave at 1000 Hz takes bins 891 to 1122. Limiting last to no
        // less than first keeps the divisor below at 1 or more.
        const auto first = juce::jlimit (0, numBins - 1, (int) std::lround (f / halfWidth / binHz));
        const auto last = juce::jlimit (first, numBins - 1, (int) std::lround (f * halfWidth / binHz));
        const auto power = (cumulative[(size_t) last + 1] - cumulative[(size_t) first]) / (last - first + 1);
        response.frequencies.push_back (f);
        response.levelsDb.push_back (power > 0.0 ? juce::jmax (minimumDb, 10.0 * std::log10 (power)) : minimumDb);
    }

    return response;
}

std::vector<float> ImpulseResponseAnalysis::envelopeDb (const juce::AudioBuffer<float>& ir, int channel, int numPoints, float minimumDb)
{
    const auto numSamples = ir.getNumSamples();

    if (numSamples < 1 || numPoints < 1)
        return {};

    const auto peak = ir.getMagnitude (channel, 0, numSamples);
    std::vector<float> envelope ((size_t) numPoints, minimumDb);

    // A silent channel has no peak to divide by.
    if (peak <= 0.0f)
        return envelope;

    for (int i = 0; i < numPoints; ++i)
    {
        // The product is taken in 64 bits, since samples times points can overflow an int. 10
        // samples in 4 points start at 0, 2, 5 and 7.
        const auto start = (int) ((juce::int64) numSamples * i / numPoints);
        // With more points than samples a share can be empty, so it is widened to one sample and
        // neighbouring points repeat it.
        const auto end = juce::jmax (start + 1, (int) ((juce::int64) numSamples * (i + 1) / numPoints));
        const auto held = ir.getMagnitude (channel, start, juce::jmin (end, numSamples) - start);
        envelope[(size_t) i] = held > 0.0f ? juce::jmax (minimumDb, 20.0f * std::log10 (held / peak)) : minimumDb;
    }

    return envelope;
}

ImpulseResponseAnalysis::DirectSound ImpulseResponseAnalysis::directSound (const juce::AudioBuffer<float>& ir,
                                                                           int channel,
                                                                           double sampleRate,
                                                                           double withinDb)
{
    DirectSound direct;
    const auto numSamples = ir.getNumSamples();

    if (numSamples < 1)
        return direct;

    const auto* s = ir.getReadPointer (channel);
    const auto peak = ir.getMagnitude (channel, 0, numSamples);
    // 6 dB gives about 0.501 of the peak.
    const auto threshold = peak * (float) std::pow (10.0, -withinDb / 20.0);

    // Stops at the last sample at the latest. In a silent channel the threshold is 0, so index
    // stays 0.
    while (direct.index < numSamples - 1 && std::abs (s[direct.index]) < threshold)
        ++direct.index;

    direct.delayMs = sampleRate > 0.0 ? 1000.0 * direct.index / sampleRate : 0.0;
    return direct;
}
