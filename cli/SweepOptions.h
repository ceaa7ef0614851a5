#pragma once

#include "engine/SweepParameters.h"

#include <CLI/CLI.hpp>

//==============================================================================
/** The sweep's settings as command-line options (the panel's settings, with
    the window's defaults), for a subcommand that makes a sweep of its own.

    The parser keeps references into the parameters: they must outlive it.
*/
struct SweepOptions
{
    /** Adds --type, --start, --end, --duration, --pre-silence, --post-silence,
        --fade-in, --fade-out, --fade-shape, --level, --rate and --bits.
    */
    static void add (CLI::App& command, SweepParameters& parameters);
};
