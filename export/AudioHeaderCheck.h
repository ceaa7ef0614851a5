#pragma once

#include "engine/Failure.h"
#include "export/ByteSource.h"

#include <optional>

//==============================================================================
/** Checks the structure of a WAV, RF64, W64, AIFF or CAF file before a
    decoder sees it:
    every chunk lies within the file, the format chunk describes a sample
    format that is read (integer PCM of 8, 16, 24 or 32 bits, fewer valid bits
    in those, float of 32 or 64 bits), at most InputLimitsData::maxInputChannels
    channels, and a sample chunk that holds what it declares. FLAC is left to
    the decoder (which checks its frames) and to the reader's frame bound.

    Only the bytes of the headers are read, each size checked against the file
    before it is used; nothing is allocated from a declared size. Files of any
    other container pass unchecked: the decoder and the checks on what it
    reports deal with them.

    Stateless; any thread.
*/
struct AudioHeaderCheck
{
    /** The problem as a sentence fragment ("the file ends inside its WAV
        header.") for the reader to put after the file's name, with its kind;
        nothing when the structure is sound.
    */
    static std::optional<Failure> check (ByteSource& source);
};
