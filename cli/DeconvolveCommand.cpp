#include "cli/DeconvolveCommand.h"

#include "cli/DeconvolveReport.h"
#include "cli/RoomAcousticsReport.h"
#include "cli/StrictNumbers.h"
#include "engine/Deconvolver.h"
#include "export/CsvFile.h"
#include "export/RoomAcousticsCsv.h"
#include "export/WavExporter.h"
#include "export/WavFileReader.h"

#include <cmath>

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

    const auto out = fileFromArgument (outPath);

    if (out.isDirectory())
        return { out.getFullPathName(), beside.name, beside.suffix };

    const auto name = out.hasFileExtension ("wav") ? out.getFileNameWithoutExtension() : out.getFileName();
    return { out.getParentDirectory().getFullPathName(), name, {} };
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
    command.add_flag ("--analyze", analyze, "Also give the room-acoustic parameters (ISO 3382-1)");
    command.add_option ("--bands", bands, "The bands of --analyze: octave (63 Hz to 8 kHz) or third (50 Hz to 10 kHz)")
        ->type_name ("octave|third")
        ->check (CLI::IsMember ({ "octave", "third" }))
        ->default_str ("octave");
    command.add_flag ("--distortion", distortion, "Also give the harmonics' distortion against frequency (exponential sweeps)");
    command.add_flag ("--json", json, "Print one JSON object on standard output, messages on standard error");
    command.add_option ("--csv", csvPath, "Write the table of --analyze (or of --distortion) as CSV")->type_name ("FILE");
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

    if (! csvPath.empty() && ! analyze && ! distortion)
    {
        printLine (err, "--csv needs --analyze or --distortion: there is no table to write.");
        return ExitStatus::badInput;
    }

    // With --json standard output holds the object and nothing else.
    auto& messages = json ? err : out;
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
    printLine (messages, "Deconvolving " + recordingFile.getFullPathName() + "...");
    messages.flush();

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

    auto warnings = result.warnings;

    if (harmonics >= 2 && ! result.exponential)
        warnings.add ("a linear sweep has no separate harmonic responses; none were written.");

    if (distortion && ! result.exponential)
        warnings.add ("a linear sweep does not separate the harmonics: there is no distortion to give.");

    // The harmonics' noise floors (for --json) and the curves come from one more deconvolution.
    std::optional<std::vector<DistortionAnalysis::Channel>> curves;

    if (result.exponential && (distortion || json))
    {
        auto analysed = DistortionAnalysis::analyse (recording->samples, recording->sampleRate, sweep->samples, inverse->samples, sweep->sampleRate);

        if (analysed.ok())
            curves = std::move (*analysed);
        else if (distortion)
            warnings.add ("no distortion curves: " + analysed.failure().message);
    }

    std::optional<std::vector<RoomAcoustics::Analysis>> rooms;

    if (analyze)
    {
        const auto bandwidth = bands == "third" ? OctaveFilterBank::Bandwidth::third : OctaveFilterBank::Bandwidth::octave;
        rooms.emplace();

        for (int c = 0; c < result.impulseResponse.getNumChannels(); ++c)
        {
            auto room = RoomAcoustics::analyse (result.impulseResponse.getReadPointer (c), result.impulseResponse.getNumSamples(), result.sampleRate, bandwidth, result.lowFrequency, result.highFrequency);

            if (! room.ok())
            {
                printLine (err, room.failure().message);
                return exitStatusFor (room.failure().kind);
            }

            rooms->push_back (std::move (*room));
        }
    }

    for (const auto& warning : warnings)
        printLine (err, "Warning: " + warning);

    const auto target = targetFor (recordingFile, outPath);
    const auto written = WavExporter::exportSignal (target.folder,
                                                    target.name,
                                                    target.suffix,
                                                    "impulse response",
                                                    result.impulseResponse,
                                                    result.sampleRate,
                                                    SweepParameters::BitDepth::Float32);

    if (! written.success)
    {
        printLine (err, "ERROR: " + written.errorMessage);
        return ExitStatus::failure;
    }

    DeconvolveReport report (result, written.file);
    report.setRoomAcoustics (rooms ? &*rooms : nullptr);
    report.setDistortion (curves ? &*curves : nullptr, distortion);

    if (! json)
        for (const auto& line : report.textLines())
            printLine (out, line);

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
                                                             SweepParameters::BitDepth::Float32);

        if (! harmonicFile.success)
        {
            printLine (err, "ERROR: " + harmonicFile.errorMessage);
            return ExitStatus::failure;
        }

        printLine (messages, "Harmonic " + order + " response: " + harmonicFile.file.getFullPathName());
    }

    if (! csvPath.empty())
    {
        const auto csvFile = fileFromArgument (csvPath);
        std::vector<std::pair<juce::File, juce::String>> tables;

        if (rooms)
            tables.emplace_back (csvFile, RoomAcousticsCsv::text (*rooms));

        if (distortion && curves)
            tables.emplace_back (rooms ? csvFile.getSiblingFile (csvFile.getFileNameWithoutExtension() + "_distortion.csv") : csvFile,
                                 report.distortionCsv());

        for (const auto& [file, text] : tables)
        {
            const auto table = CsvFile::write (file, text);

            if (! table.ok())
            {
                printLine (err, "ERROR: " + table.failure().message);
                return exitStatusFor (table.failure().kind);
            }

            printLine (messages, "Table: " + table->getFullPathName());
        }
    }

    if (json)
        printLine (out, juce::JSON::toString (report.toJson (warnings)));

    return ExitStatus::done;
}
