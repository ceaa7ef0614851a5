#include "cli/GenerateCommand.h"

#include "cli/ProcessGuard.h"
#include "cli/StrictNumbers.h"
#include "engine/LogText.h"
#include "engine/SweepGenerator.h"
#include "export/WavExporter.h"

#include <cmath>
#include <map>

namespace
{
using Parameters = SweepParameters;

const std::map<std::string, Parameters::SweepType> sweepTypes {
    { "exponential", Parameters::SweepType::Exponential },
    { "linear", Parameters::SweepType::Linear }
};

const std::map<std::string, Parameters::FadeShape> fadeShapes {
    { "tukey", Parameters::FadeShape::Tukey },
    { "linear", Parameters::FadeShape::Linear }
};

const std::map<std::string, Parameters::BitDepth> bitDepths {
    { "16", Parameters::BitDepth::Pcm16 },
    { "24", Parameters::BitDepth::Pcm24 },
    { "32", Parameters::BitDepth::Float32 }
};

template <typename Enum>
std::string nameOf (const std::map<std::string, Enum>& names, Enum value)
{
    for (const auto& [name, mapped] : names)
        if (mapped == value)
            return name;

    return {};
}

template <typename Enum>
CLI::Option* addChoice (CLI::App& app,
                        const std::string& name,
                        Enum& target,
                        const std::map<std::string, Enum>& names,
                        const std::string& description)
{
    return app.add_option (name, target, description)
        ->transform (CLI::CheckedTransformer (names, CLI::ignore_case).description (""))
        ->type_name ("{" + CLI::detail::join (
                         names,
                         [] (const auto& entry)
                         { return entry.first; },
                         "|")
                     + "}")
        ->default_str (nameOf (names, target));
}

void printLine (std::ostream& stream, const juce::String& line) { stream << line.toStdString() << '\n'; }
} // namespace

//==============================================================================
GenerateCommand::GenerateCommand (CLI::App& app)
    : folder (juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString())
{
    subcommand = app.add_subcommand ("generate", "Generate a sweep and its inverse filter and write both as WAV files.");

    auto& command = *subcommand;
    auto& p = parameters;
    std::string name = p.outputName.toStdString();

    addChoice (command, "--type", p.type, sweepTypes, "Sweep law");
    StrictNumbers::addDouble (command, "--start", p.startFrequency, "HZ", "Start frequency");
    StrictNumbers::addDouble (command, "--end", p.endFrequency, "HZ", "End frequency");
    StrictNumbers::addDouble (command, "--duration", p.sweepSeconds, "S", "Sweep time");
    StrictNumbers::addDouble (command, "--pre-silence", p.preSilenceSeconds, "S", "Silence before the sweep");
    StrictNumbers::addDouble (command, "--post-silence", p.postSilenceSeconds, "S", "Silence after the sweep");
    StrictNumbers::addDouble (command, "--fade-in", p.fadeInSeconds, "S", "Fade at the start of the sweep");
    StrictNumbers::addDouble (command, "--fade-out", p.fadeOutSeconds, "S", "Fade at the end of the sweep");
    addChoice (command, "--fade-shape", p.fadeShape, fadeShapes, "Shape of both fades");
    StrictNumbers::addDouble (command, "--level", p.levelDbfs, "DBFS", "Peak level of the sweep");
    StrictNumbers::addDouble (command, "--rate", p.sampleRate, "HZ", "Sample rate");
    addChoice (command, "--bits", p.bitDepth, bitDepths, "Bits per sample: 16 and 24 integer, 32 float");

    command.add_option_function<std::string> (
               "--name",
               [this] (const std::string& text)
               { parameters.outputName = juce::String (juce::CharPointer_UTF8 (text.c_str())); },
               "Base name of the two files: NAME_sweep.wav and NAME_inverse.wav")
        ->type_name ("NAME")
        ->default_str (name);

    command.add_option ("--folder", folder, "Folder for the two files, created if missing")
        ->type_name ("DIR")
        ->default_str ("the current directory");
}

bool GenerateCommand::wasChosen() const { return subcommand->parsed(); }

ExitStatus GenerateCommand::run (std::ostream& out, std::ostream& err) const
{
    auto settings = parameters;
    settings.outputFolder = juce::File::getCurrentWorkingDirectory()
                                .getChildFile (juce::String (juce::CharPointer_UTF8 (folder.c_str())))
                                .getFullPathName();

    const auto problems = settings.validate();

    if (! problems.isEmpty())
    {
        for (const auto& problem : problems)
            printLine (err, problem);

        return ExitStatus::badInput;
    }

    printLine (out, LogText::generating());
    out.flush();

    const auto generated = SweepGenerator::generate (settings);

    if (! generated.success)
    {
        printLine (err, LogText::generationError (generated.errorMessage));

        // A silent sweep is a property of the settings; anything else is the machine's.
        return generated.errorMessage == LogText::silentSweep() ? ExitStatus::badInput : ExitStatus::failure;
    }

    printLine (out, LogText::sweepGenerated (generated.sweep.getNumSamples(), generated.sampleRate, generated.inverse.getNumSamples()));
    printLine (out, LogText::zeroCrossTrim (generated.trimmedSamples));

    printLine (out, LogText::exporting());
    out.flush();

    const ProcessGuard::ExportScope exporting;
    const auto exported = WavExporter::exportFiles (settings, generated.sweep, generated.inverse, exporting.stop());

    if (! exported.success)
    {
        printLine (err, LogText::exportError (exported.errorMessage));
        return ExitStatus::failure;
    }

    ProcessGuard::noteWritten (exported.sweepFile);
    ProcessGuard::noteWritten (exported.inverseFile);

    for (const auto& line : LogText::exportComplete (exported.sweepFile, exported.inverseFile))
        printLine (out, line);

    return ExitStatus::done;
}
