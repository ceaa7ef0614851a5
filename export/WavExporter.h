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

    /** Outcome of writing one signal on its own. */
    struct SignalResult
    {
        bool success = false;
        juce::File file;
        juce::String errorMessage;
    };

    /** Writes one buffer (any number of channels) as name + suffix + ".wav" in
        the folder (the desktop when empty), under the same free-name rules as
        exportFiles: never over an existing file. On failure the message is
        "Failed to write " + what + " WAV: " and the path.
    */
    static SignalResult exportSignal (const juce::String& folder,
                                      const juce::String& name,
                                      const juce::String& suffix,
                                      const juce::String& what,
                                      const juce::AudioBuffer<float>& buffer,
                                      double sampleRate,
                                      SweepParameters::BitDepth bitDepth);

    /** Writes the sweep first and then the inverse; see Result for the outcome.

        Both names are chosen before anything is written. A name that would lead
        outside the output folder writes nothing and is reported as such; a name
        claimed but left empty by a failed export is removed again.
    */
    static Result exportFiles (const SweepParameters& parameters,
                               const juce::AudioBuffer<float>& sweep,
                               const juce::AudioBuffer<float>& inverse);

    /** The target file for one signal: the output name, the suffix and ".wav"
        in the output folder (the desktop when none is set), numbered when that
        name is taken. Missing folders on the way are created.

        With AppendNumber the chosen name is claimed by creating it empty, so
        that a concurrent export cannot choose it too. Returns an empty file when
        the name leads outside the output folder, through "..", an absolute path,
        a leading "~" or a linked folder.
    */
    static juce::File makeOutputFile (const SweepParameters& parameters, const juce::String& suffix);

    /** Writes one buffer as one WAV file, replacing any content of the target;
        true only when the whole file reached the disk.
    */
    static bool writeWavFile (const juce::File& target,
                              const juce::AudioBuffer<float>& buffer,
                              double sampleRate,
                              SweepParameters::BitDepth bitDepth);
};
