#include "engine/MeasurementAnalysis.h"

#include "engine/DropoutDetector.h"
#include "engine/MeasurementText.h"
#include "engine/ReferenceTiming.h"
#include "engine/RepeatAverager.h"

#include <cmath>

namespace
{
/** The sweep played `repeats` times back to back, as the device played it. */
juce::AudioBuffer<float> repeated (const juce::AudioBuffer<float>& sweep, int repeats)
{
    juce::AudioBuffer<float> played (1, sweep.getNumSamples() * repeats);

    for (int k = 0; k < repeats; ++k)
        played.copyFrom (0, k * sweep.getNumSamples(), sweep, 0, 0, sweep.getNumSamples());

    return played;
}

template <typename Value>
void eraseAt (std::vector<Value>& values, int index)
{
    if (index >= 0 && index < (int) values.size())
        values.erase (values.begin() + index);
}
}

int MeasurementAnalysis::postSilence (const juce::AudioBuffer<float>& sweep, int inverseLength)
{
    // As the deconvolver reads it: the active sweep is the inverse's length,
    // and may begin (at its phase 0) and end (on its zero crossing) on an
    // exact zero beside its silences.
    const auto* samples = sweep.getReadPointer (0);
    const auto total = sweep.getNumSamples();
    auto first = 0;
    auto last = total - 1;

    while (first < total && samples[first] == 0.0f)
        ++first;

    while (last > first && samples[last] == 0.0f)
        --last;

    const auto spare = inverseLength - (last - first + 1);
    const auto pre = juce::jmax (0, first - juce::jlimit (0, 1, spare));
    return juce::jmax (0, total - pre - inverseLength);
}

Outcome<MeasurementAnalysis::Result> MeasurementAnalysis::analyse (const Input& input)
{
    jassert (input.recording != nullptr && input.sweep != nullptr && input.inverse != nullptr);
    const auto& sweep = *input.sweep;
    const auto reference = input.referenceChannel;
    const auto period = sweep.getNumSamples();

    Result result;
    result.repeats = juce::jmax (1, input.repeats);
    result.referenceUsed = reference >= 0;

    auto averaged = RepeatAverager::average (*input.recording, period, result.repeats, reference);
    result.repeatsLeftOut = averaged.leftOut;
    const auto& recording = averaged.average;

    // With a reference, time zero moves by the round trip: ask for that much
    // more response than the sweep's silence leaves room for, as far as the
    // recording holds it, short of the quiet the deconvolver measures the
    // noise in: without it nothing outside the band is held back, the peak
    // rises with what lies there and the noise floor read against it moves.
    // Not with repeats: past one period the average holds only the last
    // repeat's noise, so the response's last round trip stays silent.
    const auto trailing = postSilence (sweep, input.inverse->getNumSamples());
    Deconvolver::Settings settings;
    settings.isCancelled = input.isCancelled;

    if (result.referenceUsed && result.repeats == 1)
    {
        const auto holds = recording.getNumSamples() - (period - trailing) - 4 - Deconvolver::minQuietSamples;

        if (holds > 0)
            settings.irSeconds = holds / input.sampleRate;
    }

    auto response = Deconvolver::deconvolve (recording, input.sampleRate, sweep, *input.inverse, input.sampleRate, settings);

    if (response.failure)
        return *response.failure;

    juce::StringArray warnings;

    if (input.deviceDropouts > 0)
        warnings.add (MeasurementText::dropoutsReported (input.deviceDropouts));

    result.dropouts = input.deviceDropouts;

    if (result.referenceUsed)
    {
        const auto impulse = ReferenceTiming::findImpulse (response.impulseResponse, reference);
        result.referenceDelay = impulse;

        // The whole recording against all that was played: a break anywhere in any repeat.
        const auto played = repeated (sweep, result.repeats);
        const auto found = DropoutDetector::findBreakInReference (played.getReadPointer (0),
                                                                  played.getNumSamples(),
                                                                  input.recording->getReadPointer (reference),
                                                                  input.recording->getNumSamples(),
                                                                  response.impulseResponse.getReadPointer (reference),
                                                                  response.impulseResponse.getNumSamples(),
                                                                  impulse,
                                                                  input.sampleRate);

        if (found.has_value())
        {
            result.dropoutSeconds = found;
            ++result.dropouts;
            warnings.add (MeasurementText::dropoutNear (*found));
        }

        const auto length = trailing > 0 ? trailing : response.impulseResponse.getNumSamples() - impulse;
        response.impulseResponse = ReferenceTiming::moveTimeZero (response.impulseResponse, reference, impulse, length);
        eraseAt (response.peakSample, reference);
        eraseAt (response.peakDbfs, reference);
        eraseAt (response.tailDb, reference);

        for (auto& harmonic : response.harmonics)
            eraseAt (harmonic.levelDb, reference);

        for (int channel = 0; channel < response.impulseResponse.getNumChannels(); ++channel)
        {
            const auto* samples = response.impulseResponse.getReadPointer (channel);
            int best = 0;

            for (int i = 1; i < response.impulseResponse.getNumSamples(); ++i)
                if (std::abs (samples[i]) > std::abs (samples[best]))
                    best = i;

            response.peakSample[(size_t) channel] = best;
        }
    }
    else
    {
        for (int channel = 0; channel < response.impulseResponse.getNumChannels(); ++channel)
        {
            const auto* samples = response.impulseResponse.getReadPointer (channel);
            const auto length = response.impulseResponse.getNumSamples();
            const auto peak = std::abs (samples[response.peakSample[(size_t) channel]]);
            auto onset = 0;

            // The response starts where it first comes within 20 dB of its peak.
            while (onset < length && std::abs (samples[onset]) < 0.1f * peak)
                ++onset;

            if (DropoutDetector::hasEnergyBeforeOnset (samples, length, onset, input.sampleRate))
            {
                ++result.dropouts;
                warnings.add (MeasurementText::energyBeforeOnset (channel + 1));
            }
        }
    }

    for (const auto repeat : result.repeatsLeftOut)
        warnings.add (MeasurementText::repeatLeftOut (repeat + 1));

    response.warnings.addArray (warnings);
    result.response = std::move (response);
    return result;
}
