#pragma once

#include "cli/ExitStatus.h"
#include "engine/Deconvolver.h"

#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

//==============================================================================
/** `tarnwell-cli deconvolve`: the impulse response of a recorded sweep,
    written as a 32-bit float WAV file, one channel per recording channel, at
    the recording's rate; never over an existing file.

    Given a saved measurement (`<name>_measurement.zip`) instead of a
    recording, it writes the IR saved in it, bit for bit, as `<name>_ir.wav`;
    no sweep or inverse is needed then.

    File names: by default `<recording>_ir.wav` beside the recording; with
    `--out DIR/IR.wav` the file `IR.wav` in DIR (an existing folder as --out
    takes the default name inside it). The harmonic responses of --harmonics N
    go beside it, named after the impulse response's file as written:
    `<ir>_h2.wav` .. `<ir>_hN.wav`. A name that is taken gets the next free
    number, as the sweep export numbers its files.

    Not copyable: the parser keeps references to its members.
*/
class DeconvolveCommand
{
public:
    /** Adds the subcommand and its options to the application. */
    explicit DeconvolveCommand (CLI::App& app);

    /** True when the parsed command line chose this subcommand. */
    bool wasChosen() const;

    /** Reads the three files, deconvolves and writes; the results go to out,
        warnings and errors to err. A bad input writes nothing.
    */
    ExitStatus run (std::ostream& out, std::ostream& err) const;

    /** Where the impulse response goes: the folder, the name and the suffix as the
        exporter takes them.
    */
    struct Target
    {
        juce::String folder;
        juce::String name;
        juce::String suffix;
    };

private:
    /** Whether the input named is a saved measurement rather than a recording. */
    bool isMeasurement() const;

    /** A saved measurement's IR, written as saved: the same samples, bit for bit. */
    ExitStatus writeSaved (std::ostream& out, std::ostream& err) const;

    /** Writes the IR and its harmonics' responses and prints what they are. */
    static ExitStatus write (const Deconvolver::Result& result, const Target& target, std::ostream& out, std::ostream& err);

    CLI::App* subcommand = nullptr;

    std::string recordingPath;
    std::string sweepPath;
    std::string inversePath;
    std::string outPath;
    double lengthSeconds = -1.0;
    int harmonics = 0;

    JUCE_DECLARE_NON_COPYABLE (DeconvolveCommand)
};
