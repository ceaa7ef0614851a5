#pragma once

#include "cli/ExitStatus.h"
#include "engine/SweepParameters.h"

#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

//==============================================================================
/** `tarnwell-cli measure`: plays a sweep (made from the generate options, or
    read from --sweep and --inverse) and records through an audio device in
    one duplex stream, deconvolves, and writes `<name>_recording.wav` and
    `<name>_ir.wav` under free names, printing what deconvolve prints (or its
    --json object, plus referenceUsed, repeats and dropouts). Needs no display.

    Not copyable: the parser keeps references to its members.
*/
class MeasureCommand
{
public:
    explicit MeasureCommand (CLI::App& app);

    bool wasChosen() const;

    /** Measures on the calling thread, which becomes JUCE's message thread
        for the while; results go to out, warnings and errors to err.
    */
    ExitStatus run (std::ostream& out, std::ostream& err) const;

private:
    CLI::App* subcommand = nullptr;

    SweepParameters parameters;
    std::string sweepPath;
    std::string inversePath;
    std::string device;
    int outputChannel = 1;
    std::string inputChannels = "1";
    std::string reference;
    int repeats = 1;
    std::string folder;
    std::string name = "Tarnwell";
    bool json = false;

    JUCE_DECLARE_NON_COPYABLE (MeasureCommand)
};
