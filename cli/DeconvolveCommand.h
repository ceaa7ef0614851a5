#pragma once

#include "cli/ExitStatus.h"
#include "cli/Subcommand.h"
#include "engine/OctaveFilterBank.h"

#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

//==============================================================================
/** `tarnwell-cli deconvolve`: the impulse response of a recorded sweep,
    written as a 32-bit float WAV file, one channel per recording channel, at
    the recording's rate; never over an existing file.

    File names: by default `<recording>_ir.wav` beside the recording; with
    `--out DIR/IR.wav` the file `IR.wav` in DIR (an existing folder as --out
    takes the default name inside it). The harmonic responses of --harmonics N
    go beside it, named after the impulse response's file as written:
    `<ir>_h2.wav` .. `<ir>_hN.wav`. A name that is taken gets the next free
    number, as the sweep export numbers its files. `--out -` writes the
    impulse response to standard output and the report to standard error;
    with --harmonics, whose files go beside it, it is refused. Under --quiet
    standard output gets only the written files' paths.

    --analyze adds the room-acoustic parameters, --distortion the distortion
    curves (exponential sweeps), --json prints everything as one JSON object
    (messages go to standard error), --csv FILE writes the parameters' table,
    or the curves' (beside it as `FILE_distortion.csv` when both are asked for).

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

private:
    /** Whether the input named is a saved measurement rather than a recording. */
    bool isMeasurement() const;

    /** A saved measurement's IR, written as saved: the same samples, bit for bit. */
    ExitStatus writeSaved (bool toStandardOutput, std::ostream& out, std::ostream& report, std::ostream& err) const;

    Subcommand command;

    std::string recordingPath;
    std::string sweepPath;
    std::string inversePath;
    std::string outPath;
    double lengthSeconds = -1.0;
    int harmonics = 0;
    bool analyze = false;
    bool distortion = false;
    bool json = false;
    OctaveFilterBank::Bandwidth bands = OctaveFilterBank::Bandwidth::octave;
    std::string csvPath;

    JUCE_DECLARE_NON_COPYABLE (DeconvolveCommand)
};
