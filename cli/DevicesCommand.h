#pragma once

#include "cli/ExitStatus.h"

#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <ostream>

//==============================================================================
/** `tarnwell-cli devices`: every audio device type, its output and input
    devices, their channels and sample rates, as `measure --device` names them.
    Needs no display.
*/
class DevicesCommand
{
public:
    explicit DevicesCommand (CLI::App& app);

    bool wasChosen() const;

    ExitStatus run (std::ostream& out, std::ostream& err) const;

private:
    CLI::App* subcommand = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DevicesCommand)
};
