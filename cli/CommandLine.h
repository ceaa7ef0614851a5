#pragma once

#include "cli/ExitStatus.h"

#include <ostream>

//==============================================================================
/** The whole command line of tarnwell-cli: parses it, runs the chosen
    subcommand and says how it went.

    Stateless; call run() once per process.
*/
struct CommandLine
{
    /** Parses argv and runs the subcommand. --help and --version print to out
        and succeed; an unknown option (with the known one it most likely
        meant), a missing subcommand or a value that cannot be used prints
        "tarnwell-cli: " and the problem, then the hint to the help, to err.
    */
    static ExitStatus run (int argc, const char* const* argv, std::ostream& out, std::ostream& err);
};
