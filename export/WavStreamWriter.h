#pragma once

#include "engine/Failure.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <ostream>

//==============================================================================
/** Writes a signal as a 32-bit float WAV, the format of every impulse
    response Tarnwell writes, into a stream that only goes forward (standard
    output, a pipe): the header first with every size in it final, so that a
    reader at the other end can trust it at once, then the samples as JUCE's
    writer encodes them. The bytes are those WavExporter writes to a file.

    Stateless; any thread, one stream per call.
*/
struct WavStreamWriter
{
    /** Writes the buffer (1 to 255 channels) to destination and gives the
        number of bytes written. A layout no WAV header holds is badInput and
        writes nothing; a write the stream refuses is io (the bytes before it
        are gone). Messages read "Failed to write <what> WAV to
        <destinationName>" and why.
    */
    static Outcome<juce::uint64> writeFloat (std::ostream& destination,
                                             const juce::AudioBuffer<float>& buffer,
                                             double sampleRate,
                                             const juce::String& what,
                                             const juce::String& destinationName);
};
