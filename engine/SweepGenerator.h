#pragma once

#include "engine/SweepParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** Turns sweep settings into the sweep signal and its inverse filter.

    A pure computation: no state survives a call, and generate() may run on any
    thread on its own copy of the parameters.
*/
struct SweepGenerator
{
    /** One generated sweep and its inverse filter. */
    struct Result
    {
        /** One channel: leading silence, the active sweep, trailing silence. */
        juce::AudioBuffer<float> sweep;

        /** One channel, activeSamples long: the time-reversed sweep under a
            decaying exponential envelope.
        */
        juce::AudioBuffer<float> inverse;

        int preSilenceSamples = 0;
        int activeSamples = 0;
        int postSilenceSamples = 0;
    };

    /** Generates the sweep and its inverse. The parameters must be valid
        (SweepParameters::isValid); nothing is checked here.
    */
    static Result generate (const SweepParameters& parameters);

    /** Fades channel 0 of the buffer in and out over the given region, in place. */
    static void applyFades (const SweepParameters& parameters,
                            juce::AudioBuffer<float>& buffer,
                            int startSample,
                            int numSamples);
};
