#include "cli/DeconvolveCommand.h"

#include "cli/ProcessGuard.h"
#include "cli/StrictNumbers.h"
#include "engine/Deconvolver.h"
#include "export/WavExporter.h"
#include "export/WavFileReader.h"

#include <cmath>
#include <filesystem>

namespace
{
void printLine (std::ostream& stream, const juce::String& line) { stream << line.toStdString() << '\n'; }

juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (path.c_str())));
}

/** Reads one input; on failure prints why and says with which status to end. */
std::optional<WavFileReader::Result> readInput (const std::string& path, std::ostream& err, ExitStatus& status)
{
    auto result = WavFileReader::read (fileFromArgument (path));

    if (result.success)
        return result;

    printLine (err, result.errorMessage);
    status = result.failure == WavFileReader::Failure::resources ? ExitStatus::failure : ExitStatus::badInput;
    return std::nullopt;
}

juce::String decibels (double value, const juce::String& unit)
{
    if (! std::isfinite (value))
        return "-inf " + unit;

    return juce::String (value, 2) + " " + unit;
}

/** Where the impulse response goes: the folder, the name and the suffix as the
    exporter takes them.
*/
struct Target
{
    juce::String folder;
    juce::String name;
    juce::String suffix;
};

Target targetFor (const juce::File& recording, const std::string& outPath)
{
    Target beside { recording.getParentDirectory().getFullPathName(), recording.getFileNameWithoutExtension(), "_ir" };

    if (outPath.empty())
        return beside;

    // As the shell resolves it: "sub/.." is the folder itself. The exporter
    // still follows no link below the folder this leads to.
    const auto out = juce::File ((std::filesystem::path (juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString())
                                  / std::filesystem::u8path (outPath))
                                     .lexically_normal()
                                     .string());

    if (out.isDirectory())
        return { out.getFullPathName(), beside.name, beside.suffix };

    const auto name = out.hasFileExtension ("wav") ? out.getFileNameWithoutExtension() : out.getFileName();
    return { out.getParentDirectory().getFullPathName(), name, {} };
}

juce::String milliseconds (int samples, double sampleRate)
{
    return juce::String (1000.0 * (double) samples / sampleRate, 3) + " ms";
}
} // namespace

//==============================================================================
DeconvolveCommand::DeconvolveCommand (CLI::App& app)
{
    subcommand = app.add_subcommand ("deconvolve",
                                     "Turn a recording of a played sweep into its impulse response, "
                                     "written as a 32-bit float WAV file.");
    auto& command = *subcommand;

    command.add_option ("recording", recordingPath, "The recording (any number of channels)")
        ->type_name ("RECORDING.wav")
        ->required();
    command.add_option ("--sweep", sweepPath, "The sweep file that was played, as exported")
        ->type_name ("SWEEP.wav")
        ->required();
    command.add_option ("--inverse", inversePath, "The sweep's inverse filter, as exported")
        ->type_name ("INVERSE.wav")
        ->required();
    command.add_option ("--out", outPath, "The impulse response file (an existing folder: the default name inside it)")
        ->type_name ("IR.wav")
        ->default_str ("<recording>_ir.wav beside the recording");
    StrictNumbers::addDouble (command, "--length", lengthSeconds, "S", "Length of the impulse response")
        ->default_str ("the sweep's trailing silence");
    StrictNumbers::addInt (command, "--harmonics", harmonics, "N", "Also write the responses of harmonics 2 to N (exponential sweeps)")
        ->default_str ("none");
}

bool DeconvolveCommand::wasChosen() const { return subcommand->parsed(); }

ExitStatus DeconvolveCommand::run (std::ostream& out, std::ostream& err) const
{
    if (subcommand->count ("--length") > 0 && lengthSeconds <= 0.0)
    {
        printLine (err, "The impulse response length must be more than 0 seconds.");
        return ExitStatus::badInput;
    }

    if (subcommand->count ("--harmonics") > 0 && harmonics < 2)
    {
        printLine (err, "--harmonics must be 2 or more: the first harmonic is the impulse response itself.");
        return ExitStatus::badInput;
    }

    if (harmonics > Deconvolver::Settings::maxHarmonicResponses)
    {
        printLine (err, "--harmonics must be at most " + juce::String (Deconvolver::Settings::maxHarmonicResponses) + ", the highest order computed.");
        return ExitStatus::badInput;
    }

    auto status = ExitStatus::done;
    const auto recording = readInput (recordingPath, err, status);
    const auto sweep = recording ? readInput (sweepPath, err, status) : std::nullopt;
    const auto inverse = sweep ? readInput (inversePath, err, status) : std::nullopt;

    if (! inverse)
        return status;

    for (const auto& [path, what, input] : { std::tuple (sweepPath, "sweep", &*sweep), std::tuple (inversePath, "inverse filter", &*inverse) })
    {
        if (input->samples.getNumChannels() != 1)
        {
            printLine (err,
                       "Cannot use " + fileFromArgument (path).getFullPathName() + " as the " + what + ": it has "
                           + juce::String (input->samples.getNumChannels()) + " channels, not one.");
            return ExitStatus::badInput;
        }
    }

    if (sweep->sampleRate != inverse->sampleRate)
    {
        printLine (err,
                   "The sweep (" + juce::String (sweep->sampleRate) + " Hz) and the inverse filter ("
                       + juce::String (inverse->sampleRate) + " Hz) have different sample rates.");
        return ExitStatus::badInput;
    }

    Deconvolver::Settings settings;
    settings.irSeconds = lengthSeconds;
    settings.harmonicResponses = harmonics;

    const auto recordingFile = fileFromArgument (recordingPath);
    printLine (out, "Deconvolving " + recordingFile.getFullPathName() + "...");
    out.flush();

    const auto result = Deconvolver::deconvolve (recording->samples,
                                                 recording->sampleRate,
                                                 sweep->samples,
                                                 inverse->samples,
                                                 sweep->sampleRate,
                                                 settings);

    if (! result.success)
    {
        printLine (err, result.errorMessage);

        // Every other refusal is about the input; this one is about the machine.
        return result.errorMessage.startsWith ("Not enough memory") ? ExitStatus::failure : ExitStatus::badInput;
    }

    for (const auto& warning : result.warnings)
        printLine (err, "Warning: " + warning);

    if (harmonics >= 2 && ! result.exponential)
        printLine (err, "Warning: a linear sweep has no separate harmonic responses; none were written.");

    const auto target = targetFor (recordingFile, outPath);
    const ProcessGuard::ExportScope exporting;
    const auto written = WavExporter::exportSignal (target.folder,
                                                    target.name,
                                                    target.suffix,
                                                    "impulse response",
                                                    result.impulseResponse,
                                                    result.sampleRate,
                                                    SweepParameters::BitDepth::Float32,
                                                    exporting.stop());

    if (! written.success)
    {
        printLine (err, "ERROR: " + written.errorMessage);
        return ExitStatus::failure;
    }

    ProcessGuard::noteWritten (written.file);

    const auto& ir = result.impulseResponse;
    printLine (out,
               "Impulse response: " + written.file.getFullPathName() + " (" + juce::String (ir.getNumChannels())
                   + (ir.getNumChannels() == 1 ? " channel, " : " channels, ") + juce::String (ir.getNumSamples())
                   + " samples at " + juce::String (result.sampleRate) + " Hz)");

    printLine (out,
               "Band: " + juce::String (juce::roundToInt (result.lowFrequency)) + " Hz to "
                   + juce::String (juce::roundToInt (result.highFrequency)) + " Hz, "
                   + (result.exponential ? "exponential" : "linear") + " sweep");

    for (int channel = 0; channel < ir.getNumChannels(); ++channel)
    {
        const auto peak = result.peakSample[(size_t) channel];
        printLine (out,
                   "Channel " + juce::String (channel + 1) + ": peak at sample " + juce::String (peak) + " ("
                       + milliseconds (peak, result.sampleRate) + "), " + decibels (result.peakDbfs[(size_t) channel], "dBFS"));
    }

    for (const auto& harmonic : result.harmonics)
    {
        juce::StringArray levels;

        for (auto level : harmonic.levelDb)
            levels.add (decibels (level, "dB"));

        printLine (out, "Harmonic " + juce::String (harmonic.order) + ": " + levels.joinIntoString (", ") + " relative to the linear response");
    }

    // Named after the file the impulse response actually went to, so that they stay together.
    const auto stem = written.file.getFileNameWithoutExtension();

    for (const auto& harmonic : result.harmonics)
    {
        if (harmonic.response.getNumSamples() == 0)
            continue;

        const auto order = juce::String (harmonic.order);
        const auto harmonicFile = WavExporter::exportSignal (target.folder,
                                                             stem,
                                                             "_h" + order,
                                                             "harmonic " + order + " response",
                                                             harmonic.response,
                                                             result.sampleRate,
                                                             SweepParameters::BitDepth::Float32,
                                                             exporting.stop());

        if (! harmonicFile.success)
        {
            printLine (err, "ERROR: " + harmonicFile.errorMessage);
            return ExitStatus::failure;
        }

        ProcessGuard::noteWritten (harmonicFile.file);

        printLine (out, "Harmonic " + order + " response: " + harmonicFile.file.getFullPathName());
    }

    return ExitStatus::done;
}
