/*
 * Takes a parsed command line through one measurement. run() checks the settings, reads or
 * generates the sweep and its inverse, opens a device, plays and records, analyses, writes two
 * files and prints the report, in that order, so a mistake in the options is told before any sound
 * is played. The helpers that can fail return an Outcome, and run() stops at a failure, which
 * fail() prints and turns into the exit status. Results go to out, progress, warnings and errors
 * to err, so that out holds nothing but the report.
 */
#include "cli/MeasureCommand.h"

#include "cli/StrictNumbers.h"
#include "cli/SweepOptions.h"
#include "device/DuplexRecorder.h"
#include "device/OnDemandDeviceManager.h"
#include "engine/LogText.h"
#include "engine/MeasurementAnalysis.h"
#include "engine/MeasurementSetup.h"
#include "engine/MeasurementText.h"
#include "engine/SweepGenerator.h"
#include "export/DeconvolveReport.h"
#include "export/WavExporter.h"
#include "export/WavFileReader.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
void printLine (std::ostream& stream, const juce::String& line) { stream << line.toStdString() << '\n'; }

// The parser hands over plain bytes; reading them as UTF-8 keeps accented file and device names
// intact.
juce::String fromUtf8 (const std::string& text) { return juce::String (juce::CharPointer_UTF8 (text.c_str())); }

juce::File fileFromArgument (const std::string& path)
{
    // getChildFile() returns an absolute path unchanged and resolves a relative one against the
    // current directory, so both forms work here.
    return juce::File::getCurrentWorkingDirectory().getChildFile (fromUtf8 (path));
}

/** The sweep and its inverse, one channel each, at one rate. */
struct Signals
{
    juce::AudioBuffer<float> sweep;
    juce::AudioBuffer<float> inverse;
    double sampleRate = 0.0;
};

// Loads both files in one loop, each into the buffer its tuple points at. A failure at either file
// returns at once, and the half-filled signals are dropped.
Outcome<Signals> readSignals (const std::string& sweepPath, const std::string& inversePath)
{
    Signals signals;

    for (const auto& [path, what, target] : { std::tuple (sweepPath, "sweep", &signals.sweep), std::tuple (inversePath, "inverse filter", &signals.inverse) })
    {
        auto read = WavFileReader::load (fileFromArgument (path));

        if (! read)
            return read.failure();

        // The sweep is played from one channel and the inverse belongs to that one signal, so a
        // stereo file is refused rather than mixed or cut down.
        if (read->samples.getNumChannels() != 1)
            return Failure::badInput ("Cannot use " + fileFromArgument (path).getFullPathName() + " as the " + what + ": it has "
                                      + juce::String (read->samples.getNumChannels()) + " channels, not one.");

        // The rate is still 0 at the first file, so only the second is compared. Half a hertz of
        // difference is the limit: 48000 and 48000.4 pass as equal, 44100 and 48000 do not.
        if (signals.sampleRate > 0.0 && std::abs (signals.sampleRate - read->sampleRate) >= 0.5)
            return Failure::badInput ("The sweep and the inverse filter have different sample rates.");

        signals.sampleRate = read->sampleRate;
        *target = std::move (read->samples);
    }

    return signals;
}

/** Chooses TYPE[:NAME] on the manager (both directions); the default device otherwise. */
Outcome<bool> chooseDevice (OnDemandDeviceManager& manager, const juce::String& choice)
{
    // With no choice the default device has to open, so its error ends the command. With a choice
    // the error is ignored, because another device is about to be set up.
    if (const auto error = manager.initialise (0, 2, nullptr, false); error.isNotEmpty() && choice.isEmpty())
        return Failure::device (MeasurementText::deviceNotOpened (error));

    if (choice.isEmpty())
        return true;

    // Only the first colon separates, so a device name may hold more of them: "ALSA:hw:0" gives
    // the type "ALSA" and the name "hw:0". Without a colon the whole text is the type and the name
    // stays empty, which selects that type's default device below.
    const auto typeName = choice.upToFirstOccurrenceOf (":", false, false);
    const auto deviceName = choice.fromFirstOccurrenceOf (":", false, false);

    if (! typeName.equalsIgnoreCase ("ALSA"))
        manager.offerEveryDeviceType();

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        // The type matches in any letter case; the device name further down must match exactly.
        if (! type->getTypeName().equalsIgnoreCase (typeName))
            continue;

        // The type is made current before the setup is read and changed, and JUCE requires a scan
        // before a type is asked for its device names.
        manager.setCurrentAudioDeviceType (type->getTypeName(), true);
        type->scanForDevices();

        auto setup = manager.getAudioDeviceSetup();
        const auto outputs = type->getDeviceNames (false);
        const auto inputs = type->getDeviceNames (true);
        // The default index can be negative when there is no default, hence the clamp to 0. With
        // an empty list, index 0 yields an empty name, which neither list contains, so the choice
        // is reported as unknown.
        const auto name = deviceName.isNotEmpty() ? deviceName : outputs[juce::jmax (0, type->getDefaultDeviceIndex (false))];

        if (! outputs.contains (name) && ! inputs.contains (name))
            return Failure::device (MeasurementText::deviceUnknown (choice));

        // A name found in one direction only is still accepted. An input-only device leaves the
        // output name empty; an output-only device is paired with the type's default input.
        setup.outputDeviceName = outputs.contains (name) ? name : juce::String();
        setup.inputDeviceName = inputs.contains (name) ? name : inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];

        if (const auto error = manager.setAudioDeviceSetup (setup, true); error.isNotEmpty())
            return Failure::device (MeasurementText::deviceNotOpened (error));

        return true;
    }

    // Reached only when no available type has the requested name.
    return Failure::device (MeasurementText::deviceUnknown (choice));
}

// Plays the sweep and blocks until the recording is full or the deadline passes. referenceChannel
// and dropouts are written only if the recorder started; after a failed start they keep the
// caller's values.
Outcome<juce::AudioBuffer<float>> record (juce::AudioDeviceManager& manager,
                                          const Signals& signals,
                                          const MeasurementSetup& setup,
                                          int& referenceChannel,
                                          int& dropouts)
{
    DuplexRecorder recorder (manager);
    const auto started = recorder.start (signals.sweep, signals.sampleRate, setup);

    switch (started.problem)
    {
        case DuplexRecorder::Problem::noDevice:
            return Failure::device (MeasurementText::deviceNotOpened (started.deviceError));
        case DuplexRecorder::Problem::unsupportedRate:
            // The text is a log line; the part up to and including its first ": " is cut off, as
            // the error is printed without that prefix.
            return Failure::device (LogText::measureUnsupportedRate (signals.sampleRate, started.availableRates).fromFirstOccurrenceOf (": ", false, false));
        case DuplexRecorder::Problem::noInput:
            return Failure::device (LogText::measureNoInput().fromFirstOccurrenceOf (": ", false, false));
        case DuplexRecorder::Problem::missingChannel:
            return Failure::device (started.channelProblem);
        case DuplexRecorder::Problem::none:
            break;
    }

    // The device's thread fills the recording; a stream that stalls for good
    // ends the wait well after the signal's own length.
    const auto expected = recorder.getTotalSamples();
    // Twice the signal's length plus ten seconds, in milliseconds: 480000 samples at 48000 Hz last
    // 10 s, so the wait ends after 20000 + 10000 ms at the latest.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0 * expected / signals.sampleRate + 10000.0;

    while (! recorder.isComplete() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (20);

    // The recorder is stopped before its results are read, and released only once the recording
    // has been taken out of it.
    recorder.stop();
    referenceChannel = recorder.getReferenceChannel();
    dropouts = recorder.getDropouts();
    auto recording = recorder.takeRecording();
    recorder.release();

    // This is how a passed deadline shows: the loop above ends without saying why, and a partial
    // recording is refused instead of analysed.
    if (recording.getNumSamples() < expected)
        return Failure::device (MeasurementText::measurementTooShort (recording.getNumSamples(), expected));

    return recording;
}

// Infinities get a text of their own, since a silent channel's level is minus infinity in
// decibels. Finite values keep two decimals: -3.14159 becomes "-3.14 dBFS".
juce::String decibels (double value, const juce::String& unit)
{
    if (! std::isfinite (value))
        return (value > 0 ? "+inf " : "-inf ") + unit;

    return juce::String (value, 2) + " " + unit;
}

/** The deconvolve report's object, and the measurement's own keys. */
juce::var reportObject (const MeasurementAnalysis::Result& measured, const juce::File& irFile, const juce::File& recordingFile)
{
    auto object = DeconvolveReport (measured.response, irFile).toJson (measured.response.warnings);
    // A var shares its DynamicObject by reference, so the properties set through this pointer
    // appear in the object returned. It relies on toJson() returning an object, as the pointer
    // would otherwise be null.
    auto* keys = object.getDynamicObject();
    keys->setProperty ("recording", recordingFile.getFullPathName());
    keys->setProperty ("referenceUsed", measured.referenceUsed);
    keys->setProperty ("repeats", measured.repeats);
    keys->setProperty ("dropouts", measured.dropouts);
    return object;
}

// The plain-text counterpart of reportObject(), one fact a line. Both take the paths of the files
// as written, not the names asked for.
void printReport (std::ostream& out, const MeasurementAnalysis::Result& measured, const juce::File& irFile, const juce::File& recordingFile)
{
    const auto& response = measured.response;
    const auto& ir = response.impulseResponse;
    printLine (out, "Recording: " + recordingFile.getFullPathName());
    printLine (out,
               "Impulse response: " + irFile.getFullPathName() + " (" + juce::String (ir.getNumChannels())
                   + (ir.getNumChannels() == 1 ? " channel, " : " channels, ") + juce::String (ir.getNumSamples())
                   + " samples at " + juce::String (response.sampleRate) + " Hz)");
    printLine (out,
               "Band: " + juce::String (juce::roundToInt (response.lowFrequency)) + " Hz to "
                   + juce::String (juce::roundToInt (response.highFrequency)) + " Hz, "
                   + (response.exponential ? "exponential" : "linear") + " sweep");
    printLine (out,
               measured.referenceUsed ? MeasurementText::referenceTiming (measured.referenceDelay, response.sampleRate)
                                      : MeasurementText::noReference());

    // With 4 repeats and 1 left out, the line is given 3 and 4. A single sweep has nothing to
    // average and gets no line.
    if (measured.repeats > 1)
        printLine (out, MeasurementText::repeatsAveraged (measured.repeats - measured.repeatsLeftOut.size(), measured.repeats));

    for (size_t channel = 0; channel < response.peakSample.size(); ++channel)
    {
        // Channels are stored from 0 and printed from 1. A peak at sample 4800 at 48000 Hz is 1000
        // * 4800 / 48000 = 100.000 ms. peakDbfs is read with the same index, so it must be as long
        // as peakSample.
        const auto peak = response.peakSample[channel];
        printLine (out,
                   "Channel " + juce::String ((int) channel + 1) + ": peak at sample " + juce::String (peak) + " ("
                       + juce::String (1000.0 * peak / response.sampleRate, 3) + " ms), " + decibels (response.peakDbfs[channel], "dBFS"));
    }

    printLine (out, MeasurementText::noiseFloors (response.tailDb));

    for (const auto& line : DeconvolveReport (response, irFile).harmonicLines())
        printLine (out, line);
}

// Lets run() report and leave in one statement; the failure's kind alone decides the exit status.
ExitStatus fail (std::ostream& err, const Failure& failure)
{
    printLine (err, failure.message);
    return exitStatusFor (failure.kind);
}
} // namespace

//==============================================================================
MeasureCommand::MeasureCommand (CLI::App& app)
    : folder (juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString())
{
    // The options write straight into this object's members, so it must stay alive and in place
    // until parsing is over. The default texts given here are only for the help; the real defaults
    // are the members' initial values.
    subcommand = app.add_subcommand ("measure",
                                     "Play a sweep and record it through an audio device, then write the recording "
                                     "and its impulse response.");
    auto& command = *subcommand;
    SweepOptions::add (command, parameters);

    command.add_option ("--sweep", sweepPath, "Play this sweep file instead of making one (needs --inverse)")->type_name ("SWEEP.wav");
    command.add_option ("--inverse", inversePath, "The inverse filter of --sweep")->type_name ("INVERSE.wav");
    command.add_option ("--device", device, "The audio device, as `devices` lists it")->type_name ("TYPE:NAME")->default_str ("the default device");
    StrictNumbers::addInt (command, "--output-channel", outputChannel, "N", "The output that plays the sweep");
    command.add_option ("--input-channels", inputChannels, "The inputs measured, counted from 1")->type_name ("LIST")->default_str ("1");
    command.add_option ("--reference", reference, "A loopback timing reference: an output playing the sweep too, wired back to an input")
        ->type_name ("OUT:IN")
        ->default_str ("none");
    // The parser checks only that this is an int. A value such as 17 gets through here, and the
    // range is left to the validation in run().
    StrictNumbers::addInt (command, "--repeats", repeats, "N", "Play the sweep N times back to back and average (1 to 16)");
    command.add_option ("--folder", folder, "Folder for the two files, created if missing")->type_name ("DIR")->default_str ("the current directory");
    command.add_option ("--name", name, "Base name: NAME_recording.wav and NAME_ir.wav")->type_name ("NAME")->default_str ("Tarnwell");
    command.add_flag ("--json", json, "Print one JSON object on standard output (messages stay on standard error)");
}

bool MeasureCommand::wasChosen() const { return subcommand->parsed(); }

ExitStatus MeasureCommand::run (std::ostream& out, std::ostream& err) const
{
    // Everything the command line says is checked before the device is touched.
    MeasurementSetup setup;
    // The command line counts channels from 1 and the setup from 0, so the default of 1 becomes 0.
    setup.outputChannel = outputChannel - 1;
    setup.repeats = repeats;

    const auto inputs = MeasurementSetup::parseChannelList (fromUtf8 (inputChannels));

    if (! inputs.ok())
        return fail (err, inputs.failure());

    setup.inputChannels = *inputs;

    // An empty text means no reference was asked for, and the setup keeps its own initial values.
    if (! reference.empty())
    {
        const auto pair = MeasurementSetup::parseReference (fromUtf8 (reference));

        if (! pair.ok())
            return fail (err, pair.failure());

        setup.referenceOutput = pair->first;
        setup.referenceInput = pair->second;
    }

    // The problems are printed together, one a line, so that several wrong options can be
    // corrected in one go.
    if (const auto problems = setup.validate(); ! problems.isEmpty())
    {
        for (const auto& problem : problems)
            printLine (err, problem);

        return ExitStatus::badInput;
    }

    const auto baseName = fromUtf8 (name);

    // The name becomes the start of two file names inside the folder. A separator, as in
    // "takes/one", or a dot name could lead out of that folder.
    if (baseName.isEmpty() || baseName.containsAnyOf ("/\\") || baseName == "." || baseName == "..")
        return fail (err, Failure::badInput ("The name must be a plain file name, without folders."));

    // The two tests differ exactly when one path is given without the other.
    if (sweepPath.empty() != inversePath.empty())
        return fail (err, Failure::badInput ("--sweep and --inverse go together."));

    Signals signals;

    // With files given, the generate options are neither validated nor used; the sample rate comes
    // from the files.
    if (! sweepPath.empty())
    {
        auto read = readSignals (sweepPath, inversePath);

        if (! read.ok())
            return fail (err, read.failure());

        signals = std::move (*read);
    }
    else
    {
        if (const auto problems = parameters.validate(); ! problems.isEmpty())
        {
            for (const auto& problem : problems)
                printLine (err, problem);

            return ExitStatus::badInput;
        }

        auto generated = SweepGenerator::generate (parameters);

        if (! generated.ok())
            return fail (err, *generated.failure);

        signals.sweep = std::move (generated.sweep);
        signals.inverse = std::move (generated.inverse);
        signals.sampleRate = generated.sampleRate;
    }

    // The device layer wants a message thread: this one, with no window.
    const juce::ScopedJuceInitialiser_GUI juce;
    // Declared after the initialiser and so destroyed before it: the manager needs JUCE's message
    // thread until its own end.
    OnDemandDeviceManager manager;

    if (const auto chosen = chooseDevice (manager, fromUtf8 (device)); ! chosen.ok())
        return fail (err, chosen.failure());

    // Progress goes to err, so that out holds the report alone.
    printLine (err, LogText::measuring (setup.inputChannels.size(), signals.sampleRate));
    int referenceChannel = -1;
    int dropouts = 0;
    auto recording = record (manager, signals, setup, referenceChannel, dropouts);
    // Closed whether or not the recording succeeded, so the device is not held during the analysis
    // and the export.
    manager.closeAudioDevice();

    if (! recording.ok())
        return fail (err, recording.failure());

    MeasurementAnalysis::Input input;
    // The input only points at the recording and the signals, so they must outlive the analysis.
    // They are not moved from, and the recording is exported afterwards.
    input.recording = &*recording;
    input.sampleRate = signals.sampleRate;
    input.sweep = &signals.sweep;
    input.inverse = &signals.inverse;
    input.repeats = setup.repeats;
    input.referenceChannel = referenceChannel;
    input.deviceDropouts = dropouts;

    const auto measured = MeasurementAnalysis::analyse (input);

    if (! measured.ok())
        return fail (err, measured.failure());

    // Nothing is exported until the analysis has succeeded. The recording goes first, and a
    // failure of the second export does not make run() remove it.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (fromUtf8 (folder)).getFullPathName();
    const auto recordingWritten = WavExporter::exportSignal (target, baseName, "_recording", "recording", *recording, signals.sampleRate, SweepParameters::BitDepth::Float32);

    if (! recordingWritten.ok())
        return fail (err, *recordingWritten.failure);

    const auto irWritten = WavExporter::exportSignal (target,
                                                      baseName,
                                                      "_ir",
                                                      "impulse response",
                                                      measured->response.impulseResponse,
                                                      measured->response.sampleRate,
                                                      SweepParameters::BitDepth::Float32);

    if (! irWritten.ok())
        return fail (err, *irWritten.failure);

    // Warnings are printed here in either output mode, and do not change the exit status.
    for (const auto& warning : measured->response.warnings)
        printLine (err, "Warning: " + warning);

    if (json)
        printLine (out, juce::JSON::toString (reportObject (*measured, irWritten.file, recordingWritten.file), true));
    else
        printReport (out, *measured, irWritten.file, recordingWritten.file);

    return ExitStatus::done;
}
