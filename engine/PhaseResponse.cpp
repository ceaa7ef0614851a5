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
    std::vector<double> phase ((size_t) numBins), unwrapped ((size_t) numBins);

    for (int k = 0; k < numBins; ++k)
        phase[(size_t) k] = std::atan2 ((double) block[2 * (size_t) k + 1], (double) block[2 * (size_t) k]);

    // Unwrapped with the delay taken out: each bin's step is brought within
    // half a turn of zero, which holds when the IR is a quarter of the size.
    unwrapped[0] = phase[0];

    for (int k = 1; k < numBins; ++k)
    {
        auto step = phase[(size_t) k] - phase[(size_t) k - 1] + delaySamples * radiansPerBin;
        step -= juce::MathConstants<double>::twoPi * std::round (step / juce::MathConstants<double>::twoPi);
        unwrapped[(size_t) k] = unwrapped[(size_t) k - 1] + step;
    }

    const auto binHz = sampleRate / size;
    const auto numPoints = (int) std::floor (std::log2 (highHz / lowHz) * pointsPerOctave) + 1;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto f = lowHz * std::pow (2.0, (double) i / pointsPerOctave);
        const auto k = juce::jlimit (1, numBins - 2, (int) std::lround (f / binHz));
        const auto u = unwrapped[(size_t) k];
        const auto wrapped = u - juce::MathConstants<double>::twoPi * std::ceil (u / juce::MathConstants<double>::twoPi - 0.5);

        // The slope over the two neighbours, the removed delay put back.
        const auto slope = (unwrapped[(size_t) k + 1] - unwrapped[(size_t) k - 1]) / (2.0 * radiansPerBin);
        const auto delay = delaySamples - slope;

        response.frequencies.push_back (f);
        response.wrappedDegrees.push_back ((float) juce::radiansToDegrees (wrapped));
        response.unwrappedDegrees.push_back ((float) juce::radiansToDegrees (u));
        response.groupDelayMs.push_back ((float) (1000.0 * delay / sampleRate));
    }

    return response;
}
