// A saved measurement: written and read back bit for bit, taken apart by
// unzip, Python and sox/libsndfile as the README says, and refused with a
// reason when it is not one.

#include "engine/SweepGenerator.h"
#include "export/MeasurementFile.h"
#include "export/RoomAcousticsReport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Returns what the command printed. JUCE's ChildProcess captures standard output and standard
// error together by default, so a Python traceback or a tool's warning ends up in the returned
// text, where a comparison or a JSON parse trips over it. A command that cannot be started gives
// an empty string; the exit code is not looked at.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command))
        return {};

    // The output is read to its end before waiting. The other way round, a child that fills the
    // pipe would block on its write while this side waits for it to exit.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return output;
}

/** A stereo measurement with every kind of value the file holds: noise in
    the IR and the recording (so that no sample is a round number), a silent
    channel's minus-infinity levels, harmonics, warnings.
*/
MeasurementFile::Contents sample()
{
    MeasurementFile::Contents contents;
    contents.name = "Seat 3, \"left\"";
    contents.origin = "Measurement of 14:03:12";
    contents.created = juce::Time (2026, 11, 21, 14, 3, 12);

    auto& response = contents.response;
    response.sampleRate = 44100.0;
    response.lowFrequency = 20.0;
    response.highFrequency = 19997.5;
    response.exponential = true;
    response.impulseResponse.setSize (2, 30001);
    // The seed is fixed, so each call of sample() yields the same noise. Tests rely on this when
    // they write one sample() and compare what they read with a fresh one.
    juce::Random random (17);

    for (int i = 0; i < response.impulseResponse.getNumSamples(); ++i)
    {
        // Channel 0 is noise of up to 0.5 either way under an exponential decay: the factor is 1
        // at sample 0, about 0.37 at sample 1000 and about 1e-13 at the end. A decay like this is
        // something RoomAcoustics::analyse can work on.
        response.impulseResponse.setSample (0, i, (random.nextFloat() - 0.5f) * std::exp (-0.001f * (float) i));
        response.impulseResponse.setSample (1, i, 0.0f);
    }

    // The figures from here on are set by hand and not measured from the noise above. They only
    // need to be recognisable after a round trip, and each list needs one entry for each of the
    // two channels, because reading refuses a file where they do not match.
    response.peakSample = { 12, 0 };
    response.peakDbfs = { -3.25, -std::numeric_limits<double>::infinity() };
    response.tailDb = { -61.5, -std::numeric_limits<double>::infinity() };
    response.clippedSamples = 3;
    response.warnings = { "3 samples clipped.", "Channel 2 is silent." };

    Deconvolver::Harmonic h2;
    h2.order = 2;
    h2.arrivalSeconds = 0.6931;
    // Minus infinity has no JSON number. It is written as null, and for the levels of a channel it
    // comes back as minus infinity.
    h2.levelDb = { -40.5, -std::numeric_limits<double>::infinity() };
    response.harmonics.push_back (h2);

    contents.recording.setSize (2, 50000);

    // Full-scale noise without a decay, from -0.95 up to just below 0.95, drawn from the same
    // generator after the impulse response. Changing the length of the response therefore changes
    // these samples too.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < contents.recording.getNumSamples(); ++i)
            contents.recording.setSample (c, i, random.nextFloat() * 1.9f - 0.95f);

    contents.recordingSampleRate = 44100.0;
    return contents;
}

// Compares the bytes of the samples, not their values: 0.0 and -0.0 count as different here, which
// an ordinary float comparison would let pass.
bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The sizes have to agree first, since the memcmp below takes its length from a alone and
    // would read past the end of a shorter b.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

// Gives each test a temporary folder of its own, with the path of a measurement file in it, and
// removes the folder with all its contents when the test ends, also after a failed assertion.
struct MeasurementFileTest : public ::testing::Test
{
    ~MeasurementFileTest() override { folder.deleteRecursively(); }

    // createTempFile only picks a name that is not taken yet; nothing exists on disk until the
    // next member is initialised.
    juce::File folder = juce::File::createTempFile ("measurement-files");
    // The comma expression creates the folder first and then yields the path inside it. Members
    // are initialised in the order they are declared, so folder has to stay above file.
    juce::File file = (folder.createDirectory(), folder.getChildFile ("seat3" + MeasurementFile::fileSuffix));
};
}

TEST_F (MeasurementFileTest, ReadsBackEverySampleAndValueItWrote)
{
    const auto written = sample();
    const auto result = MeasurementFile::write (file, written);
    // An assertion rather than an expectation, as the result is dereferenced next. The streamed
    // failure() is evaluated only when the check fails, so it is not called on a good result.
    ASSERT_TRUE (result.ok()) << result.failure().message;
    EXPECT_EQ (*result, file);

    const auto read = MeasurementFile::read (file);
    ASSERT_TRUE (read.ok()) << read.failure().message;
    EXPECT_EQ (read->name, written.name);
    EXPECT_EQ (read->origin, written.origin);
    EXPECT_EQ (read->created, written.created);
    // Bit for bit, which holds only if the samples are stored as 32-bit floats; a detour through
    // integers would change the noise.
    EXPECT_TRUE (sameBits (read->response.impulseResponse, written.response.impulseResponse));
    EXPECT_TRUE (sameBits (read->recording, written.recording));
    EXPECT_EQ (read->recordingSampleRate, 44100.0);

    const auto& r = read->response;
    EXPECT_FALSE (r.failure.has_value());
    EXPECT_EQ (r.sampleRate, 44100.0);
    EXPECT_EQ (r.lowFrequency, 20.0);
    EXPECT_EQ (r.highFrequency, 19997.5);
    EXPECT_TRUE (r.exponential);
    EXPECT_EQ (r.peakSample, written.response.peakSample);
    // Equality works for the silent channel as well: minus infinity equals itself, so this also
    // checks that the null in the file is turned back into minus infinity.
    EXPECT_EQ (r.peakDbfs, written.response.peakDbfs);
    EXPECT_EQ (r.tailDb, written.response.tailDb);
    EXPECT_EQ (r.clippedSamples, 3);
    EXPECT_EQ (r.warnings, written.response.warnings);
    ASSERT_EQ (r.harmonics.size(), 1u);
    EXPECT_EQ (r.harmonics[0].order, 2);
    EXPECT_EQ (r.harmonics[0].arrivalSeconds, 0.6931);
    EXPECT_EQ (r.harmonics[0].levelDb, written.response.harmonics[0].levelDb);
}

TEST_F (MeasurementFileTest, OtherToolsTakeItApart)
{
    // Only ok() is needed here, as the rest of the test looks at the file through other programs
    // and not through MeasurementFile::read.
    ASSERT_TRUE (MeasurementFile::write (file, sample()).ok());

    // Python's zipfile and json: the three parts, and the description.
    const auto script = "import io, json, sys, wave, zipfile\n"
                        "z = zipfile.ZipFile (sys.argv[1])\n"
                        "assert z.testzip () is None\n"
                        "j = json.loads (z.read ('measurement.json'))\n"
                        "z.extractall (sys.argv[2])\n"
                        "print (json.dumps ({'names': sorted (z.namelist ()), 'format': j['format'], 'version': j['formatVersion'],\n"
                        "                    'ir': j['impulseResponse'], 'peak': j['analysis']['peakDbfs'], 'name': j['name']}))\n";
    const auto extracted = folder.getChildFile ("extracted");
    // If the script's assert fails or a key is missing, Python prints a traceback instead of the
    // JSON, the parse gives no object and the check below stops the test.
    const auto parsed = juce::JSON::parse (run ({ "/usr/bin/python3", "-c", script, file.getFullPathName(), extracted.getFullPathName() }));
    ASSERT_TRUE (parsed.isObject());
    // The script sorts the names, so the order of the entries in the archive does not matter, only
    // that there are these three and no others.
    EXPECT_EQ (juce::JSON::toString (parsed["names"], true), R"(["impulse_response.wav", "measurement.json", "recording.wav"])");
    EXPECT_EQ (parsed["format"].toString(), MeasurementFile::formatName);
    EXPECT_EQ ((int) parsed["version"], MeasurementFile::formatVersion);
    EXPECT_EQ ((int) parsed["ir"]["channels"], 2);
    EXPECT_EQ ((int) parsed["ir"]["samples"], 30001);
    EXPECT_EQ ((double) parsed["ir"]["sampleRate"], 44100.0);
    // JSON null becomes a void var in JUCE. Index 1 is the silent channel, whose peak was set to
    // minus infinity.
    EXPECT_TRUE (parsed["peak"][1].isVoid()) << "a silent channel's level is null";
    EXPECT_EQ (parsed["name"].toString(), "Seat 3, \"left\"");

    // sox and libsndfile read both WAVs and their LIST/INFO chunk without complaint.
    for (const auto* part : { "impulse_response.wav", "recording.wav" })
    {
        SCOPED_TRACE (part);
        const auto wav = extracted.getChildFile (part).getFullPathName();
        EXPECT_EQ (run ({ "soxi", "-r", wav }).trim(), "44100");
        EXPECT_EQ (run ({ "soxi", "-e", wav }).trim(), "Floating Point PCM");

        // sox shows no INFO members of a WAV, but reads past them unwarned.
        const auto soxi = run ({ "soxi", wav });
        // Works because run() returns standard error along with the output.
        EXPECT_FALSE (soxi.contains ("WARN")) << soxi;
        EXPECT_TRUE (soxi.contains ("Channels       : 2")) << soxi;

        const auto info = run ({ "sndfile-info", wav });
        EXPECT_TRUE (info.contains ("LIST")) << info;
        // TARNWELL_VERSION has to be a string literal, since the compiler joins it to the text in
        // front of it.
        EXPECT_TRUE (info.contains ("ISFT : Tarnwell " TARNWELL_VERSION)) << info;
        // Ends at the opening bracket: the title goes on after the name, and what follows is left
        // open here.
        EXPECT_TRUE (info.contains ("INAM : Seat 3, \"left\" (")) << info;
        // juce::Time counts months from 0, so the 11 in sample() is December.
        EXPECT_TRUE (info.contains ("ICRD : 2026-12-21")) << info;
        // The comment gives the band in whole hertz, so the upper edge of 19997.5 appears as
        // 19998. The exact figure is in measurement.json.
        EXPECT_TRUE (info.contains ("ICMT : Measurement of 14:03:12; 20 to 19998 Hz, exponential sweep")) << info;
        EXPECT_FALSE (info.containsIgnoreCase ("error")) << info;
        // libsndfile prints "should be" next to a chunk size that does not match the file, so its
        // absence means that the sizes in the headers add up.
        EXPECT_FALSE (info.containsIgnoreCase ("should be")) << info;
    }
}

TEST_F (MeasurementFileTest, HoldsHowItWasMeasuredAndTheCommandLinesReports)
{
    auto written = sample();
    // Channels count from 0 in the program and from 1 in the file. Output 1 is written as 2,
    // inputs 0 and 2 as 1 and 3, reference output 3 as 4 and reference input 1 as 2; reading takes
    // the 1 off again.
    MeasurementConditions conditions;
    conditions.deviceType = "ALSA";
    // The quotes check that the name is escaped in the JSON and restored on reading.
    conditions.deviceName = "Studio \"B\" interface";
    conditions.sampleRate = 44100.0;
    conditions.bufferSize = 512;
    conditions.outputChannel = 1;
    conditions.inputChannels = { 0, 2 };
    conditions.referenceOutput = 3;
    conditions.referenceInput = 1;
    conditions.repeats = 4;
    written.conditions = conditions;

    const auto& ir = written.response.impulseResponse;
    // Channel 0 falls by 60 dB in about 6908 samples (ln 1000 / 0.001), or 0.157 s at 44100 Hz,
    // well within its 30001 samples.
    auto room = RoomAcoustics::analyse (ir.getReadPointer (0), ir.getNumSamples(), 44100.0, OctaveFilterBank::Bandwidth::octave, 20.0, 19997.5);
    ASSERT_TRUE (room.ok()) << room.failure().message;
    // Slot 0 holds the octave bands and takes one result for each channel of the impulse response.
    // The silent channel simply gets a copy of the first one's. The slot for thirds stays empty,
    // which the check for null further down depends on.
    written.roomAcoustics[0] = { *room, *room };

    DistortionAnalysis::Point point;
    // Given more decimals than the report keeps, to see the rounding: 1000.004 comes out as 1000.0
    // and -52.345 as -52.35.
    point.frequencyHz = 1000.004;
    point.thdDb = -52.345;
    point.harmonicDb[0] = -55.5;
    // One curve for each channel of the impulse response, because reading drops curves of any
    // other number. The second is left without points, and the report then has a single entry.
    written.distortion.resize (2);
    written.distortion[0].points = { point };
    ASSERT_TRUE (MeasurementFile::write (file, written).ok());

    // As another program sees it: Python's zipfile and json.
    const auto script = "import json, sys, zipfile\n"
                        "j = json.loads (zipfile.ZipFile (sys.argv[1]).read ('measurement.json'))\n"
                        "print (json.dumps (j))\n";
    const auto parsed = juce::JSON::parse (run ({ "/usr/bin/python3", "-c", script, file.getFullPathName() }));
    ASSERT_TRUE (parsed.isObject());
    // Compared as text, so the order of the keys counts as well: Python and JUCE both keep the
    // order in which they met them.
    EXPECT_EQ (juce::JSON::toString (parsed["device"], true), R"({"type": "ALSA", "name": "Studio \"B\" interface", "sampleRate": 44100.0, "bufferSize": 512})");
    EXPECT_EQ ((int) parsed["outputChannel"], 2);
    EXPECT_EQ (juce::JSON::toString (parsed["inputChannels"], true), "[1, 3]");
    EXPECT_EQ (juce::JSON::toString (parsed["reference"], true), R"({"output": 4, "input": 2})");
    EXPECT_EQ ((int) parsed["repeats"], 4);

    // The object `deconvolve --json` prints, naming the entry that holds the IR.
    const auto& deconvolved = parsed["analysis"]["deconvolve"];
    EXPECT_EQ (deconvolved["impulseResponse"].toString(), "impulse_response.wav");
    EXPECT_EQ ((double) deconvolved["band"]["endHz"], 19997.5);
    // Has to hold before the channels are indexed below.
    ASSERT_EQ (deconvolved["channels"].size(), 2);
    const auto& first = deconvolved["channels"][0];
    EXPECT_EQ ((int) first["peakSample"], 12);
    EXPECT_EQ ((double) first["peakDbfs"], -3.25);
    // The report's name for tailDb, which sample() sets to -61.5 for this channel.
    EXPECT_EQ ((double) first["noiseFloorDb"], -61.5);
    EXPECT_EQ ((double) first["harmonics"][0]["levelDb"], -40.5);
    EXPECT_TRUE (deconvolved["channels"][1]["peakDbfs"].isVoid()) << "a silent channel's level is null";
    ASSERT_TRUE (first["broadband"].isObject());
    EXPECT_EQ (first["bands"].size(), (int) room->bands.size());
    EXPECT_EQ (juce::JSON::toString (deconvolved["warnings"], true), R"(["3 samples clipped.", "Channel 2 is silent."])");
    ASSERT_EQ (deconvolved["distortion"].size(), 1);
    EXPECT_EQ ((double) deconvolved["distortion"][0]["frequencyHz"], 1000.0);
    EXPECT_EQ ((double) deconvolved["distortion"][0]["thdDb"], -52.35);
    // The first element of harmonicDb is the second harmonic, so it is printed as h2Db.
    EXPECT_EQ ((double) deconvolved["distortion"][0]["h2Db"], -55.5);

    // And the one `analyze --json` prints, per kind of band; none were computed in thirds.
    const auto& rooms = parsed["analysis"]["roomAcoustics"];
    // The expected text comes from the same RoomAcousticsReport::toJson, so this checks that the
    // report reaches the file unchanged and does not check its figures.
    EXPECT_EQ (juce::JSON::toString (rooms["octave"], true), juce::JSON::toString (RoomAcousticsReport::toJson (44100.0, written.roomAcoustics[0]), true));
    // Both conditions are needed: a missing key also reads as void, and only hasProperty tells it
    // from one that is there and null.
    EXPECT_TRUE (rooms.hasProperty ("third") && rooms["third"].isVoid());

    const auto read = MeasurementFile::read (file);
    ASSERT_TRUE (read.ok()) << read.failure().message;
    ASSERT_TRUE (read->conditions.has_value());
    EXPECT_EQ (read->conditions->deviceType, "ALSA");
    EXPECT_EQ (read->conditions->deviceName, conditions.deviceName);
    EXPECT_EQ (read->conditions->sampleRate, 44100.0);
    EXPECT_EQ (read->conditions->bufferSize, 512);
    EXPECT_EQ (read->conditions->outputChannel, 1);
    EXPECT_EQ (read->conditions->inputChannels, conditions.inputChannels);
    EXPECT_EQ (read->conditions->referenceOutput, 3);
    EXPECT_EQ (read->conditions->referenceInput, 1);
    EXPECT_EQ (read->conditions->repeats, 4);
}

TEST_F (MeasurementFileTest, AFileWithoutTheDeviceAndReportsStillOpens)
{
    // An opened recording has no device, and a measurement saved before the
    // sweep's settings were kept has none to tell: their keys are there, and
    // null; the band and law are known from the IR all the same.
    ASSERT_TRUE (MeasurementFile::write (file, sample()).ok());
    // Prints three lines: the top-level keys that are present and null, in the order asked for,
    // then the sweep's null keys in alphabetical order, then four values. A key that is missing
    // altogether would not be listed, so the expected lists prove that the keys are there.
    const auto nulls = "import json, sys, zipfile\n"
                       "j = json.loads (zipfile.ZipFile (sys.argv[1]).read ('measurement.json'))\n"
                       "s = j['sweep']\n"
                       "print (json.dumps ([k for k in ('device', 'outputChannel', 'inputChannels', 'reference', 'repeats') if k in j and j[k] is None]))\n"
                       "print (json.dumps (sorted (k for k in s if s[k] is None)))\n"
                       "print (json.dumps ([s['lowFrequency'], s['highFrequency'], s['exponential'], j['analysis']['distortionCurves']]))\n";
    const auto lines = juce::StringArray::fromLines (run ({ "/usr/bin/python3", "-c", nulls, file.getFullPathName() }).trim());
    // The lines are indexed next. If Python failed, the message shows its traceback.
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], R"(["device", "outputChannel", "inputChannels", "reference", "repeats"])");
    EXPECT_EQ (lines[1], R"(["activeSamples", "bits", "duration", "end", "fadeIn", "fadeOut", "fadeShape", "inverse", "level", "postSilence", )"
                         R"("postSilenceSamples", "preSilence", "preSilenceSamples", "rate", "start", "trimmedSamples", "type"])");
    EXPECT_EQ (lines[2], "[20.0, 19997.5, true, null]");

    // A file as the first Tarnwells to save measurements wrote it: none of the keys at all.
    const auto older = folder.getChildFile ("older" + MeasurementFile::fileSuffix);
    // Builds the older file from the new one by taking keys out and copying both WAVs as they are.
    // Python's del raises an error on a key that is not there, so the closing "written" appears
    // only if each key was found and the new archive was finished.
    const auto strip = "import json, sys, zipfile\n"
                       "source = zipfile.ZipFile (sys.argv[1])\n"
                       "j = json.loads (source.read ('measurement.json'))\n"
                       "for k in ('device', 'outputChannel', 'inputChannels', 'reference', 'repeats'): del j[k]\n"
                       "for k in ('deconvolve', 'roomAcoustics', 'distortionCurves'): del j['analysis'][k]\n"
                       "j['sweep'] = {k: j['sweep'][k] for k in ('lowFrequency', 'highFrequency', 'exponential')}\n"
                       "with zipfile.ZipFile (sys.argv[2], 'w') as z:\n"
                       "    z.writestr ('measurement.json', json.dumps (j))\n"
                       "    for name in ('impulse_response.wav', 'recording.wav'): z.writestr (name, source.read (name))\n"
                       "print ('written')\n";
    ASSERT_EQ (run ({ "/usr/bin/python3", "-c", strip, file.getFullPathName(), older.getFullPathName() }).trim(), "written");

    // A key that is null and a key that is absent have to read the same way: no conditions, no
    // sweep settings and no curves, while the response is complete.
    for (const auto& opened : { file, older })
    {
        SCOPED_TRACE (opened.getFileName());
        const auto read = MeasurementFile::read (opened);
        ASSERT_TRUE (read.ok()) << read.failure().message;
        EXPECT_FALSE (read->conditions.has_value());
        EXPECT_FALSE (read->sweepSettings.has_value());
        EXPECT_TRUE (read->distortion.empty());
        EXPECT_EQ (read->response.highFrequency, 19997.5);
        EXPECT_TRUE (sameBits (read->response.impulseResponse, sample().response.impulseResponse));
        EXPECT_EQ (read->response.peakDbfs, sample().response.peakDbfs);
    }
}

TEST_F (MeasurementFileTest, KeepsEverySettingOfTheSweepAndWhatGeneratingItCameTo)
{
    using P = SweepParameters;

    // One set of sweep settings for the test to write, in the units of SweepParameters: hertz,
    // seconds and dBFS. The name only labels a failure.
    struct Row
    {
        const char* name;
        P::SweepType type;
        double start, end, seconds, pre, post, fadeIn, fadeOut;
        P::FadeShape shape;
        double level, rate;
        P::BitDepth depth;
    };

    // Every choice of each list at least once, and no two figures alike.
    const Row rows[] = {
        { "the window's defaults, shorter", P::SweepType::Exponential, 20.0, 20000.0, 1.0, 0.0, 0.5, 0.05, 0.0, P::FadeShape::Tukey, -3.0, 48000.0, P::BitDepth::Pcm24 },
        { "linear, 16-bit", P::SweepType::Linear, 100.0, 8000.0, 0.75, 0.25, 0.125, 0.01, 0.02, P::FadeShape::Linear, -12.5, 44100.0, P::BitDepth::Pcm16 },
        { "float, odd band", P::SweepType::Exponential, 31.25, 16000.0, 2.0, 0.5, 1.0, 0.1, 0.2, P::FadeShape::Linear, -0.5, 96000.0, P::BitDepth::Float32 },
    };

    // Python reads the file and checks it against its own model of the counts
    // and of the exponential inverse's decay, printing what disagrees.
    const auto script = "import json, math, sys, zipfile\n"
                        "s = json.loads (zipfile.ZipFile (sys.argv[1]).read ('measurement.json'))['sweep']\n"
                        "want = json.loads (sys.argv[2])\n"
                        "bad = [k for k in want if s.get (k) != want[k]]\n"
                        "rate = s['rate']\n"
                        "nominal = round (s['duration'] * rate)\n"
                        "if s['activeSamples'] + s['trimmedSamples'] != nominal: bad.append ('trim')\n"
                        "if s['preSilenceSamples'] != round (s['preSilence'] * rate): bad.append ('pre')\n"
                        "if s['postSilenceSamples'] != round (s['postSilence'] * rate) + s['trimmedSamples']: bad.append ('post')\n"
                        "inv = s['inverse']\n"
                        "if inv['samples'] != s['activeSamples']: bad.append ('inverse samples')\n"
                        "if s['type'] == 'exponential':\n"
                        "    decay = s['activeSamples'] / math.log (s['end'] / s['start'])\n"
                        "    if inv['envelope'] != 'exponential' or abs (inv['decaySamples'] / decay - 1) > 1e-12: bad.append ('decay')\n"
                        "elif inv['envelope'] != 'none' or inv['decaySamples'] is not None: bad.append ('linear inverse')\n"
                        "print (json.dumps (bad))\n";

    // The script's counts, traced for the first row: 1.0 s at 48000 Hz is nominally 48000 samples,
    // and what is trimmed from the sweep is added to the 24000 samples of silence after it, so the
    // total length stays the same. In the second row, 0.125 s at 44100 Hz is 5512.5 samples;
    // Python rounds halves to the even number, so 5512 plus the trimmed samples is expected.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        P parameters;
        parameters.type = row.type;
        parameters.startFrequency = row.start;
        parameters.endFrequency = row.end;
        parameters.sweepSeconds = row.seconds;
        parameters.preSilenceSeconds = row.pre;
        parameters.postSilenceSeconds = row.post;
        parameters.fadeInSeconds = row.fadeIn;
        parameters.fadeOutSeconds = row.fadeOut;
        parameters.fadeShape = row.shape;
        parameters.levelDbfs = row.level;
        parameters.sampleRate = row.rate;
        parameters.bitDepth = row.depth;
        // Checked first, so that a row outside the permitted ranges shows up as a mistake in the
        // table, with the reasons, and not as a failed write.
        ASSERT_TRUE (parameters.isValid()) << parameters.validate().joinIntoString (" ");

        const auto generated = SweepGenerator::generate (parameters, 1);
        ASSERT_TRUE (generated.ok());
        auto written = sample();
        // Takes both arguments because the file holds the settings asked for and also the sample
        // counts that generating them came to.
        written.sweepSettings = SweepSettings::of (parameters, generated);
        ASSERT_TRUE (MeasurementFile::write (file, written).ok());

        // The object the script compares with the file's sweep, key by key. Python compares the
        // numbers by value, so 20000 and 20000.0 are equal, but a changed digit is reported.
        auto want = std::make_unique<juce::DynamicObject>();
        want->setProperty ("type", row.type == P::SweepType::Linear ? "linear" : "exponential");
        want->setProperty ("start", row.start);
        want->setProperty ("end", row.end);
        want->setProperty ("duration", row.seconds);
        want->setProperty ("preSilence", row.pre);
        want->setProperty ("postSilence", row.post);
        want->setProperty ("fadeIn", row.fadeIn);
        want->setProperty ("fadeOut", row.fadeOut);
        want->setProperty ("fadeShape", row.shape == P::FadeShape::Linear ? "linear" : "tukey");
        want->setProperty ("level", row.level);
        want->setProperty ("rate", row.rate);
        want->setProperty ("bits", row.depth == P::BitDepth::Pcm16 ? 16 : row.depth == P::BitDepth::Pcm24 ? 24
                                                                                                          : 32);
        // The inverse is as long as the active part of the sweep, which makes its length an
        // independent source for this count.
        want->setProperty ("activeSamples", generated.inverse.getNumSamples());
        want->setProperty ("postSilenceSamples", generated.postSilenceSamples);
        // The band the IR is exact in stays beside them, as before.
        want->setProperty ("lowFrequency", 20.0);
        // These are the band and law of the response in sample(), not of the row. They stay at 20
        // to 19997.5 Hz and exponential even for the linear sweep from 100 to 8000 Hz, which shows
        // that the two sets do not overwrite each other.
        want->setProperty ("highFrequency", 19997.5);
        want->setProperty ("exponential", true);
        // release() is needed because the var takes over the object and counts its references; a
        // unique_ptr that still owned it would delete it a second time. want is null from here on.
        const auto wanted = juce::JSON::toString (juce::var (want.release()), true);
        // An empty list means that nothing disagreed. Otherwise the output names the keys or
        // checks that did.
        EXPECT_EQ (run ({ "/usr/bin/python3", "-c", script, file.getFullPathName(), wanted }).trim(), "[]");

        const auto read = MeasurementFile::read (file);
        ASSERT_TRUE (read.ok()) << read.failure().message;
        ASSERT_TRUE (read->sweepSettings.has_value());
        EXPECT_TRUE (read->sweepSettings->sameSweepAs (*written.sweepSettings));
        EXPECT_EQ (read->sweepSettings->parameters.bitDepth, row.depth);
        EXPECT_EQ (read->sweepSettings->parameters.fadeShape, row.shape);
        EXPECT_EQ (read->sweepSettings->activeSamples, generated.inverse.getNumSamples());
    }
}

TEST_F (MeasurementFileTest, KeepsTheDistortionCurvesAsComputed)
{
    auto written = sample();
    // As the deconvolver fills them: a floor per channel.
    written.response.harmonics[0].noiseFloorDb = { -75.5, -std::numeric_limits<double>::infinity() };
    written.response.harmonics[0].belowNoiseFloor = { false, true };
    DistortionAnalysis::Point point;
    // Has more digits than the report keeps, so a curve that had been rounded on the way to the
    // file would not compare equal.
    point.frequencyHz = 1000.0043211;
    point.thdDb = -52.3456789;
    point.thdNoiseDb = -80.123456;
    // Four slots, starting at the second harmonic. The third has no figure and the fourth is minus
    // infinity; both are written as null, so the file cannot tell them apart.
    point.harmonicDb = { -55.51234, -61.25, std::nullopt, -std::numeric_limits<double>::infinity() };
    point.harmonicNoiseDb = { -90.0625, -91.5, std::nullopt, -93.0 };
    DistortionAnalysis::Point above; // the harmonics lie above the band here
    // Only the frequency is set. Such a point still has to be kept, with null for each level, so
    // that the curve has the same points after reading.
    above.frequencyHz = 9999.5;
    written.distortion.resize (2);
    written.distortion[0].points = { point, above };
    written.distortion[0].bandNoiseFloorDb = { -70.5, -71.25, std::nullopt, -73.0 };
    written.distortion[1].points = { point };
    ASSERT_TRUE (MeasurementFile::write (file, written).ok());

    // Every figure in full for other tools, where the report rounds it.
    const auto script = "import json, sys, zipfile\n"
                        "a = json.loads (zipfile.ZipFile (sys.argv[1]).read ('measurement.json'))['analysis']\n"
                        "c = a['distortionCurves']\n"
                        "print (json.dumps ([len (c), c[0]['points'][0]['thdDb'], a['deconvolve']['distortion'][0]['thdDb'],\n"
                        "                    c[0]['points'][0]['harmonicDb'], c[0]['bandNoiseFloorDb'], c[0]['points'][1]]))\n";
    // The same distortion figure appears twice: in full from distortionCurves and as -52.35 from
    // the report. The text also fixes the order of the keys within a point.
    EXPECT_EQ (run ({ "/usr/bin/python3", "-c", script, file.getFullPathName() }).trim(),
               R"([2, -52.3456789, -52.35, [-55.51234, -61.25, null, null], [-70.5, -71.25, null, -73.0], )"
               R"({"frequencyHz": 9999.5, "harmonicDb": [null, null, null, null], "harmonicNoiseDb": [null, null, null, null], "thdDb": null, "thdNoiseDb": null}])");

    const auto read = MeasurementFile::read (file);
    ASSERT_TRUE (read.ok()) << read.failure().message;
    ASSERT_EQ (read->distortion.size(), 2u);
    ASSERT_EQ (read->distortion[0].points.size(), 2u);
    const auto& back = read->distortion[0].points[0];
    // Exact equality of doubles, so the JSON has to carry enough digits to restore the very same
    // value.
    EXPECT_EQ (back.frequencyHz, point.frequencyHz);
    EXPECT_EQ (back.thdDb, point.thdDb);
    EXPECT_EQ (back.thdNoiseDb, point.thdNoiseDb);
    // Minus infinity is written as null, which reads back as no figure.
    EXPECT_EQ (back.harmonicDb, (std::array<std::optional<double>, 4> { -55.51234, -61.25, std::nullopt, std::nullopt }));
    EXPECT_EQ (back.harmonicNoiseDb, point.harmonicNoiseDb);
    EXPECT_EQ (read->distortion[0].bandNoiseFloorDb, written.distortion[0].bandNoiseFloorDb);
    EXPECT_FALSE (read->distortion[0].points[1].thdDb.has_value());
    EXPECT_EQ (read->distortion[1].points.size(), 1u);

    // Written again from what was read: the same description, byte for byte.
    const auto again = folder.getChildFile ("again" + MeasurementFile::fileSuffix);
    // What was read goes straight back into write, so a figure that is in the file but lost on
    // reading would make the two descriptions differ.
    ASSERT_TRUE (MeasurementFile::write (again, *read).ok());
    // Fetches only the description, as the archives themselves may differ in other bytes.
    // sys.stdout.write adds no newline, so the text is exactly that of the entry.
    const auto json = [this] (const juce::File& f)
    { return run ({ "/usr/bin/python3", "-c", "import sys, zipfile; sys.stdout.write (zipfile.ZipFile (sys.argv[1]).read ('measurement.json').decode ())", f.getFullPathName() }); };
    // Holds even though a minus infinity came back as no figure, because both are written as null.
    EXPECT_EQ (json (again), json (file));

    // Curves of another number of channels than the IR's are not this measurement's.
    written.distortion.resize (1);
    // Writing accepts one curve for a two-channel response. It is reading that leaves the curves
    // out, and it still opens the rest of the measurement.
    ASSERT_TRUE (MeasurementFile::write (file, written).ok());
    const auto mismatched = MeasurementFile::read (file);
    ASSERT_TRUE (mismatched.ok()) << mismatched.failure().message;
    EXPECT_TRUE (mismatched->distortion.empty());
}

TEST_F (MeasurementFileTest, WhatIsNotASavedMeasurementIsRefusedWithAReason)
{
    // A way to fill the target path and a part of the message that must come back for it. The
    // whole message is not compared.
    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* reason;
    };

    // Returns a function that writes a zip with the given names and texts when a row is run. It
    // captures the entries by value, since the lists in the table below are gone by then.
    const auto zipOf = [] (const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        return [entries] (const juce::File& target)
        {
            juce::ZipFile::Builder builder;

            // The builder takes ownership of each stream and reads it only in writeToStream, so
            // the stream keeps its own copy of the text. Compression level 0 stores the entries as
            // they are.
            for (const auto& [name, text] : entries)
                // A zip's dates start in 1980: juce::Time() would be before that.
                builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, name, juce::Time (2026, 11, 21, 14, 3, 12));

            juce::FileOutputStream out (target);
            builder.writeToStream (out, nullptr);
        };
    };

    // The rows go one step further into the file each time: it exists, it is a zip, it has a
    // description, the format and version fit, the impulse response is there, and it is a WAV.
    // Each row passes the steps before its own, so its message shows which check refused it.
    const Row rows[] = {
        { "no file", [] (const juce::File&) {}, "No measurement file at" },
        { "not a zip", [] (const juce::File& f)
          { f.replaceWithText ("RIFF, but not really"); },
          "is not a saved measurement" },
        { "a zip of something else", zipOf ({ { "readme.txt", "hello" } }), "is not a saved measurement" },
        { "another format", zipOf ({ { "measurement.json", R"({"format": "other", "formatVersion": 1})" } }), "is not a saved measurement" },
        { "a newer version", zipOf ({ { "measurement.json", R"({"format": "Tarnwell measurement", "formatVersion": 99})" } }), "newer Tarnwell" },
        { "no impulse response", zipOf ({ { "measurement.json", R"({"format": "Tarnwell measurement", "formatVersion": 1})" } }), "holds no impulse_response.wav" },
        { "a WAV that is not one",
          zipOf ({ { "measurement.json", R"({"format": "Tarnwell measurement", "formatVersion": 1})" }, { "impulse_response.wav", "nonsense" } }),
          "impulse_response.wav is not a WAV file" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The first row needs the path to be empty, and a JUCE FileOutputStream appends to an
        // existing file, so without this a zip would be written behind the previous row's bytes.
        file.deleteFile();
        row.make (file);
        const auto read = MeasurementFile::read (file);
        ASSERT_FALSE (read.ok());
        // The kind is the same for each row, even for the missing file: the input is to blame, and
        // only the message says how.
        EXPECT_EQ (read.failure().kind, Failure::Kind::badInput);
        EXPECT_TRUE (read.failure().message.contains (row.reason)) << read.failure().message;
    }

    // An archive whose analysis does not fit its IR.
    auto damaged = sample();
    // Leaves one peak level for two channels. Unlike the distortion curves, which are dropped when
    // their number is wrong, this makes reading refuse the whole file.
    damaged.response.peakDbfs.pop_back();
    ASSERT_TRUE (MeasurementFile::write (file, damaged).ok());
    const auto read = MeasurementFile::read (file);
    ASSERT_FALSE (read.ok());
    EXPECT_TRUE (read.failure().message.contains ("is damaged")) << read.failure().message;
}

TEST_F (MeasurementFileTest, AFailedWriteLeavesTheOldFileWhole)
{
    ASSERT_TRUE (MeasurementFile::write (file, sample()).ok());
    // The whole archive as text, taken only to be compared with the same file after the failed
    // write.
    const auto before = file.loadFileAsString();

    auto unwritable = sample();
    unwritable.recordingSampleRate = 0.0; // no WAV header holds it

    const auto result = MeasurementFile::write (file, unwritable);
    EXPECT_FALSE (result.ok());
    EXPECT_EQ (file.loadFileAsString(), before);
    // Counts the files in the folder: the old measurement and nothing else, so no partly written
    // file is left beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}
