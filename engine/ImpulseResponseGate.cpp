/*
 * Computes a window's gain sample by sample and multiplies one channel by it, with gainAt() as the
 * single definition of the shapes that apply() uses.
 */
#include "engine/ImpulseResponseGate.h"

#include <cmath>

namespace
{
/** A raised cosine from 0 at position 0 to 1 at position length. */
double rising (double position, double length)
{
    // A taper of no length counts as fully risen, which avoids dividing by zero when the pivot is
    // on the first or last sample.
    return length <= 0.0 ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * juce::jlimit (0.0, 1.0, position / length));
}
}

double ImpulseResponseGate::gainAt (int sample) const
{
    if (sample < start || sample >= end)
        return 0.0;

    const auto position = (double) (sample - start);
    const auto length = (double) (end - start);

    switch (shape)
    {
        case Shape::rectangular:
            return 1.0;

        case Shape::hannHalves:
        {
            // A pivot outside the gate is pulled to its nearest sample.
            const auto centre = (double) (juce::jlimit (start, end - 1, pivot) - start);
            return position <= centre ? rising (position, centre) : rising (length - 1.0 - position, length - 1.0 - centre);
        }

        case Shape::tukey:
        {
            // With 101 samples the tapers are 25 long, and positions 25 to 75 have gain 1.
            const auto taper = 0.25 * (length - 1.0);
            return juce::jmin (rising (position, taper), rising (length - 1.0 - position, taper));
        }
    }

    return 1.0;
}

juce::AudioBuffer<float> ImpulseResponseGate::apply (const juce::AudioBuffer<float>& ir, int channel) const
{
    const auto numSamples = ir.getNumSamples();
    juce::AudioBuffer<float> gated (1, numSamples);
    gated.clear();

    const auto* in = ir.getReadPointer (channel);
    auto* out = gated.getWritePointer (0);

    // The gate may reach past either end of the IR; samples outside it keep the zero from clear().
    for (auto i = juce::jmax (0, start); i < juce::jmin (end, numSamples); ++i)
        out[i] = (float) (gainAt (i) * in[i]);

    return gated;
}
