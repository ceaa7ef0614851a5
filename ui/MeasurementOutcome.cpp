#include "ui/MeasurementOutcome.h"

#include "engine/ImpulseResponseAnalysis.h"

#include <cmath>

namespace
{
/** More than any window is wide: each point holds the peak of its share. */
constexpr int maxEnvelopePoints = 4000;
constexpr int pointsPerOctave = 48;
constexpr double floorDb = -200.0;
}

void MeasurementOutcome::reduceLinear (const juce::AudioBuffer<float>& ir, int channel, double rate, Channel& into)
{
    const auto length = ir.getNumSamples();
    const auto points = juce::jmin (length, maxLinearPoints);
    const auto* samples = ir.getReadPointer (channel);
    into.linearMs.resize ((size_t) points);
    into.linearLevels.resize ((size_t) points);

    for (int i = 0; i < points; ++i)
    {
        const auto start = (int) ((juce::int64) length * i / points);
        const auto end = juce::jmax (start + 1, (int) ((juce::int64) length * (i + 1) / points));
        auto held = start;

        for (auto s = start + 1; s < end; ++s)
            if (std::abs (samples[s]) > std::abs (samples[held]))
                held = s;

        into.linearMs[(size_t) i] = 1000.0 * held / rate;
        into.linearLevels[(size_t) i] = samples[held];
    }
}

std::shared_ptr<const MeasurementOutcome> MeasurementOutcome::make (juce::String origin,
                                                                    Deconvolver::Result response,
                                                                    juce::AudioBuffer<float> recording,
                                                                    double sampleRate,
                                                                    const juce::File& sourceFile,
                                                                    const juce::AudioBuffer<float>* sweep,
                                                                    const juce::AudioBuffer<float>* inverse,
                                                                    const juce::String& timeZeroNote,
                                                                    const std::optional<MeasurementConditions>& conditions)
{
    auto made = std::make_shared<MeasurementOutcome>();
    made->conditions = conditions;
    made->sourceFile = sourceFile;
    made->timeZeroNote = timeZeroNote;
    made->origin = std::move (origin);
    made->sampleRate = sampleRate;
    made->recording = std::move (recording);

    const auto& ir = response.impulseResponse;
    const auto rate = response.sampleRate;
    const auto length = ir.getNumSamples();
    const auto envelopePoints = juce::jlimit (1, maxEnvelopePoints, length);

    // The band inside which the response is exact, and never past Nyquist.
    const auto low = juce::jmax (1.0, response.lowFrequency);
    const auto high = juce::jlimit (low * 2.0, rate / 2.0, response.highFrequency);

    const ImpulseResponseAnalysis::Smoothing smoothings[numSmoothings] = {
        ImpulseResponseAnalysis::Smoothing::none,
        ImpulseResponseAnalysis::Smoothing::twelfthOctave,
        ImpulseResponseAnalysis::Smoothing::thirdOctave
    };

    for (int channel = 0; channel < ir.getNumChannels(); ++channel)
    {
        Channel c;
        c.envelopeDb = ImpulseResponseAnalysis::envelopeDb (ir, channel, envelopePoints, (float) floorDb);
        c.envelopeStepMs = 1000.0 * length / envelopePoints / rate;
        reduceLinear (ir, channel, rate, c);

        const auto direct = ImpulseResponseAnalysis::directSound (ir, channel, rate);
        c.directSample = direct.index;
        c.directMs = direct.delayMs;
        c.peakDbfs = response.peakDbfs[(size_t) channel];

        for (int s = 0; s < numSmoothings; ++s)
        {
            const auto magnitude = ImpulseResponseAnalysis::magnitudeResponse (ir, channel, rate, smoothings[s], low, high, pointsPerOctave, floorDb);
            c.frequencies = magnitude.frequencies;
            c.magnitudeDb[(size_t) s].assign (magnitude.levelsDb.begin(), magnitude.levelsDb.end());
        }

        c.phase = PhaseResponse::compute (ir, channel, rate, c.directSample, low, high, pointsPerOctave);
        made->channels.push_back (std::move (c));
    }

    for (const auto bandwidth : { OctaveFilterBank::Bandwidth::octave, OctaveFilterBank::Bandwidth::third })
    {
        auto& analyses = made->roomAcoustics[bandwidth == OctaveFilterBank::Bandwidth::octave ? 0 : 1];

        for (int channel = 0; channel < ir.getNumChannels(); ++channel)
        {
            auto analysis = RoomAcoustics::analyse (ir.getReadPointer (channel), length, rate, bandwidth, response.lowFrequency, response.highFrequency);

            if (analysis.ok())
                analyses.push_back (std::move (*analysis));
        }
    }

    if (! response.exponential)
        made->noDistortionReason = "Distortion against frequency: only an exponential sweep separates the harmonics.";
    else if (sweep == nullptr || inverse == nullptr)
        made->noDistortionReason = "Distortion against frequency needs the sweep the recording was made with.";
    else if (auto curves = DistortionAnalysis::analyse (made->recording, sampleRate, *sweep, *inverse, rate); curves.ok())
        made->distortion = std::move (*curves);
    else
        made->noDistortionReason = curves.failure().message;

    made->response = std::move (response);
    return made;
}
