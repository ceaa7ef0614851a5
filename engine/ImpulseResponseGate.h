#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** A time window laid over an IR, so that the response of what arrives inside
    it (the loudspeaker before the room's first reflection) can be had alone.
    Pure computations; any thread.
*/
struct ImpulseResponseGate
{
    enum class Shape
    {
        /** 1 inside, 0 outside. */
        rectangular,

        /** A half Hann window rising from the start to the pivot (the direct
            sound) and another falling from the pivot to the end.
        */
        hannHalves,

        /** Flat in the middle half, cosine tapers over a quarter at each end. */
        tukey
    };

    /** Where the gate opens and closes, in samples, and its shape. */
    int start = 0;
    int end = 0;
    int pivot = 0;
    Shape shape = Shape::rectangular;

    /** The window's gain at a sample: 0 outside [start, end). */
    double gainAt (int sample) const;

    /** One channel of the IR with the gate applied, as long as the IR. */
    juce::AudioBuffer<float> apply (const juce::AudioBuffer<float>& ir, int channel) const;
};
