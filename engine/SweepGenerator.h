#pragma once

#include "engine/Failure.h"
#include "engine/SweepParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>

//==============================================================================
/** Turns sweep settings into the sweep signal and its inverse filter.

    A pure computation: no state survives a call, and generate() may run on any
    thread on its own copy of the parameters. It spreads its per-sample work
    over the cores on threads that end before it returns; the samples are the
    same, bit for bit, however many threads compute them.
*/
struct SweepGenerator
{
    /** One generated sweep and its inverse filter. */
    struct Result
    {
        /** One channel: leading silence, the active sweep, trailing silence. */
        juce::AudioBuffer<float> sweep;

        /** One channel, activeSamples long: the active sweep reversed in time;
            for an exponential sweep also under a decaying exponential envelope.
        */
        juce::AudioBuffer<float> inverse;

        int preSilenceSamples = 0;
        int activeSamples = 0;
        int postSilenceSamples = 0;

        /** The sample rate of both buffers, in Hz. */
        double sampleRate = 0.0;

        /** The sweep samples the zero-cross trim removed from the nominal sweep
            (they belong to postSilenceSamples now).
        */
        int trimmedSamples = 0;

        /** Why the sweep could not be made or must not be used: notEnoughMemory
            when the buffers could not be had (they are empty then and the counts
            0), cancelled when it was given up, badInput when the settings made a
            silent sweep (everything is filled in as computed then).
        */
        std::optional<Failure> failure;

        bool ok() const noexcept { return ! failure.has_value(); }
    };

    /** Generates the sweep and its inverse on all the cores this process may
        use. The parameters must be valid (SweepParameters::isValid); nothing
        is checked here.
    */
    static Result generate (const SweepParameters& parameters);

    /** The same, on at most numThreads threads (the caller's included); 1 runs
        everything on the calling thread. The samples do not depend on it.
    */
    static Result generate (const SweepParameters& parameters, int numThreads);

    /** The same, given up with a Failure::Kind::cancelled result once
        cancelled() is true; asked between stages and while synthesising, from
        any of the threads, so that giving up the largest sweep takes a
        fraction of its time.
    */
    static Result generate (const SweepParameters& parameters, int numThreads, const std::function<bool()>& cancelled);

    /** Fades channel 0 of the buffer in and out over the given region, in place. */
    static void applyFades (const SweepParameters& parameters,
                            juce::AudioBuffer<float>& buffer,
                            int startSample,
                            int numSamples);
};
