#pragma once

//==============================================================================
/** The command-line tool's exit statuses, the same for every subcommand. */
enum class ExitStatus : int
{
    /** Everything asked for was done. */
    done = 0,

    /** The input was fine but the work failed: a write, memory, generation. */
    failure = 1,

    /** The command line or the input cannot be used: unknown options, values
        that are not numbers, invalid settings, unreadable or mismatched WAV files.
    */
    badInput = 2
};
