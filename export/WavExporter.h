#pragma once

#include "engine/SweepParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** Writes a sweep and its inverse filter as two mono WAV files under free names.

    Stateless; every operation may run on any thread.
*/
struct WavExporter
{
    /** Outcome of one export. */
    struct Result
    {
        bool success = false;
        juce::File sweepFile;
        juce::File inverseFile;
        juce::String errorMessage;
    };

    /** Writes the sweep first and then the inverse; see Result for the outcome. */
    static Result exportFiles (const SweepParameters& parameters,
                               const juce::AudioBuffer<float>& sweep,
                               const juce::AudioBuffer<float>& inverse);

    /** The target file for one signal: the output name, the suffix and ".wav"
        in the output folder, numbered when that name is taken.
    */
    static juce::File makeOutputFile (const SweepParameters& parameters, const juce::String& suffix);

    /** Writes one buffer as one WAV file; true only when the whole file was written. */
    static bool writeWavFile (const juce::File& target,
                              const juce::AudioBuffer<float>& buffer,
                              double sampleRate,
                              SweepParameters::BitDepth bitDepth);
};
