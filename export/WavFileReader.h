#pragma once

#include "engine/Failure.h"

#include <juce_audio_basics/juce_audio_basics.h>

class ByteSource;

//==============================================================================
/** Reads a whole audio file (a recording, a sweep, an inverse) into memory:
    WAV (WAVE_FORMAT_EXTENSIBLE too), RF64, W64, AIFF and AIFF-C, FLAC and CAF,
    holding integer PCM of 8, 16, 24 or 32 bits (or fewer valid bits in those)
    or 32- or 64-bit float, 1 to InputLimitsData::maxInputChannels channels.

    Made for hostile input: the header's structure and every size in it are
    checked against the file before a sample is read or any memory is sized
    from it; libsndfile decodes. A named pipe or a device is refused rather
    than waited for.

    Stateless; any thread.
*/
struct WavFileReader
{
    /** A file's samples and what they were stored as. */
    struct Audio
    {
        /** Every channel of the file, as floats in the file's own scale
            (integers as fractions of full scale, floats as stored).
        */
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;

        /** The width each sample is stored in: 8, 16, 24, 32 or 64. */
        int bitsPerSample = 0;

        /** False for integer samples, which cannot exceed full scale. */
        bool isFloatingPoint = false;
    };

    /** The file's samples, or why not: badInput for a file that is missing,
        empty, not a file, of another format, malformed or truncated; io when
        the system fails to read it; notEnoughMemory when its samples do not
        fit. The message is one sentence naming the file and what is wrong.
    */
    static Outcome<Audio> load (const juce::File& file);

    /** The same for bytes in memory, named in messages as displayName. */
    static Outcome<Audio> load (ByteSource& source, const juce::String& displayName);
};
