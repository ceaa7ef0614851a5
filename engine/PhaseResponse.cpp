#include "engine/PhaseResponse.h"

#include "engine/FftwTransform.h"

#include <cmath>

PhaseResponse PhaseResponse::compute (const juce::AudioBuffer<float>& ir,
                                      int channel,
                                      double sampleRate,
                                      double delaySamples,
                                      double lowHz,
                                      double highHz,
                                      int pointsPerOctave)
{
    PhaseResponse response;
    const auto numSamples = ir.getNumSamples();
    highHz = juce::jmin (highHz, 0.5 * sampleRate);

    if (numSamples < 1 || ! (sampleRate > 0.0) || ! (lowHz > 0.0) || ! (highHz >= lowHz) || pointsPerOctave < 1)
        return response;

    // Padded to at least 1/8 Hz a bin as the magnitude is, and to four times
    // the IR, so that the phase turns by well under half a turn a bin.
    FftwTransform transform (FftwTransform::goodSize (juce::jmax ((juce::int64) numSamples * 4, (juce::int64) (8.0 * sampleRate))));
    auto block = transform.allocate();
    const auto size = transform.getSize();
    std::fill (block.get(), block.get() + size + 2, 0.0f);
    std::copy (ir.getReadPointer (channel), ir.getReadPointer (channel) + numSamples, block.get());
    transform.toSpectrum (block.get());

    const auto numBins = transform.getNumBins();
    const auto radiansPerBin = juce::MathConstants<double>::twoPi / size;
    const auto twoPi = juce::MathConstants<double>::twoPi;
    const auto binHz = sampleRate / size;
    const auto numPoints = (int) std::floor (std::log2 (highHz / lowHz) * pointsPerOctave) + 1;
    const auto phaseAt = [&block] (int k)
    { return std::atan2 ((double) block[2 * (size_t) k + 1], (double) block[2 * (size_t) k]); };

    // Unwrapped bin by bin with the delay taken out, each step brought within
    // half a turn of zero (which holds when the IR is a quarter of the size),
    // keeping only the last three bins: the grid points ask for no more, and a
    // long IR's spectrum is not copied.
    auto previous = phaseAt (0);
    double unwrapped[3] = { previous, previous, previous };
    int reached = 0;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto f = lowHz * std::pow (2.0, (double) i / pointsPerOctave);
        const auto k = juce::jlimit (1, numBins - 2, (int) std::lround (f / binHz));

        for (; reached < k + 1; ++reached)
        {
            const auto phase = phaseAt (reached + 1);
            auto step = phase - previous + delaySamples * radiansPerBin;
            step -= twoPi * std::round (step / twoPi);
            previous = phase;
            unwrapped[0] = unwrapped[1];
            unwrapped[1] = unwrapped[2];
            unwrapped[2] += step;
        }

        // unwrapped holds bins k - 1, k and k + 1.
        const auto u = unwrapped[1];
        const auto wrapped = u - twoPi * std::ceil (u / twoPi - 0.5);

        // The slope over the two neighbours, the removed delay put back.
        const auto slope = (unwrapped[2] - unwrapped[0]) / (2.0 * radiansPerBin);
        const auto delay = delaySamples - slope;

        response.frequencies.push_back (f);
        response.wrappedDegrees.push_back ((float) juce::radiansToDegrees (wrapped));
        response.unwrappedDegrees.push_back ((float) juce::radiansToDegrees (u));
        response.groupDelayMs.push_back ((float) (1000.0 * delay / sampleRate));
    }

    return response;
}
