// Open Recording...: a WAV recording of the current sweep, chosen in the file
// dialog (answered by a zenity stub), deconvolved and shown; and the view's
// two exports, read back by sox and SciPy.

#include "MainComponentFixture.h"
#include "ZenityStub.h"
#include "export/MeasurementFile.h"
#include "ui/ImpulseResponseWindow.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// Writes the buffer as a 32-bit float WAV, one file channel per buffer channel. The rate only goes
// into the header: the samples are the same for every rate, which is how a test makes a file that
// claims another one. False when no writer could be made or the write failed.
bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    // An output stream on an existing file starts at its end, so a leftover file would keep its
    // old bytes in front of the new header.
    file.deleteFile();
    // The writer factory takes a plain pointer, so ownership is given up here and must be settled
    // by hand on both outcomes below.
    auto* stream = file.createOutputStream().release();
    juce::WavAudioFormat format;
    // 32 bits is floating point for this format; the writer owns the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));

    // Without a writer nobody has taken the stream over, so it is freed here. After a success the
    // writer deletes it, and a second delete would be a double free.
    if (writer == nullptr)
        delete stream;

    // The writer goes out of scope on return, which completes the header and closes the file;
    // callers can hand the path to another program straight away.
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** What a program prints, as bytes. */
juce::MemoryBlock runForOutput (const juce::StringArray& command)
{
    juce::ChildProcess process;
    juce::MemoryBlock output;

    // A program that cannot start gives an empty block, just like one that prints nothing, so
    // callers have to check the content.
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return output;

    char chunk[65536];

    for (;;)
    {
        // Blocks until the chunk is full or the program closes its output; zero or less means that
        // there is nothing more to come.
        const auto read = process.readProcessOutput (chunk, (int) sizeof (chunk));

        if (read <= 0)
            break;

        // The bytes are kept as they are, zeros included, because scipySamples() sends raw floats
        // through here, which a string would not preserve.
        output.append (chunk, (size_t) read);
    }

    // Waiting comes after the output is drained: a program blocked on a full pipe would not exit,
    // and the wait would run to its timeout.
    process.waitForProcessToFinish (60000);
    return output;
}

// With a flag soxi prints a single value and a line end; trimming leaves the bare value, so that
// it can be compared for equality, such as "32" for -b.
juce::String soxInfo (const juce::File& file, const char* flag)
{
    return runForOutput ({ "soxi", flag, file.getFullPathName() }).toString().trim();
}

/** Every sample as SciPy's WAV reader reads it, interleaved (sox reads
    floats through 24-bit integers, too coarse for an impulse response's tail).
*/
std::vector<float> scipySamples (const juce::File& file)
{
    // Only the samples go to stdout, as little-endian 32-bit floats. The assertion on the data
    // type comes before the write, so any other sample format yields no output at all, and the
    // caller sees a wrong sample count.
    const auto script = "import sys, numpy, scipy.io.wavfile as w\n"
                        "rate, data = w.read (sys.argv[1])\n"
                        "assert data.dtype == numpy.float32, data.dtype\n"
                        "sys.stdout.buffer.write (data.astype ('<f4').tobytes())\n";
    const auto raw = runForOutput ({ "/usr/bin/python3", "-c", script, file.getFullPathName() });
    // The vector is sized from the bytes received, so empty output gives an empty vector. The copy
    // takes the bytes for floats of this machine, which holds on little-endian hosts.
    std::vector<float> samples (raw.getSize() / sizeof (float));
    std::memcpy (samples.data(), raw.getData(), samples.size() * sizeof (float));
    return samples;
}

/** Whether sox reads the file's format, and SciPy its samples, as the buffer. */
void expectFileHolds (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_EQ (soxInfo (file, "-c"), juce::String (buffer.getNumChannels()));
    EXPECT_EQ (soxInfo (file, "-r"), juce::String (juce::roundToInt (rate)));
    EXPECT_EQ (soxInfo (file, "-b"), "32");
    EXPECT_EQ (soxInfo (file, "-e"), "Floating Point PCM");

    const auto samples = scipySamples (file);
    const auto channels = (size_t) buffer.getNumChannels();
    // The loop below indexes the samples unchecked, so the counts have to agree before it starts.
    ASSERT_EQ (samples.size(), channels * (size_t) buffer.getNumSamples());

    // Compared exactly, with no tolerance, since floats are stored as floats. The file is
    // interleaved: sample 480 of the second of two channels is at 480 * 2 + 1 = 961. The first
    // difference ends the check, instead of one failure for each sample.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (size_t c = 0; c < channels; ++c)
            if (samples[(size_t) i * channels + c] != buffer.getSample ((int) c, i))
                FAIL() << "sample " << i << " of channel " << c + 1 << " differs: " << samples[(size_t) i * channels + c] << " read, " << buffer.getSample ((int) c, i) << " written";
}
}

//==============================================================================
class OpenRecording : public MainComponentFixture
{
protected:
    // Leaves each test with a component, a generated sweep of 1 s followed by 0.5 s of silence,
    // and an empty folder. The sliders come before generate(), which makes the sweep from their
    // values.
    void SetUp() override
    {
        create();
        setSlider (ui().sweepTimeSlider(), 1.0);
        setSlider (ui().postSilenceSlider(), 0.5);
        generate();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        // The fixture shuts down while the folder still exists; only then are the files in it
        // deleted.
        MainComponentFixture::TearDown();
        folder.deleteRecursively();
    }

    /** The current sweep through a room: 10 ms late at half the level with a
        reflection 20 ms after it, on the first channel, and a plain wire 2 ms
        late on the second.
    */
    juce::AudioBuffer<float> roomRecording()
    {
        // 0.2 s at 48000 Hz. The latest copy of the sweep starts at sample 1440, so it still ends
        // inside the buffer.
        const auto extraSamples = 9600;
        // Needs a generated sweep: after destroy() and create() there is no current result until
        // generate() has run again.
        const auto& sweep = ui().currentResult()->sweep;
        juce::AudioBuffer<float> recording (2, sweep.getNumSamples() + extraSamples);
        // A new buffer is not cleared by itself, and addFrom() adds to what is there.
        recording.clear();
        // At 48000 Hz, 480 samples are 10 ms. The reflection starts at 1440, 960 samples or 20 ms
        // later, and its negative gain makes it an inverted copy. The two overlap for most of the
        // sweep, so only deconvolution can tell them apart.
        recording.addFrom (0, 480, sweep, 0, 0, sweep.getNumSamples(), 0.5f);
        recording.addFrom (0, 1440, sweep, 0, 0, sweep.getNumSamples(), -0.25f);
        recording.addFrom (1, 96, sweep, 0, 0, sweep.getNumSamples(), 1.0f);
        return recording;
    }

    /** Opens the file through the dialog and waits until the workflow is idle again. */
    void open (const juce::File& file)
    {
        // Counted before the click, so that the wait below is for this dialog and not for one
        // closed earlier in the test.
        const auto opened = zenity.timesOpened();
        zenity.answer (file);
        ASSERT_TRUE (ui().openRecordingButton().isEnabled());
        click (ui().openRecordingButton());
        ASSERT_TRUE (zenity.waitUntilClosed (opened + 1));
        // The dialog closing is only the start: the file is read and deconvolved after it. The
        // flush that follows runs the messages already posted by then, so tests can look at the
        // log and the window at once.
        ASSERT_TRUE (MessagePump::until ([this]
                                         { return ui().measurement().getState() == MeasurementWorkflow::State::idle; }));
        ASSERT_TRUE (MessagePump::flush());
    }

    // One stub answers all dialogs of a test, files and folders alike, so its count of openings
    // runs across both kinds.
    ZenityStub zenity;
    // Only a path at this point; SetUp() makes the directory.
    juce::File folder = uniqueTempFile ("tarnwell-open-");
};

// Follows a synthetic recording whose impulse response is known in advance from opening to export,
// so the results can be checked against the delays and gains in roomRecording().
TEST_F (OpenRecording, ARoomRecordingOfTheSweepShowsTheRoomsImpulseResponse)
{
    const auto file = folder.getChildFile ("room.wav");
    const auto recording = roomRecording();
    ASSERT_TRUE (writeFloatWav (file, recording, 48000.0));

    open (file);

    EXPECT_EQ (zenity.lastArguments().contains ("--title=Open recording"), true) << zenity.lastArguments().joinIntoString (" ");
    EXPECT_TRUE (logMessages().contains ("Opening recording: " + file.getFullPathName()));

    const auto outcome = ui().measurement().getOutcome();
    ASSERT_NE (outcome, nullptr) << ui().logView().getText();
    EXPECT_EQ (outcome->origin, "Recording room.wav");
    ASSERT_EQ (outcome->channels.size(), 2u);

    // The room's direct sound 10 ms in at -6 dB, its reflection with its sign,
    // and the wire 2 ms in.
    const auto& response = outcome->response;
    // The delays of roomRecording() come back as peak positions: the deconvolved response counts
    // from the start of the sweep, so a copy added at sample 480 peaks at 480.
    EXPECT_EQ (response.peakSample[0], 480);
    EXPECT_EQ (response.peakSample[1], 96);
    // Half the level is 20 * log10 (0.5) = -6.02 dB. Taking the difference of the two channels,
    // the second at full level, leaves out any scale common to both.
    EXPECT_NEAR (response.peakDbfs[0] - response.peakDbfs[1], -6.02, 0.05);
    // The reflection's gain over the direct sound's: -0.25 / 0.5 = -0.5. A response that lost the
    // sign would give +0.5 and fail.
    EXPECT_NEAR (response.impulseResponse.getSample (0, 1440) / response.impulseResponse.getSample (0, 480), -0.5, 0.01);
    // 480 / 48000 s is 10 ms, and 96 / 48000 s is 2 ms.
    EXPECT_NEAR (outcome->channels[0].directMs, 10.0, 1.0e-9);
    EXPECT_NEAR (outcome->channels[1].directMs, 2.0, 1.0e-9);
    EXPECT_EQ (countInLog ("Impulse response: channel 1 peak " + juce::String (response.peakDbfs[0], 1) + " dBFS, direct sound at 10.00 ms."), 1);

    auto* window = ui().measurement().getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());

    // The IR exported under the recording's name, into a folder asked for
    // once, read back by sox, and said in the IR window too. The recording is
    // a file already: it is not offered for export.
    const auto exported = folder.getChildFile ("out");
    ASSERT_TRUE (exported.createDirectory());
    // The answer has to be in place before the click that opens the folder dialog.
    zenity.answer (exported);
    EXPECT_FALSE (window->getView().exportRecordingButton.isEnabled());
    click (window->getView().exportImpulseResponseButton);
    const auto line = "Impulse response exported: " + exported.getChildFile ("room_ir.wav").getFullPathName();
    // The export reports its end through the log, so the file is not looked at before this line
    // has appeared.
    ASSERT_TRUE (waitForLog (line)) << ui().logView().getText();
    EXPECT_EQ (window->getView().statusLabel.getText(), line);
    EXPECT_EQ (ui().outputFolderLabel().getText(), exported.getFullPathName());
    EXPECT_EQ (countInLog ("Exporting impulse response..."), 1);
    expectFileHolds (exported.getChildFile ("room_ir.wav"), response.impulseResponse, 48000.0);

    // A second export never overwrites the first, and asks for no folder.
    click (window->getView().exportImpulseResponseButton);
    ASSERT_TRUE (waitForLog ("Impulse response exported: " + exported.getChildFile ("room_ir_1.wav").getFullPathName()));
    // One opening for the recording and one for the folder of the first export; the second export
    // has to reuse that folder.
    EXPECT_EQ (zenity.timesOpened(), 2) << "the export asked for a folder again";
}

// Each case spoils one thing about the file and expects the same pattern: two log lines, no
// outcome, and buttons that work again. All cases run in one component, so a refusal that left
// something behind would show in the next.
TEST_F (OpenRecording, ARecordingThatDoesNotFitIsRefusedWithAClearLine)
{
    const auto& sweep = ui().currentResult()->sweep;

    struct Case
    {
        // Names the case in failure messages and, with underscores for spaces, its file: "another
        // rate" becomes another_rate.wav.
        const char* name;
        // Returns whether the file could be written, so that trouble in making it is not taken for
        // a refusal.
        std::function<bool (const juce::File&)> write;
        juce::String lineStart;
    };

    // The first case writes a fitting recording under the wrong rate, so the rate alone can be the
    // reason, and its line is checked in full. The other two fix only the prefix; the length check
    // in the loop covers the rest.
    const Case cases[] = {
        { "another rate", [&] (const juce::File& f)
          { return writeFloatWav (f, roomRecording(), 44100.0); },
          "OPEN ERROR: The recording runs at 44100 Hz, the sweep at 48000 Hz; nothing is resampled." },
        { "shorter than the sweep", [&] (const juce::File& f)
          {
              // The first half of the sweep itself at the right rate, so its length is what does
              // not fit.
              juce::AudioBuffer<float> part (1, sweep.getNumSamples() / 2);
              part.copyFrom (0, 0, sweep, 0, 0, part.getNumSamples());
              return writeFloatWav (f, part, 48000.0);
          },
          "OPEN ERROR: " },
        { "not a WAV file", [] (const juce::File& f)
          { return f.replaceWithText ("RIFF? no, just text"); },
          "OPEN ERROR: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".wav");
        ASSERT_TRUE (c.write (file));

        // The log keeps growing from case to case, so the new lines are found by counting from
        // here.
        const auto linesBefore = logMessages().size();
        open (file);

        const auto lines = logMessages();
        ASSERT_EQ (lines.size(), linesBefore + 2) << ui().logView().getText();
        EXPECT_EQ (lines[linesBefore], "Opening recording: " + file.getFullPathName());
        EXPECT_TRUE (lines[linesBefore + 1].startsWith (c.lineStart)) << lines[linesBefore + 1];
        // The prefix is 12 characters long, so a line needs at least 23: an error without a reason
        // of some length fails.
        EXPECT_GT (lines[linesBefore + 1].length(), juce::String ("OPEN ERROR: ").length() + 10);
        EXPECT_EQ (ui().measurement().getOutcome(), nullptr);
        EXPECT_TRUE (ui().openRecordingButton().isEnabled());
        EXPECT_TRUE (ui().measureButton().isEnabled());
    }

    // A cancelled dialog does nothing at all.
    const auto linesBefore = logMessages().size();
    zenity.cancel();
    click (ui().openRecordingButton());
    ASSERT_TRUE (zenity.waitUntilClosed (zenity.timesOpened()));
    MessagePump::flush();
    EXPECT_EQ (logMessages().size(), linesBefore);
}

// Exports the impulse response, saves the measurement, starts afresh, opens the saved file and
// exports again. With no sweep in the new component, the second export can only come from what the
// file holds.
TEST_F (OpenRecording, ASavedMeasurementOpenedInAFreshStartExportsABitIdenticalImpulseResponse)
{
    const auto file = folder.getChildFile ("room.wav");
    ASSERT_TRUE (writeFloatWav (file, roomRecording(), 48000.0));
    open (file);

    auto* window = ui().measurement().getWindow();
    ASSERT_NE (window, nullptr);
    const auto exported = folder.getChildFile ("first");
    ASSERT_TRUE (exported.createDirectory());
    zenity.answer (exported);
    click (window->getView().exportImpulseResponseButton);
    const auto firstIr = exported.getChildFile ("room_ir.wav");
    ASSERT_TRUE (waitForLog ("Impulse response exported: " + firstIr.getFullPathName())) << ui().logView().getText();

    // The export carries the measurement's metadata, which libsndfile reads
    // and sox reads past without a word.
    const auto info = runForOutput ({ "sndfile-info", firstIr.getFullPathName() }).toString();
    EXPECT_TRUE (info.contains ("ISFT : Tarnwell " TARNWELL_VERSION)) << info;
    EXPECT_TRUE (info.contains ("INAM : Recording room.wav (impulse response)")) << info;
    // The whole sweep it was deconvolved with, not just its band.
    const auto* shown = window->getView().measurementList.getSelected();
    // Every pointer on the way to the settings is checked here, because the next line follows them
    // all.
    ASSERT_TRUE (shown != nullptr && shown->outcome != nullptr && shown->outcome->sweepSettings.has_value());
    EXPECT_TRUE (info.contains ("ICMT : Recording room.wav; " + shown->outcome->sweepSettings->description())) << info;
    EXPECT_TRUE (info.contains (" s before and ")) << info;
    EXPECT_FALSE (runForOutput ({ "soxi", firstIr.getFullPathName() }).toString().contains ("WARN"));

    const auto saved = folder.getChildFile ("room" + MeasurementFile::fileSuffix);
    // Called on the workflow directly, so no save dialog takes part and the stub's answer is
    // untouched.
    ui().measurement().saveMeasurementFile (saved);
    const auto savedLine = "Measurement saved: " + saved.getFullPathName();
    ASSERT_TRUE (waitForLog (savedLine)) << ui().logView().getText();
    EXPECT_EQ (window->getView().statusLabel.getText(), savedLine);
    const auto firstSamples = scipySamples (firstIr);
    // Two failed reads would both be empty and compare as equal at the end; this makes sure that
    // there is something to compare.
    ASSERT_FALSE (firstSamples.empty());

    // A fresh start: no sweep, no window; the button is there all the same.
    destroy();
    create();
    EXPECT_EQ (ui().currentResult(), nullptr);
    EXPECT_EQ (ui().measurement().getWindow(), nullptr);
    ASSERT_TRUE (ui().openMeasurementButton().isEnabled());

    const auto opened = zenity.timesOpened();
    zenity.answer (saved);
    click (ui().openMeasurementButton());
    ASSERT_TRUE (zenity.waitUntilClosed (opened + 1));
    EXPECT_TRUE (zenity.lastArguments().contains ("--title=Open measurement")) << zenity.lastArguments().joinIntoString (" ");
    ASSERT_TRUE (waitForLog ("Measurement opened: Recording room.wav")) << ui().logView().getText();

    // The earlier pointer belonged to the component taken down by destroy(), so the window has to
    // be fetched again.
    window = ui().measurement().getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    ASSERT_EQ (window->getView().measurementList.getEntries().size(), 1u);
    EXPECT_TRUE (window->getView().exportRecordingButton.isEnabled()) << "a saved measurement keeps its recording";

    const auto again = folder.getChildFile ("again");
    ASSERT_TRUE (again.createDirectory());
    zenity.answer (again);
    click (window->getView().exportImpulseResponseButton);
    // Opened from a saved measurement, the export is named after the application, not after the
    // recording as the first one was (room_ir.wav).
    const auto secondIr = again.getChildFile ("Tarnwell_ir.wav");
    ASSERT_TRUE (waitForLog ("Impulse response exported: " + secondIr.getFullPathName())) << ui().logView().getText();

    const auto secondSamples = scipySamples (secondIr);
    ASSERT_EQ (secondSamples.size(), firstSamples.size());
    // Compares bits, which is stricter than comparing values: 0.0 and -0.0 would count as
    // different here. The equal sizes asserted above keep the comparison inside both vectors.
    EXPECT_EQ (std::memcmp (secondSamples.data(), firstSamples.data(), firstSamples.size() * sizeof (float)), 0) << "the IR differs";

    // The window's own button reopens a closed window.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    click (ui().impulseResponseButton());
    EXPECT_TRUE (window->isVisible());
    // Closing hides the window but keeps its list, so the measurement is still there when it is
    // shown again.
    EXPECT_EQ (window->getView().measurementList.getEntries().size(), 1u);
}

// Saves, opens in a fresh start and saves again, then compares the two files piece by piece. After
// that it cuts the second file down to what an older one held and opens that as well.
TEST_F (OpenRecording, ASavedMeasurementOpenedAndSavedAgainIsTheSameFile)
{
    const auto file = folder.getChildFile ("room.wav");
    ASSERT_TRUE (writeFloatWav (file, roomRecording(), 48000.0));
    open (file);

    auto* window = ui().measurement().getWindow();
    ASSERT_NE (window, nullptr);
    // Copied now, because the current result is gone after the restart while the expected text is
    // still needed.
    const auto trimmed = ui().currentResult()->trimmedSamples;
    const auto settings = "exponential sweep 20 to 20000 Hz, 1 s, 0 s before and 0.5 s after, fades 0.05 s in and 0 s out (Tukey), -3 dBFS, 24-bit, zero-cross trim "
                          + juce::String (trimmed);

    // Captures the window pointer by reference: the second call comes after the restart and sees
    // the newly fetched window, not the destroyed one.
    const auto checkShown = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        auto& view = window->getView();
        ASSERT_EQ (view.measurementList.getEntries().size(), 1u);
        const auto& entry = view.measurementList.getEntries().front();
        EXPECT_TRUE (MeasurementList::settingsText (entry).endsWith ("48000 Hz, 2 channels; " + settings)) << MeasurementList::settingsText (entry);
        ASSERT_TRUE (entry.outcome->sweepSettings.has_value());
        // After the restart there is no current result to compare with, so the count is worked
        // out: 1 s at 48000 Hz is 48000 samples, less those trimmed. With 10 trimmed it would be
        // 47990.
        EXPECT_EQ (entry.outcome->sweepSettings->activeSamples, ui().currentResult() != nullptr ? ui().currentResult()->activeSamples : 48000 - trimmed);

        // The curves of an exponential sweep, H2 to H5 and the THD with their floors.
        ASSERT_EQ (entry.outcome->distortion.size(), 2u);
        EXPECT_FALSE (entry.outcome->distortion[0].points.empty());
        EXPECT_TRUE (entry.outcome->noDistortionReason.isEmpty()) << entry.outcome->noDistortionReason;
        EXPECT_FALSE (view.distortionView.shownCurves.empty());
    };
    checkShown ("opened from the recording");

    const auto saved = folder.getChildFile ("room" + MeasurementFile::fileSuffix);
    ui().measurement().saveMeasurementFile (saved);
    ASSERT_TRUE (waitForLog ("Measurement saved: " + saved.getFullPathName())) << ui().logView().getText();

    // Opened in a fresh start, with no sweep to make the curves again, and saved once more.
    destroy();
    create();
    ui().measurement().openMeasurementFile (saved);
    ASSERT_TRUE (waitForLog ("Measurement opened: Recording room.wav")) << ui().logView().getText();
    window = ui().measurement().getWindow();
    ASSERT_NE (window, nullptr);
    checkShown ("opened from the saved measurement");

    const auto again = folder.getChildFile ("again" + MeasurementFile::fileSuffix);
    ui().measurement().saveMeasurementFile (again);
    ASSERT_TRUE (waitForLog ("Measurement saved: " + again.getFullPathName())) << ui().logView().getText();

    // Python takes both apart: the descriptions alike to the byte, and so the
    // WAVs (samples and LIST/INFO chunks); the settings and curves are in it.
    const auto script = "import hashlib, json, sys, zipfile\n"
                        "a, b = zipfile.ZipFile (sys.argv[1]), zipfile.ZipFile (sys.argv[2])\n"
                        "differ = [n for n in sorted (a.namelist ()) if a.read (n) != b.read (n)]\n"
                        "j = json.loads (b.read ('measurement.json'))\n"
                        "s, an = j['sweep'], j['analysis']\n"
                        "print (json.dumps ({'differ': differ, 'names': sorted (b.namelist ()),\n"
                        "                    'sweep': [s['type'], s['duration'], s['postSilence'], s['rate'], s['bits'], s['activeSamples'] + s['trimmedSamples']],\n"
                        "                    'curves': len (an['distortionCurves']), 'points': len (an['deconvolve']['distortion']) > 0}))\n";
    // Members are compared by content, so archive details such as time stamps do not matter. One
    // missing from the second file raises an error and leaves no output, which does not parse to
    // an object; one that only the second file has shows up in the list of names.
    const auto compared = juce::JSON::parse (runForOutput ({ "/usr/bin/python3", "-c", script, saved.getFullPathName(), again.getFullPathName() }).toString());
    ASSERT_TRUE (compared.isObject());
    EXPECT_EQ (juce::JSON::toString (compared["differ"], true), "[]");
    EXPECT_EQ (juce::JSON::toString (compared["names"], true), R"(["impulse_response.wav", "measurement.json", "recording.wav"])");
    // The last number is the active and the trimmed samples together: however many were trimmed,
    // they add up to the 48000 of a 1 s sweep.
    EXPECT_EQ (juce::JSON::toString (compared["sweep"], true), R"(["exponential", 1.0, 0.5, 48000.0, 24, 48000])");
    EXPECT_EQ ((int) compared["curves"], 2);
    EXPECT_TRUE ((bool) compared["points"]);

    // As a Tarnwell saved it before it kept the sweep and the curves: it opens,
    // with the band alone, and says why it shows no curves.
    const auto older = folder.getChildFile ("older" + MeasurementFile::fileSuffix);
    // Keeps three keys of the sweep, drops the distortion curves and copies both WAVs unchanged.
    // The new name gives this file a log line of its own to wait for. The last statement prints
    // "written", so the check below passes only if the whole script ran.
    const auto strip = "import json, sys, zipfile\n"
                       "source = zipfile.ZipFile (sys.argv[1])\n"
                       "j = json.loads (source.read ('measurement.json'))\n"
                       "j['sweep'] = {k: j['sweep'][k] for k in ('lowFrequency', 'highFrequency', 'exponential')}\n"
                       "del j['analysis']['distortionCurves']\n"
                       "j['name'] = 'Older'\n"
                       "with zipfile.ZipFile (sys.argv[2], 'w') as z:\n"
                       "    z.writestr ('measurement.json', json.dumps (j))\n"
                       "    for name in ('impulse_response.wav', 'recording.wav'): z.writestr (name, source.read (name))\n"
                       "print ('written')\n";
    ASSERT_EQ (runForOutput ({ "/usr/bin/python3", "-c", strip, again.getFullPathName(), older.getFullPathName() }).toString().trim(), "written");
    ui().measurement().openMeasurementFile (older);
    ASSERT_TRUE (waitForLog ("Measurement opened: Older")) << ui().logView().getText();
    const auto& entries = window->getView().measurementList.getEntries();
    // Opening adds to the list and replaces nothing, so the older file is the second entry, at the
    // back.
    ASSERT_EQ (entries.size(), 2u);
    const auto& old = entries.back();
    EXPECT_FALSE (old.outcome->sweepSettings.has_value());
    EXPECT_TRUE (old.outcome->distortion.empty());
    EXPECT_EQ (old.outcome->noDistortionReason, "Distortion against frequency: the saved measurement holds no curves.");
    // Without the full settings the text falls back to the band stored in the file, whose upper
    // end reads 19994 Hz here and not the 20000 Hz of the settings text above.
    EXPECT_TRUE (MeasurementList::settingsText (old).endsWith ("48000 Hz, 2 channels; 20 to 19994 Hz (the sweep's settings are not known)")) << MeasurementList::settingsText (old);
    EXPECT_EQ (window->getView().distortionView.messageLabel.getText(), old.outcome->noDistortionReason);
}
