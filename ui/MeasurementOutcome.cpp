#include "ui/MeasurementOutcome.h"

#include "engine/ImpulseResponseAnalysis.h"

namespace
{
/** More than any window is wide: each point holds the peak of its share. */
constexpr int maxEnvelopePoints = 4000;
constexpr int pointsPerOctave = 48;
constexpr double floorDb = -200.0;
}

std::shared_ptr<const MeasurementOutcome> MeasurementOutcome::make (juce::String origin,
                                                                    Deconvolver::Result response,
                                                                    juce::AudioBuffer<float> recording,
                                                                    double sampleRate,
                                                                    const juce::File& sourceFile,
                                                                    const juce::AudioBuffer<float>* sweep,
                                                                    const juce::AudioBuffer<float>* inverse,
                                                                    const juce::String& timeZeroNote,
                                                                    const std::optional<MeasurementConditions>& conditions,
                                                                    const std::optional<SweepSettings>& sweepSettings)
{
    auto made = analyse (std::move (origin), std::move (response), std::move (recording), sampleRate, sweep, inverse);
    made->conditions = conditions;
    made->sweepSettings = sweepSettings;
    made->sourceFile = sourceFile;
    made->timeZeroNote = timeZeroNote;
    return made;
}

std::shared_ptr<const MeasurementOutcome> MeasurementOutcome::reopen (juce::String origin,
                                                                      Deconvolver::Result response,
                                                                      juce::AudioBuffer<float> recording,
                                                                      double sampleRate,
                                                                      const std::optional<MeasurementConditions>& conditions,
                                                                      const std::optional<SweepSettings>& sweepSettings,
                                                                      std::vector<DistortionAnalysis::Channel> savedDistortion)
{
    auto made = analyse (std::move (origin), std::move (response), std::move (recording), sampleRate, nullptr, nullptr);
    made->conditions = conditions;
    made->sweepSettings = sweepSettings;

    if (! savedDistortion.empty())
    {
        made->distortion = std::move (savedDistortion);
        made->noDistortionReason.clear();
    }
    else if (made->response.exponential)
    {
        made->noDistortionReason = "Distortion against frequency: the saved measurement holds no curves.";
    }

    return made;
}

std::shared_ptr<MeasurementOutcome> MeasurementOutcome::analyse (juce::String origin,
                                                                 Deconvolver::Result response,
                                                                 juce::AudioBuffer<float> recording,
                                                                 double sampleRate,
                                                                 const juce::AudioBuffer<float>* sweep,
                                                                 const juce::AudioBuffer<float>* inverse)
{
    auto made = std::make_shared<MeasurementOutcome>();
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
