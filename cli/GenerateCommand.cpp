/*
 * Generates a sweep and its inverse filter from the command line's settings and writes them as two
 * WAV files. The constructor binds the options to one set of parameters, whose initial values
 * serve as the defaults. run() completes a copy of them with the name and folder, validates it,
 * generates both signals in memory and only then exports them, so invalid settings or a failed
 * generation write nothing.
 */
#include "cli/GenerateCommand.h"

#include "cli/ProcessGuard.h"
#include "engine/LogText.h"
#include "engine/SweepGenerator.h"
#include "export/WavExporter.h"

namespace
{
using Parameters = SweepParameters;

const Subcommand::Choices<Parameters::SweepType> sweepTypes {
    { "exponential", Parameters::SweepType::Exponential },
    { "linear", Parameters::SweepType::Linear }
};

const Subcommand::Choices<Parameters::FadeShape> fadeShapes {
    { "tukey", Parameters::FadeShape::Tukey },
    { "linear", Parameters::FadeShape::Linear }
};

// The keys are words to match, not numbers, so a depth such as 20 has no entry.
const Subcommand::Choices<Parameters::BitDepth> bitDepths {
    { "16", Parameters::BitDepth::Pcm16 },
    { "24", Parameters::BitDepth::Pcm24 },
    { "32", Parameters::BitDepth::Float32 }
};

void printLine (std::ostream& stream, const juce::String& line) { stream << line.toStdString() << '\n'; }
} // namespace

//==============================================================================
GenerateCommand::GenerateCommand (CLI::App& app)
    : command (app, "generate", "Generate a sweep and its inverse filter and write both as WAV files.")
    , name (parameters.outputName.toStdString())
    , folder (juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString())
{
    // The options write straight into the member, so it has to stay in place until parsing is
    // done.
    auto& p = parameters;

    command.addChoice ("--type", p.type, sweepTypes, "Sweep law");
    command.addNumber ("--start", p.startFrequency, "HZ", "Start frequency");
    command.addNumber ("--end", p.endFrequency, "HZ", "End frequency");
    command.addNumber ("--duration", p.sweepSeconds, "S", "Sweep time");
    command.addNumber ("--pre-silence", p.preSilenceSeconds, "S", "Silence before the sweep");
    command.addNumber ("--post-silence", p.postSilenceSeconds, "S", "Silence after the sweep");
    command.addNumber ("--fade-in", p.fadeInSeconds, "S", "Fade at the start of the sweep");
    command.addNumber ("--fade-out", p.fadeOutSeconds, "S", "Fade at the end of the sweep");
    command.addChoice ("--fade-shape", p.fadeShape, fadeShapes, "Shape of both fades");
    command.addNumber ("--level", p.levelDbfs, "DBFS", "Peak level of the sweep");
    command.addNumber ("--rate", p.sampleRate, "HZ", "Sample rate");
    command.addChoice ("--bits", p.bitDepth, bitDepths, "Bits per sample: 16 and 24 integer, 32 float");

    // Name and folder are bound to std::string members, the type the parser fills, and reach the
    // settings as juce::String only in run().
    command.app()
        .add_option ("--name", name, "Base name of the two files: NAME_sweep.wav and NAME_inverse.wav")
        ->type_name ("NAME")
        ->default_str (name);

    // The help says "the current directory", while the member already holds its full path.
    command.app()
        .add_option ("--folder", folder, "Folder for the two files, created if missing")
        ->type_name ("DIR")
        ->default_str ("the current directory");

    command.addQuiet();
}

bool GenerateCommand::wasChosen() const { return command.wasChosen(); }

ExitStatus GenerateCommand::run (std::ostream& out, std::ostream& err) const
{
    // Two files cannot share one stream, so '-' is refused for either option. If both are '-', the
    // message names --folder.
    if (Subcommand::isStandardOutput (folder) || Subcommand::isStandardOutput (name))
        return command.refuse (err,
                               juce::String (Subcommand::isStandardOutput (folder) ? "--folder" : "--name")
                                   + ": standard output ('-') cannot take the two files generate writes; "
                                     "write ./- for a folder or a name called '-'");

    // A copy, because run() is const and the parsed parameters stay as they were.
    auto settings = parameters;
    settings.outputName = juce::String (juce::CharPointer_UTF8 (name.c_str()));
    // A relative folder is resolved against the current directory; an absolute one replaces it.
    settings.outputFolder = juce::File::getCurrentWorkingDirectory()
                                .getChildFile (juce::String (juce::CharPointer_UTF8 (folder.c_str())))
                                .getFullPathName();

    // Validated after the name and folder are filled in, so that the check sees the settings as
    // they will be used.
    const auto problems = settings.validate();

    if (! problems.isEmpty())
        return command.refuse (err, problems);

    auto& log = command.report (out);
    printLine (log, LogText::generating());
    // Flushed so that the line is visible while the sweep is being computed; the same is done
    // before the export.
    log.flush();

    const auto generated = SweepGenerator::generate (settings);

    if (! generated.ok())
    {
        printLine (err, LogText::generationError (generated.failure->message));
        return exitStatusFor (generated.failure->kind);
    }

    printLine (log, LogText::sweepGenerated (generated.sweep.getNumSamples(), generated.sampleRate, generated.inverse.getNumSamples()));
    printLine (log, LogText::zeroCrossTrim (generated.trimmedSamples));

    printLine (log, LogText::exporting());
    log.flush();

    // Opened just before the first write and held until run() returns, so that noting and printing
    // the files still fall inside it.
    const ProcessGuard::ExportScope exporting;
    const auto exported = WavExporter::exportFiles (settings, generated.sweep, generated.inverse, exporting.stop());

    if (! exported.ok())
    {
        printLine (err, LogText::exportError (exported.failure->message));
        return exitStatusFor (exported.failure->kind);
    }

    // Both files are noted together, once the export as a whole has succeeded and before any
    // message names them.
    ProcessGuard::noteWritten (exported.sweepFile);
    ProcessGuard::noteWritten (exported.inverseFile);

    for (const auto& line : LogText::exportComplete (exported.sweepFile, exported.inverseFile))
        printLine (log, line);

    // Sweep first, then inverse: a script that reads the paths can rely on this order.
    command.printWritten (out, exported.sweepFile);
    command.printWritten (out, exported.inverseFile);

    return ExitStatus::done;
}
