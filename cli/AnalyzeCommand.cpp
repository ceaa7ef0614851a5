/*
 * Registers a subcommand with the parser, then turns an impulse-response file into a
 * room-acoustics report. The constructor binds the options to members, which parsing fills in, so
 * run() relies on the parse having finished. run() loads the audio from either kind of file into
 * one form, analyses it channel by channel, and prints a table or JSON before any CSV is written.
 * A failure at any stage prints its message to err and returns the exit status for its kind.
 */
#include "cli/AnalyzeCommand.h"

#include "export/CsvFile.h"
#include "export/MeasurementFile.h"
#include "export/RoomAcousticsCsv.h"
#include "export/RoomAcousticsReport.h"
#include "export/WavFileReader.h"

namespace
{
void printLine (std::ostream& stream, const juce::String& line) { stream << line.toStdString() << '\n'; }

juce::File fileFromArgument (const std::string& path)
{
    // An absolute path replaces the working directory here; a relative one is resolved against it.
    // The bytes are decoded explicitly as UTF-8 so that non-ASCII names survive.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (path.c_str())));
}
} // namespace

AnalyzeCommand::AnalyzeCommand (CLI::App& app)
{
    // The application owns the subcommand, so this pointer is valid only as long as the
    // application lives.
    subcommand = app.add_subcommand ("analyze",
                                     "The room-acoustic parameters (ISO 3382-1) of an impulse response: "
                                     "EDT, T20, T30, C50, C80, D50 and Ts, broadband and per band.");
    auto& command = *subcommand;

    command.add_option ("ir", irPath, "The impulse response (any number of channels), or a saved measurement (*" + MeasurementFile::fileSuffix.toStdString() + ")")
        ->type_name ("IR.wav")
        ->required();
    // default_str only sets the text shown in the help. The value used when the option is absent
    // is the member's initialiser, so change the two together.
    command.add_option ("--bands", bands, "Octave bands (63 Hz to 8 kHz) or third-octave bands (50 Hz to 10 kHz)")
        ->type_name ("octave|third")
        ->check (CLI::IsMember ({ "octave", "third" }))
        ->default_str ("octave");
    command.add_flag ("--json", json, "Print one JSON object on standard output, messages on standard error");
    command.add_option ("--csv", csvPath, "Also write the table as CSV")->type_name ("FILE");
}

bool AnalyzeCommand::wasChosen() const { return subcommand->parsed(); }

ExitStatus AnalyzeCommand::run (std::ostream& out, std::ostream& err) const
{
    auto& messages = json ? err : out;
    const auto file = fileFromArgument (irPath);

    // A saved measurement's IR is analysed as its exported WAV would be.
    auto read = [&file]() -> Outcome<WavFileReader::Audio>
    {
        if (! file.getFileName().endsWithIgnoreCase (MeasurementFile::fileSuffix))
            return WavFileReader::load (file);

        auto saved = MeasurementFile::read (file);

        if (! saved)
            return saved.failure();

        WavFileReader::Audio audio;
        audio.samples = std::move (saved->response.impulseResponse);
        audio.sampleRate = saved->response.sampleRate;
        return audio;
    }();

    if (! read)
    {
        printLine (err, read.failure().message);
        return exitStatusFor (read.failure().kind);
    }

    printLine (messages, "Analysing " + file.getFullPathName() + "...");
    messages.flush();

    // The parser's check admits only the two words, so anything but "third" is "octave".
    const auto bandwidth = bands == "third" ? OctaveFilterBank::Bandwidth::third : OctaveFilterBank::Bandwidth::octave;
    std::vector<RoomAcoustics::Analysis> channels;

    for (int c = 0; c < read->samples.getNumChannels(); ++c)
    {
        // The last two arguments run from 0 to half the sample rate: 24000 for a file at 48000 Hz.
        auto analysis = RoomAcoustics::analyse (read->samples.getReadPointer (c), read->samples.getNumSamples(), read->sampleRate, bandwidth, 0.0, 0.5 * read->sampleRate);

        // One failing channel ends the run before any result is printed, so no partial table
        // appears.
        if (! analysis.ok())
        {
            printLine (err, "Cannot analyse " + file.getFullPathName() + ": " + analysis.failure().message);
            return exitStatusFor (analysis.failure().kind);
        }

        channels.push_back (std::move (*analysis));
    }

    if (json)
    {
        printLine (out, juce::JSON::toString (RoomAcousticsReport::toJson (read->sampleRate, channels)));
    }
    else
    {
        for (const auto& line : RoomAcousticsReport::textLines (channels))
            printLine (out, line);
    }

    // The results are already on out by now, so a failed write changes the exit status but doesn't
    // withdraw them.
    if (! csvPath.empty())
    {
        const auto written = CsvFile::write (fileFromArgument (csvPath), RoomAcousticsCsv::text (channels));

        if (! written.ok())
        {
            printLine (err, "ERROR: " + written.failure().message);
            return exitStatusFor (written.failure().kind);
        }

        printLine (messages, "Table: " + written->getFullPathName());
    }

    return ExitStatus::done;
}
