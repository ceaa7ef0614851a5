/*
 * Turns a recorded sweep, or an impulse response kept in a saved measurement, into an IR WAV file,
 * with optional harmonic files, CSV tables and a text or JSON summary. The constructor binds the
 * options to members, so the object has to stay in place while the command line is parsed; run()
 * then refuses option combinations that cannot work before it opens a file. A recording is
 * deconvolved there, while a saved measurement goes through writeSaved(), which takes the IR as
 * stored. Both paths fill an Analyses and meet in writeResult(), where the output files are made.
 * Analysis comes before writing, so a failed room analysis leaves no files behind. Two text
 * streams run through it all: err for problems, and report, which moves to standard error when
 * standard output carries the WAV data or the JSON object.
 */
#include "cli/DeconvolveCommand.h"

#include "cli/ProcessGuard.h"
#include "engine/Deconvolver.h"
#include "engine/LogText.h"
#include "export/CsvFile.h"
#include "export/DeconvolveReport.h"
#include "export/MeasurementFile.h"
#include "export/RoomAcousticsCsv.h"
#include "export/RoomAcousticsReport.h"
#include "export/WavExporter.h"
#include "export/WavFileReader.h"
#include "export/WavStreamWriter.h"

#include <cmath>
#include <filesystem>

namespace
{
// Ends the line without flushing, so a caller that wants it seen before long work has to flush the
// stream itself, as run() does before deconvolving.
void printLine (std::ostream& stream, const juce::String& line) { stream << line.toStdString() << '\n'; }

// Arguments are UTF-8, which a plain juce::String (const char*) would not decode, hence the
// explicit pointer type. A relative path is taken from the current working directory; an absolute
// one is used as it is.
juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (path.c_str())));
}

/** Reads one input; on failure prints why and says with which status to end. */
/** Where the impulse response goes: the folder, the name and the suffix as the
    exporter takes them.
*/
struct Target
{
    juce::String folder;
    juce::String name;
    // "_ir" when the name is derived from the input, empty when --out named the file itself, so
    // that a name the user chose gets nothing appended.
    juce::String suffix;
};

// Works out the destination from --out in three cases: not given, an existing folder, or a file
// name. For /rec/hall.wav these give hall + _ir in /rec, hall + _ir in the given folder, or the
// given name with no suffix.
Target targetFor (const juce::File& recording, const std::string& outPath)
{
    Target beside { recording.getParentDirectory().getFullPathName(), recording.getFileNameWithoutExtension(), "_ir" };

    // "-" for standard output also comes through here as if it were a name, but writeResult() does
    // not use the target for the impulse response then.
    if (outPath.empty())
        return beside;

    // As the shell resolves it: "sub/.." is the folder itself. The exporter
    // still follows no link below the folder this leads to.
    const auto out = juce::File ((std::filesystem::path (juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString())
                                  / std::filesystem::u8path (outPath))
                                     .lexically_normal()
                                     .string());

    // Asked of the file system, so a folder that does not exist yet is taken for a file name:
    // "--out new" writes a file called new, not into a folder new.
    if (out.isDirectory())
        return { out.getFullPathName(), beside.name, beside.suffix };

    // Only a wav extension is dropped; another dot belongs to the name. "take.wav" gives "take",
    // while "take.v2" stays "take.v2" instead of losing its ending.
    const auto name = out.hasFileExtension ("wav") ? out.getFileNameWithoutExtension() : out.getFileName();
    return { out.getParentDirectory().getFullPathName(), name, {} };
}

// The words --bands accepts and what they select. A further bandwidth needs its entry here and a
// mention in the option's help text in the constructor.
const Subcommand::Choices<OctaveFilterBank::Bandwidth> bandNames { { "octave", OctaveFilterBank::Bandwidth::octave }, { "third", OctaveFilterBank::Bandwidth::third } };

/** What was asked beyond the impulse response, and what it gave. */
struct Analyses
{
    // One entry per IR channel, in channel order; no value when --analyze was not given.
    std::optional<std::vector<RoomAcoustics::Analysis>> rooms;
    // No value when --distortion was not given, and also when it was but the curves could not be
    // had. showDistortion tells these two apart.
    std::optional<std::vector<DistortionAnalysis::Channel>> curves;
    bool showDistortion = false;
    bool json = false;
    // As typed on the command line, or empty for no table; resolved against the working directory
    // only when the tables are written.
    juce::String csvPath;
    // Kept for the JSON object, which repeats them; printing them to standard error is done
    // separately by the callers.
    juce::StringArray warnings;
};

/** The room-acoustic parameters of each of the IR's channels, into analyses;
    the exit status of a failure otherwise.
*/
std::optional<ExitStatus> analyseRooms (const Deconvolver::Result& result, OctaveFilterBank::Bandwidth bands, Analyses& analyses, std::ostream& err)
{
    // Engages the optional before the loop, so the channels can be appended. On a failure part of
    // the way through, it holds the channels done so far; both callers then return without using
    // it.
    analyses.rooms.emplace();

    for (int c = 0; c < result.impulseResponse.getNumChannels(); ++c)
    {
        // The sweep's frequency limits go along with the samples, as the IR holds nothing measured
        // outside them.
        auto room = RoomAcoustics::analyse (result.impulseResponse.getReadPointer (c), result.impulseResponse.getNumSamples(), result.sampleRate, bands, result.lowFrequency, result.highFrequency);

        if (! room.ok())
        {
            printLine (err, room.failure().message);
            return exitStatusFor (room.failure().kind);
        }

        analyses.rooms->push_back (std::move (*room));
    }

    return std::nullopt;
}

/** Writes the IR (to its file or to standard output) and its harmonics'
    responses, and prints what they are.
*/
ExitStatus writeResult (const Deconvolver::Result& result,
                        const Target& target,
                        bool toStandardOutput,
                        const Subcommand& command,
                        const Analyses& analyses,
                        std::ostream& out,
                        std::ostream& report,
                        std::ostream& err)
{
    // Stays an empty File when the IR goes to standard output; the summary is then given the words
    // "standard output" as well.
    juce::File irFile;
    // Lives until the function returns, so one scope spans the IR, the harmonics and the tables.
    // Its stop() is handed to both WAV exports.
    const ProcessGuard::ExportScope exporting;

    if (toStandardOutput)
    {
        const auto sent = WavStreamWriter::writeFloat (out, result.impulseResponse, result.sampleRate, "impulse response", "standard output");

        if (! sent)
        {
            printLine (err, "ERROR: " + sent.failure().message);
            return exitStatusFor (sent.failure().kind);
        }
    }
    else
    {
        const auto written = WavExporter::exportSignal (target.folder,
                                                        target.name,
                                                        target.suffix,
                                                        "impulse response",
                                                        result.impulseResponse,
                                                        result.sampleRate,
                                                        SweepParameters::BitDepth::Float32,
                                                        exporting.stop());

        if (! written.ok())
        {
            printLine (err, "ERROR: " + written.failure->message);
            return exitStatusFor (written.failure->kind);
        }

        // Noted only after the export has succeeded, and before the path is printed; the harmonics
        // and tables below follow the same order.
        ProcessGuard::noteWritten (written.file);

        irFile = written.file;
        command.printWritten (out, irFile);
    }

    DeconvolveReport summary (result, irFile, toStandardOutput ? juce::String ("standard output") : juce::String());
    // The report is given pointers into analyses, not values, with null for an analysis that has
    // no result. The caller's analyses outlives summary, so they stay valid through the text, CSV
    // and JSON made from it.
    summary.setRoomAcoustics (analyses.rooms ? &*analyses.rooms : nullptr);
    summary.setDistortion (analyses.curves ? &*analyses.curves : nullptr, analyses.showDistortion);

    if (! analyses.json)
        for (const auto& line : summary.textLines())
            printLine (report, line);

    // Named after the file the impulse response actually went to, so that they stay together.
    const auto stem = irFile.getFileNameWithoutExtension();

    // If the IR went to hall_ir.wav, the second harmonic is exported under the stem hall_ir with
    // the suffix _h2. A failure here ends the run but leaves the IR and earlier harmonics in
    // place.
    for (const auto& harmonic : result.harmonics)
    {
        // An order without samples has nothing to write, so it is passed over without a message.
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

        if (! harmonicFile.ok())
        {
            printLine (err, "ERROR: " + harmonicFile.failure->message);
            return exitStatusFor (harmonicFile.failure->kind);
        }

        ProcessGuard::noteWritten (harmonicFile.file);

        printLine (report, "Harmonic " + order + " response: " + harmonicFile.file.getFullPathName());
        command.printWritten (out, harmonicFile.file);
    }

    if (analyses.csvPath.isNotEmpty())
    {
        // The path was decoded from UTF-8 into a juce::String; toStdString() encodes it as UTF-8
        // again, which is what fileFromArgument() expects.
        const auto csvFile = fileFromArgument (analyses.csvPath.toStdString());
        std::vector<std::pair<juce::File, juce::String>> tables;

        // The room table takes the name given in --csv whenever there is one; the distortion table
        // has to make way for it.
        if (analyses.rooms)
            tables.emplace_back (csvFile, RoomAcousticsCsv::text (*analyses.rooms));

        // With both tables, "--csv out.csv" gives out.csv for the rooms and out_distortion.csv
        // beside it. With distortion alone, out.csv holds the distortion. If the curves were asked
        // for but not obtained, no table is made for them.
        if (analyses.showDistortion && analyses.curves)
            tables.emplace_back (analyses.rooms ? csvFile.getSiblingFile (csvFile.getFileNameWithoutExtension() + "_distortion.csv") : csvFile,
                                 summary.distortionCsv());

        for (const auto& [file, text] : tables)
        {
            // The tables are written in turn, so a failure on the second leaves the first on disk,
            // already noted and reported.
            const auto table = CsvFile::write (file, text);

            if (! table.ok())
            {
                printLine (err, "ERROR: " + table.failure().message);
                return exitStatusFor (table.failure().kind);
            }

            ProcessGuard::noteWritten (*table);
            printLine (report, "Table: " + table->getFullPathName());
            command.printWritten (out, *table);
        }
    }

    // Printed last, once the files are written: a run that fails earlier returns without an
    // object, and a script that finds one knows the files were completed.
    if (analyses.json)
        printLine (out, juce::JSON::toString (summary.toJson (analyses.warnings)));

    return ExitStatus::done;
}
} // namespace

//==============================================================================
DeconvolveCommand::DeconvolveCommand (CLI::App& app)
    : command (app,
               "deconvolve",
               "Turn a recording of a played sweep into its impulse response, "
               "written as a 32-bit float WAV file.")
{
    auto& parser = command.app();

    parser.add_option ("recording", recordingPath, "The recording (any number of channels), or a saved measurement (*" + MeasurementFile::fileSuffix.toStdString() + ")")
        ->type_name ("RECORDING.wav")
        ->required();
    // Not marked as required, because whether it is needed depends on the recording argument,
    // which the parser's own rule cannot look at. The callback below decides once the words have
    // been read.
    parser.add_option ("--sweep", sweepPath, "The sweep file that was played, as exported (not for a saved measurement)")
        ->type_name ("SWEEP.wav");
    parser.add_option ("--inverse", inversePath, "The sweep's inverse filter, as exported (not for a saved measurement)")
        ->type_name ("INVERSE.wav");

    // A saved measurement holds its IR already; a recording needs the sweep and its inverse.
    parser.parse_complete_callback ([this]
                                    {
                                        // Uses the same test as run(), so a command line let
                                        // through here without a sweep never reaches the code that
                                        // loads one.
                                        if (isMeasurement())
                                            return;

                                        // Thrown as the parser's own error type, so
                                        // CommandLine::run() catches it like any missing option
                                        // and can name a mistyped "--swep" left over on the line
                                        // instead of reporting --sweep as missing. When both files
                                        // are missing, the sweep is the one named.
                                        if (sweepPath.empty())
                                            throw CLI::RequiredError ("--sweep");

                                        if (inversePath.empty())
                                            throw CLI::RequiredError ("--inverse"); });
    // The default_str() texts here and below only word the help. An absent option leaves its
    // member at its initial value, so a changed default has to be changed in both places.
    parser.add_option ("--out", outPath, "The impulse response file (an existing folder: the default name inside it; - for standard output)")
        ->type_name ("IR.wav")
        ->default_str ("<recording>_ir.wav beside the recording");
    command.addNumber ("--length", lengthSeconds, "S", "Length of the impulse response")
        ->default_str ("the sweep's trailing silence");
    command.addWholeNumber ("--harmonics", harmonics, "N", "Also write the responses of harmonics 2 to N (exponential sweeps)")
        ->default_str ("none");
    command.addQuiet();
    parser.add_flag ("--analyze", analyze, "Also give the room-acoustic parameters (ISO 3382-1)");
    command.addChoice ("--bands", bands, bandNames, "The bands of --analyze: octave (63 Hz to 8 kHz) or third (50 Hz to 10 kHz)")
        ->default_str ("octave");
    parser.add_flag ("--distortion", distortion, "Also give the harmonics' distortion against frequency (exponential sweeps)");
    parser.add_flag ("--json", json, "Print one JSON object on standard output, messages on standard error");
    parser.add_option ("--csv", csvPath, "Write the table of --analyze (or of --distortion) as CSV")->type_name ("FILE");
}

bool DeconvolveCommand::wasChosen() const { return command.wasChosen(); }

// Decided by the end of the file name alone, in any letter case; the content is not looked at. The
// parse callback and run() both rely on it.
bool DeconvolveCommand::isMeasurement() const
{
    return juce::String (juce::CharPointer_UTF8 (recordingPath.c_str())).endsWithIgnoreCase (MeasurementFile::fileSuffix);
}

// The path without deconvolution: no sweep or inverse filter is read. run() has already made its
// own checks of the options, so what is refused here is only what a saved IR rules out.
ExitStatus DeconvolveCommand::writeSaved (bool toStandardOutput, std::ostream& out, std::ostream& report, std::ostream& err) const
{
    if (command.wasGiven ("--length") || command.wasGiven ("--harmonics"))
        return command.refuse (err, "--length and --harmonics need a recording: a saved measurement's impulse response is written as it was saved.");

    const auto file = fileFromArgument (recordingPath);
    const auto saved = MeasurementFile::read (file);

    if (! saved)
    {
        printLine (err, saved.failure().message);
        return exitStatusFor (saved.failure().kind);
    }

    printLine (report, "Reading the impulse response saved in " + file.getFullPathName() + "...");

    // Named after the measurement, as a recording's IR is after the recording.
    auto target = targetFor (file, outPath);

    // Recognises the name targetFor() derived by itself, from which only the part after the last
    // dot was removed, and takes off the whole measurement suffix instead. A different name given
    // with --out does not match and is kept.
    if (target.name == file.getFileNameWithoutExtension())
        target.name = file.getFileName().dropLastCharacters (MeasurementFile::fileSuffix.length());

    // What was asked of a recording is given from what the file holds: the
    // parameters from its IR, the curves as they were saved.
    Analyses analyses;
    analyses.showDistortion = distortion;
    analyses.json = json;
    analyses.csvPath = juce::String (juce::CharPointer_UTF8 (csvPath.c_str()));
    analyses.warnings = saved->response.warnings;

    if (distortion)
    {
        // The linear sweep is asked about first, since it explains why there are no curves; an
        // empty list is given as the reason only for an exponential sweep. An empty string means
        // that nothing is missing.
        const auto missing = ! saved->response.exponential ? juce::String ("a linear sweep does not separate the harmonics: there is no distortion to give.")
                             : saved->distortion.empty()   ? juce::String ("no distortion curves: the saved measurement holds none.")
                                                           : juce::String();

        if (missing.isEmpty())
            analyses.curves = saved->distortion;
        else
        {
            // Missing curves do not stop the command: the warning goes into the JSON object and to
            // standard error, and the impulse response is still written.
            analyses.warnings.add (missing);
            printLine (err, "Warning: " + missing);
        }
    }

    if (analyze)
        if (const auto failed = analyseRooms (saved->response, bands, analyses, err))
            return *failed;

    return writeResult (saved->response, target, toStandardOutput, command, analyses, out, report, err);
}

// The checks run from the options alone to the content of the files, so a wrong combination is
// reported before large recordings are read.
ExitStatus DeconvolveCommand::run (std::ostream& out, std::ostream& err) const
{
    // Asks whether the option was given, not only for its value: "--length 0" is refused, while
    // leaving it out asks for the default length.
    if (command.wasGiven ("--length") && lengthSeconds <= 0.0)
        return command.refuse (err, "The impulse response length must be more than 0 seconds.");

    if (command.wasGiven ("--harmonics") && harmonics < 2)
        return command.refuse (err, "--harmonics must be 2 or more: the first harmonic is the impulse response itself.");

    if (harmonics > Deconvolver::Settings::maxHarmonicResponses)
        return command.refuse (err, "--harmonics must be at most " + juce::String (Deconvolver::Settings::maxHarmonicResponses) + ", the highest order computed.");

    const auto toStandardOutput = Subcommand::isStandardOutput (outPath);

    // WAV data is binary and would fill a terminal with unreadable characters.
    if (toStandardOutput && Subcommand::standardOutputIsTerminal())
        return command.refuse (err, "--out -: standard output is a terminal; send it to a file or a pipe.");

    // The harmonic files take their names from the impulse response's file, and standard output
    // has none to offer.
    if (toStandardOutput && command.wasGiven ("--harmonics"))
        return command.refuse (err, "--out -: standard output takes the impulse response alone; --harmonics writes files beside it, so name a file.");

    if (! csvPath.empty() && ! analyze && ! distortion)
        return command.refuse (err, "--csv needs --analyze or --distortion: there is no table to write.");

    if (json && (toStandardOutput || command.wasGiven ("--quiet")))
        return command.refuse (err, "--json takes standard output for its object alone: it goes with neither --out - nor --quiet.");

    // Standard output carries the file or the object then, so the report goes beside the warnings.
    auto& report = command.report (toStandardOutput || json ? err : out);

    // Comes after the checks above, so they hold for a saved measurement too: "--harmonics 1" gets
    // the message about the range, not the one about needing a recording.
    if (isMeasurement())
        return writeSaved (toStandardOutput, out, report, err);

    const auto failed = [&err] (const Failure& why)
    {
        printLine (err, why.message);
        return exitStatusFor (why.kind);
    };

    const auto recording = WavFileReader::load (fileFromArgument (recordingPath));

    if (! recording)
        return failed (recording.failure());

    const auto sweep = WavFileReader::load (fileFromArgument (sweepPath));

    if (! sweep)
        return failed (sweep.failure());

    const auto inverse = WavFileReader::load (fileFromArgument (inversePath));

    if (! inverse)
        return failed (inverse.failure());

    // Pairs each path with its loaded file by pointer, which avoids copying the samples. The
    // recording is left out on purpose: it may have any number of channels, but there is one sweep
    // and one inverse filter for all of them.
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

    // The deconvolution takes a single rate for both files, so they have to agree exactly: 48000
    // Hz with 44100 Hz is refused. The recording's rate is passed separately and not compared
    // here.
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
    settings.floatingPointRecording = recording->isFloatingPoint;

    const auto recordingFile = fileFromArgument (recordingPath);
    printLine (report, "Deconvolving " + recordingFile.getFullPathName() + "...");
    // Brings the line out before the computation starts; in a buffered stream it could otherwise
    // appear only when the work is over.
    report.flush();

    const auto result = Deconvolver::deconvolve (recording->samples,
                                                 recording->sampleRate,
                                                 sweep->samples,
                                                 inverse->samples,
                                                 sweep->sampleRate,
                                                 settings);

    if (result.failure)
    {
        printLine (err, result.failure->message);
        return exitStatusFor (result.failure->kind);
    }

    Analyses analyses;
    analyses.showDistortion = distortion;
    analyses.json = json;
    analyses.csvPath = juce::String (juce::CharPointer_UTF8 (csvPath.c_str()));
    // A reference, so that what is added below also reaches the JSON object through analyses.
    auto& warnings = analyses.warnings;
    warnings = result.warnings;

    // Only a warning, because the impulse response of a linear sweep is still valid and gets
    // written.
    if (harmonics >= 2 && ! result.exponential)
        warnings.add ("a linear sweep has no separate harmonic responses; none were written.");

    if (distortion && ! result.exponential)
        warnings.add ("a linear sweep does not separate the harmonics: there is no distortion to give.");

    // The distortion curves come from one more deconvolution, the harmonics' whole responses.
    if (result.exponential && distortion)
    {
        auto analysed = DistortionAnalysis::analyse (recording->samples, recording->sampleRate, sweep->samples, inverse->samples, sweep->sampleRate);

        // A failure here costs only the curves. The impulse response is already computed, so the
        // reason becomes a warning and the run goes on.
        if (analysed.ok())
            analyses.curves = std::move (*analysed);
        else
            warnings.add ("no distortion curves: " + analysed.failure().message);
    }

    // Unlike missing distortion curves, a failed room analysis ends the command with its own exit
    // status, before anything is written.
    if (analyze)
        if (const auto refused = analyseRooms (result, bands, analyses, err))
            return *refused;

    // Printed before the files are written, so they are seen even if a write then fails. This
    // happens with --json too, where the object carries the same texts.
    for (const auto& warning : warnings)
        printLine (err, "Warning: " + warning);

    return writeResult (result, targetFor (recordingFile, outPath), toStandardOutput, command, analyses, out, report, err);
}
