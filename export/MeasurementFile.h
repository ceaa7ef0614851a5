#pragma once

#include "engine/Deconvolver.h"
#include "engine/DistortionAnalysis.h"
#include "engine/Failure.h"
#include "engine/MeasurementConditions.h"
#include "engine/RoomAcoustics.h"
#include "engine/SweepSettings.h"
#include "export/WavInfoChunk.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>
#include <vector>

//==============================================================================
/** A saved measurement: everything needed to look at it again, in one zip
    archive that any unzip tool, Python's zipfile and every audio program can
    take apart:

    - "measurement.json": what it is ("format", "formatVersion"), Tarnwell's
      version, its name, where it came from, when it was made, the sweep's
      band and law and its full settings (SweepSettingsJson; null when not
      known), the device, channels, reference and repeats it was measured
      with (null for an opened recording), the analysis (per channel peak,
      noise floor, harmonics, warnings; the distortion curves as computed;
      the objects `deconvolve --json` and `analyze --json` print), and the
      two WAVs' rates and sizes;
    - "impulse_response.wav": the IR, 32-bit float, one channel per recording
      channel, sample 0 where the sweep's first sample was played;
    - "recording.wav": the recording it came from, 32-bit float.

    A zip rather than one WAV: the IR and the recording have their own rates
    and lengths, and both stay bit-exact; rather than a folder: it is one file
    to keep or send. Both WAVs carry a LIST/INFO chunk with the name, date and
    version. Levels that are minus infinity (a silent channel) are null.

    Any thread; one call at a time per file.
*/
struct MeasurementFile
{
    struct Contents
    {
        juce::String name;
        juce::String origin;
        juce::Time created;

        Deconvolver::Result response;
        juce::AudioBuffer<float> recording;
        double recordingSampleRate = 0.0;

        /** None for an opened recording, and in files saved without them. */
        std::optional<MeasurementConditions> conditions;

        /** The sweep it was deconvolved with; none when that was not known,
            and in files saved without it.
        */
        std::optional<SweepSettings> sweepSettings;

        /** Written, never read back (they are recomputed from the IR): the
            room-acoustic parameters in octave [0] and third-octave [1] bands,
            per channel, each may be empty.
        */
        std::array<std::vector<RoomAcoustics::Analysis>, 2> roomAcoustics;

        /** The distortion curves per channel, read back as written: they need
            the recording and the sweep, which opening a file does not redo.
            Empty when none were computed, and in files saved without them.
        */
        std::vector<DistortionAnalysis::Channel> distortion;
    };

    /** What a saved measurement's file name ends in. */
    static const juce::String fileSuffix;

    /** The "format" member of measurement.json. */
    static const juce::String formatName;
    static constexpr int formatVersion = 1;

    /** Writes the archive (through a temporary file beside it, so that a
        failed write never leaves half a file under the name).
    */
    static Outcome<juce::File> write (const juce::File& file, const Contents& contents);

    /** Reads an archive written by write (or by another tool to the same
        description); a missing or malformed part is badInput.
    */
    static Outcome<Contents> read (const juce::File& file);

    /** The LIST/INFO members both WAVs carry, and the IR and recording
        exports too: the name and what the WAV holds, Tarnwell's version, the
        date, where it came from, the band and the sweep's law.
    */
    static WavInfoChunk::Fields wavMetadata (const juce::String& name,
                                             const juce::String& origin,
                                             juce::Time created,
                                             const Deconvolver::Result& response,
                                             const std::optional<SweepSettings>& sweepSettings,
                                             const juce::String& what);
};
