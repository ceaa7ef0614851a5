#include "ui/MeasurementOutcome.h"

#include <cmath>

std::shared_ptr<const MeasurementOutcome> MeasurementOutcome::make (juce::String origin,
                                                                    Deconvolver::Result response,
                                                                    juce::AudioBuffer<float> recording,
                                                                    double sampleRate)
{
    auto made = std::make_shared<MeasurementOutcome>();
    made->origin = std::move (origin);
    made->sampleRate = sampleRate;
    made->recording = std::move (recording);

    const auto& ir = response.impulseResponse;
    const auto rate = response.sampleRate > 0.0 ? response.sampleRate : sampleRate;

    // The envelope as the peak of each 0.5 ms step: the direct sound of a
    // wire is one sample wide and must not vanish between steps.
    const auto step = juce::jmax (1, juce::roundToInt (rate * 0.0005));

    for (int channel = 0; channel < ir.getNumChannels(); ++channel)
    {
        Channel c;
        const auto* samples = ir.getReadPointer (channel);
        const auto length = ir.getNumSamples();
        const auto peakIndex = channel < (int) response.peakSample.size() ? response.peakSample[(size_t) channel] : 0;
        const auto peak = length > 0 ? std::abs (samples[juce::jlimit (0, length - 1, peakIndex)]) : 0.0f;

        c.envelopeStepMs = 1000.0 * step / rate;

        for (int start = 0; start < length; start += step)
        {
            auto blockPeak = 0.0f;

            for (int i = start; i < juce::jmin (length, start + step); ++i)
                blockPeak = juce::jmax (blockPeak, std::abs (samples[i]));

            c.envelopeDb.push_back (blockPeak > 0.0f && peak > 0.0f ? 20.0f * std::log10 (blockPeak / peak) : -200.0f);
        }

        c.directSample = peakIndex;
        c.directMs = 1000.0 * peakIndex / rate;
        c.peakDbfs = channel < (int) response.peakDbfs.size() ? response.peakDbfs[(size_t) channel] : 0.0;
        made->channels.push_back (std::move (c));
    }

    made->response = std::move (response);
    return made;
}
