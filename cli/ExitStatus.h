#pragma once

#include "engine/Failure.h"

//==============================================================================
/** The command-line tool's exit statuses, the same for every subcommand. */
enum class ExitStatus : int
{
    /** Everything asked for was done. */
    done = 0,

    /** The input was fine but the work failed: a write, memory, generation,
        the audio device.
    */
    failure = 1,

    /** The command line or the input cannot be used: unknown options, values
        that are not numbers, invalid settings, unreadable or mismatched WAV files.
    */
    badInput = 2
};

/** The one table from a failure's kind to the exit status it ends in. */
inline ExitStatus exitStatusFor (Failure::Kind kind) noexcept
{
    switch (kind)
    {
        case Failure::Kind::badInput:
            return ExitStatus::badInput;
        case Failure::Kind::notEnoughMemory:
        case Failure::Kind::io:
        case Failure::Kind::device:
        case Failure::Kind::cancelled:
            return ExitStatus::failure;
    }

    return ExitStatus::failure;
}
