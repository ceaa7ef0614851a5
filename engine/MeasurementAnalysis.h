#pragma once

#include "engine/Deconvolver.h"
#include "engine/Failure.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

#include <optional>

//==============================================================================
/** From what a measurement recorded to its impulse responses and its
    verdict: the repeats averaged, the deconvolution, time zero moved to a
    loopback reference when there is one, and the checks for dropped or
    repeated audio. What the window and the command-line tool both do once
    the device has stopped.

    A pure function: any thread (the deconvolution's threads end with it).
*/
struct MeasurementAnalysis
{
    struct Input
    {
        /** Every recorded channel; the reference's, when there is one, among them. */
        const juce::AudioBuffer<float>* recording = nullptr;
        double sampleRate = 0.0;

        /** The sweep as played once, and its inverse. */
        const juce::AudioBuffer<float>* sweep = nullptr;
        const juce::AudioBuffer<float>* inverse = nullptr;

        /** How many times the sweep was played back to back. */
        int repeats = 1;

        /** The recording's reference channel, -1 for none. */
        int referenceChannel = -1;

        /** What the device layer counted during the recording (xruns, breaks
            in the stream's clock).
        */
        int deviceDropouts = 0;

        /** Asked between the deconvolution's stages; true gives up. */
        std::function<bool()> isCancelled;
    };

    struct Result
    {
        /** One impulse response per measured channel (the reference's left
            out), sample 0 at the reference's impulse when there is one, else
            at the sweep's first sample played; its warnings include every
            one below.
        */
        Deconvolver::Result response;

        bool referenceUsed = false;

        /** The device's round trip as the reference heard it, in samples. */
        int referenceDelay = 0;

        int repeats = 1;
        juce::Array<int> repeatsLeftOut;

        /** What the device reported plus what the checks found. */
        int dropouts = 0;

        /** Where a break was found, seconds from the recording's start. */
        std::optional<double> dropoutSeconds;

        /** The measurement should be repeated: a dropout was reported or found. */
        bool flagged() const noexcept { return dropouts > 0; }
    };

    static Outcome<Result> analyse (const Input& input);

    /** The sweep's trailing silence as the deconvolution reads it from the
        sweep and its inverse: the default length of an impulse response.
    */
    static int postSilence (const juce::AudioBuffer<float>& sweep, int inverseLength);
};
