/*
 * Finds the largest peak of a reference channel and copies the other channels from a given sample
 * on; findImpulse's result can serve as moveTimeZero's timeZero.
 */
#include "engine/ReferenceTiming.h"

#include <cmath>

int ReferenceTiming::findImpulse (const juce::AudioBuffer<float>& responses, int referenceChannel)
{
    jassert (referenceChannel >= 0 && referenceChannel < responses.getNumChannels());
    const auto* samples = responses.getReadPointer (referenceChannel);
    int best = 0;

    // The strict comparison keeps the earliest of equal peaks; without samples the result is 0.
    for (int i = 1; i < responses.getNumSamples(); ++i)
        if (std::abs (samples[i]) > std::abs (samples[best]))
            best = i;

    return best;
}

juce::AudioBuffer<float> ReferenceTiming::moveTimeZero (const juce::AudioBuffer<float>& responses,
                                                        int referenceChannel,
                                                        int timeZero,
                                                        int numSamples)
{
    // A negative referenceChannel drops no channel.
    const auto channels = responses.getNumChannels() - (referenceChannel >= 0 ? 1 : 0);
    juce::AudioBuffer<float> moved (juce::jmax (0, channels), juce::jmax (0, numSamples));
    moved.clear();

    // With 1000 samples, timeZero 300 and numSamples 800, 700 are copied and the last 100 stay
    // zero.
    const auto available = juce::jlimit (0, moved.getNumSamples(), responses.getNumSamples() - timeZero);
    int target = 0;

    for (int channel = 0; channel < responses.getNumChannels(); ++channel)
    {
        if (channel == referenceChannel)
            continue;

        if (available > 0)
            moved.copyFrom (target, 0, responses, channel, timeZero, available);

        ++target;
    }

    return moved;
}
