#pragma once

#include "engine/Failure.h"

#include <juce_core/juce_core.h>

//==============================================================================
/** A WAV file's LIST/INFO chunk: the standard place for a title, the software,
    a date and a comment, which sox, libsndfile and most audio programs show.

    In a WAV being made it goes before the data, where every reader looks
    (sox reads no further than the data); to a WAV already placed it is
    appended after the data, where the RIFF format lets any chunk follow and
    libsndfile finds it. Any thread; one call at a time per file.
*/
struct WavInfoChunk
{
    /** The members, under their four-letter ids ("INAM", "ISFT", "ICRD",
        "ICMT"); empty values are left out.
    */
    struct Fields
    {
        juce::String title, software, date, comment;
    };

    /** The whole chunk, its header included, padded to an even size. */
    static juce::MemoryBlock make (const Fields& fields);

    /** Appends the chunk to a RIFF WAV file (not RF64, whose sizes live in
        its ds64 chunk) and grows the RIFF size to cover it.
    */
    static Outcome<juce::File> appendTo (const juce::File& wav, const Fields& fields);

    /** Inserts the chunk before the data chunk of WAV bytes in memory and
        grows the RIFF size; false when they are not a RIFF WAV with data.
    */
    static bool insertBeforeData (juce::MemoryBlock& wav, const Fields& fields);
};
