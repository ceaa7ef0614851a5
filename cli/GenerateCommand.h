#pragma once

#include "cli/ExitStatus.h"
#include "cli/Subcommand.h"
#include "engine/SweepParameters.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

//==============================================================================
/** `tarnwell-cli generate`: every setting of the window's panel as an option,
    the sweep and its inverse written as the window writes them, and the
    window's log lines printed without their time stamps (under --quiet only
    the two files' paths, the sweep's first). Standard output ('-') cannot
    take two files: --folder - and --name - are refused.

    Not copyable: the parser keeps references to its members.
*/
class GenerateCommand
{
public:
    /** Adds the subcommand and its options to the application. */
    explicit GenerateCommand (CLI::App& app);

    /** True when the parsed command line chose this subcommand. */
    bool wasChosen() const;

    /** Validates, generates and exports; the log lines go to out, every error
        to err. Invalid settings write nothing.
    */
    ExitStatus run (std::ostream& out, std::ostream& err) const;

private:
    Subcommand command;

    /** The window's defaults until an option says otherwise. */
    SweepParameters parameters;
    std::string name;
    std::string folder;

    JUCE_DECLARE_NON_COPYABLE (GenerateCommand)
};
