#pragma once

#include "cli/ExitStatus.h"

#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

//==============================================================================
/** `tarnwell-cli analyze`: the room-acoustic parameters (ISO 3382-1) of an
    impulse response file, every channel, broadband and in octave or
    third-octave bands; as a table, as one JSON object (--json: nothing else
    on standard output), and as CSV (--csv FILE).

    Not copyable: the parser keeps references to its members.
*/
class AnalyzeCommand
{
public:
    /** Adds the subcommand and its options to the application. */
    explicit AnalyzeCommand (CLI::App& app);

    /** True when the parsed command line chose this subcommand. */
    bool wasChosen() const;

    /** Reads the file and analyses it; results to out, messages to err. */
    ExitStatus run (std::ostream& out, std::ostream& err) const;

private:
    CLI::App* subcommand = nullptr;

    std::string irPath;
    std::string bands = "octave";
    std::string csvPath;
    bool json = false;

    JUCE_DECLARE_NON_COPYABLE (AnalyzeCommand)
};
