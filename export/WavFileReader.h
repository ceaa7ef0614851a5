#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** Reads a whole WAV file (a recording, a sweep, an inverse) into memory.

    Stateless; any thread.
*/
struct WavFileReader
{
    /** Why a read failed: the file itself, or the machine it is read on. */
    enum class Failure
    {
        none,

        /** Missing, empty, a folder, unopenable, truncated, another format. */
        badFile,

        /** More samples than memory or a buffer can hold. */
        resources
    };

    struct Result
    {
        bool success = false;

        /** One sentence naming the file and what is wrong with it; empty on success. */
        juce::String errorMessage;
        Failure failure = Failure::none;

        /** Every channel of the file, as floats in the file's own scale. */
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool isFloatingPoint = false;
    };

    /** A file that is missing, empty, truncated, of another format, or too
        large to hold in memory gives success false and a message.
    */
    static Result read (const juce::File& file);
};
