#pragma once

#include "engine/SweepGenerator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>

/** Signals for the measurement's engine tests: a short sweep, and what a
    device would record of it.
*/
namespace MeasurementTestSupport
{
inline SweepGenerator::Result shortSweep (double sweepSeconds = 1.0, double postSeconds = 0.5)
{
    SweepParameters p;
    p.sweepSeconds = sweepSeconds;
    p.preSilenceSeconds = 0.0;
    p.postSilenceSeconds = postSeconds;
    return SweepGenerator::generate (p);
}

/** played, delayed by `delay` samples and scaled, numSamples long. */
inline void addDelayed (juce::AudioBuffer<float>& into, int channel, const juce::AudioBuffer<float>& played, int delay, float gain)
{
    const auto count = juce::jmin (played.getNumSamples(), into.getNumSamples() - delay);

    if (count > 0)
        into.addFrom (channel, delay, played, 0, 0, count, gain);
}

/** White noise of the given RMS added to one channel. */
inline void addNoise (juce::AudioBuffer<float>& into, int channel, float rms, unsigned int seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> normal (0.0f, rms);

    for (int i = 0; i < into.getNumSamples(); ++i)
        into.addSample (channel, i, normal (generator));
}

/** The sweep played `repeats` times back to back. */
inline juce::AudioBuffer<float> repeated (const juce::AudioBuffer<float>& sweep, int repeats)
{
    juce::AudioBuffer<float> played (1, sweep.getNumSamples() * repeats);

    for (int k = 0; k < repeats; ++k)
        played.copyFrom (0, k * sweep.getNumSamples(), sweep, 0, 0, sweep.getNumSamples());

    return played;
}

/** From sample `at` on, the stream plays `shift` samples late (a repeated
    block) or early (a dropped one, shift below 0), as a device glitch does to
    every channel.
*/
inline juce::AudioBuffer<float> withGlitch (const juce::AudioBuffer<float>& played, int at, int shift)
{
    juce::AudioBuffer<float> out (1, played.getNumSamples() + juce::jmax (0, shift));
    out.clear();
    out.copyFrom (0, 0, played, 0, 0, at);

    for (int i = at; i < out.getNumSamples(); ++i)
    {
        const auto source = i - shift;

        if (source >= 0 && source < played.getNumSamples())
            out.setSample (0, i, played.getSample (0, source));
    }

    return out;
}
} // namespace MeasurementTestSupport
