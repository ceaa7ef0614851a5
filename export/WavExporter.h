#pragma once

#include "engine/Failure.h"
#include "engine/SweepParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

//==============================================================================
/** Writes signals as WAV files under free names, never over an existing file.

    An export is one unit: its files appear complete and synced under their
    final names, or not at all. Each file is written unnamed and linked to its
    name only when complete, so even a killed process leaves no empty or
    partial file under a final name. Every file is created inside the output folder
    through folders held open, so that links swapped in while it runs cannot
    lead it elsewhere; an output name that leads outside the folder (through
    "..", an absolute path, a leading "~" or a link) writes nothing.

    Stateless; every operation may run on any thread.
*/
struct WavExporter
{
    /** Outcome of one export. */
    struct Result
    {
        /** Both empty unless ok(). */
        juce::File sweepFile;
        juce::File inverseFile;

        std::optional<Failure> failure;

        bool ok() const noexcept { return ! failure.has_value(); }
    };

    /** Outcome of writing one signal on its own. */
    struct SignalResult
    {
        /** Empty unless ok(). */
        juce::File file;

        std::optional<Failure> failure;

        bool ok() const noexcept { return ! failure.has_value(); }
    };

    /** Writes one buffer (1 to 255 channels) as name + suffix + ".wav" in the
        folder (the desktop when empty), numbered "_1", "_2", ... when the name
        is taken. On failure the message is "Failed to write " + what + " WAV: "
        and the path, and the reason in parentheses where one is known; the
        kind is cancelled when stop ended it, io otherwise (an unusable name
        or folder too).
    */
    static SignalResult exportSignal (const juce::String& folder,
                                      const juce::String& name,
                                      const juce::String& suffix,
                                      const juce::String& what,
                                      const juce::AudioBuffer<float>& buffer,
                                      double sampleRate,
                                      SweepParameters::BitDepth bitDepth,
                                      const std::atomic<bool>* stop = nullptr);

    /** Writes the sweep and the inverse, at the same time, as
        name + "_sweep" and name + "_inverse", both under the smallest number
        (none, 1, 2, ...) that leaves both names free.

        The existing-file policy of the parameters is not consulted: nothing is
        ever overwritten.

        Both forms look at stop (when given) between their steps: once it is
        true, the export removes whatever of it was written or placed and
        fails with "the export was stopped". It may be set from any thread.
    */
    static Result exportFiles (const SweepParameters& parameters,
                               const juce::AudioBuffer<float>& sweep,
                               const juce::AudioBuffer<float>& inverse,
                               const std::atomic<bool>* stop = nullptr);
};
