// A saved measurement: written and read back bit for bit, taken apart by
// unzip, Python and sox/libsndfile as the README says, and refused with a
// reason when it is not one.

#include "export/MeasurementFile.h"
#include "export/RoomAcousticsReport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Runs a command and returns what it printed, on standard output and standard error alike, as
// ChildProcess captures both by default. A command that cannot be started gives an empty string.
// The exit code is not looked at, so a failing tool shows up in the callers as output that does
// not match.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command))
        return {};

    // The output is read to its end before the wait: a child that fills the pipe blocks until
    // someone drains it, and waiting first would then last the full minute.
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
    // The quotes have to survive the JSON escaping as well as the INFO text of the WAVs, and both
    // are checked below.
    contents.name = "Seat 3, \"left\"";
    contents.origin = "Measurement of 14:03:12";
    // JUCE counts months from 0, so 11 is December, and the WAVs' ICRD has to read 2026-12-21.
    contents.created = juce::Time (2026, 11, 21, 14, 3, 12);

    auto& response = contents.response;
    response.sampleRate = 44100.0;
    response.lowFrequency = 20.0;
    // Half a hertz off a whole number, to tell exact storage from display: the JSON must give back
    // 19997.5, while the WAV's comment line shows 19998.
    response.highFrequency = 19997.5;
    response.exponential = true;
    response.impulseResponse.setSize (2, 30001);
    // The fixed seed makes each call of sample() return the same noise. Tests rely on this when
    // they compare a file they read with a fresh sample() instead of keeping the one they wrote.
    juce::Random random (17);

    for (int i = 0; i < response.impulseResponse.getNumSamples(); ++i)
    {
        // Noise within half of full scale under a decay that falls by a factor e every 1000
        // samples. That is 60 dB in about 6908 samples, or 0.16 s at 44.1 kHz, which gives the
        // room analysis in a later test a real decay to work on.
        response.impulseResponse.setSample (0, i, (random.nextFloat() - 0.5f) * std::exp (-0.001f * (float) i));
        response.impulseResponse.setSample (1, i, 0.0f);
    }

    // From here on the lists hold one entry per channel, in channel order. Reading checks the
    // level count against the channels of the impulse response, so a third channel would need a
    // third entry.
    response.peakSample = { 12, 0 };
    // The silent channel has no finite level. JSON has no infinity, so the file holds null there,
    // and reading must turn it back into minus infinity.
    response.peakDbfs = { -3.25, -std::numeric_limits<double>::infinity() };
    response.tailDb = { -61.5, -std::numeric_limits<double>::infinity() };
    response.clippedSamples = 3;
    response.warnings = { "3 samples clipped.", "Channel 2 is silent." };

    Deconvolver::Harmonic h2;
    h2.order = 2;
    h2.arrivalSeconds = 0.6931;
    h2.levelDb = { -40.5, -std::numeric_limits<double>::infinity() };
    response.harmonics.push_back (h2);

    // Longer than the impulse response, so that a mix-up of the two WAV entries shows in the
    // sample count already.
    contents.recording.setSize (2, 50000);

    // Draws on from the same generator, so a change to the loop above changes these samples too.
    // The values run from -0.95 to just below 0.95.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < contents.recording.getNumSamples(); ++i)
            contents.recording.setSample (c, i, random.nextFloat() * 1.9f - 0.95f);

    contents.recordingSampleRate = 44100.0;
    return contents;
}

// Compares the bytes of the samples, not their values, so 0 and -0 count as different and a NaN
// equals itself.
bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The sizes have to agree first, because the memcmp below takes its length from a and would
    // otherwise read past the end of a shorter b.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

// Gives each test a folder of its own and a path for the measurement in it. The file does not
// exist until a test writes it.
struct MeasurementFileTest : public ::testing::Test
{
    // Takes along whatever a test put beside the measurement, such as the extracted parts or the
    // older archive.
    ~MeasurementFileTest() override { folder.deleteRecursively(); }

    // createTempFile picks an unused name but creates nothing; the folder itself is made by the
    // next initialiser.
    juce::File folder = juce::File::createTempFile ("measurement-files");
    // The comma expression creates the folder before the path in it is built. Members are
    // initialised in the order they are declared, so folder has to stay above file.
    juce::File file = (folder.createDirectory(), folder.getChildFile ("seat3" + MeasurementFile::fileSuffix));
};
}

TEST_F (MeasurementFileTest, ReadsBackEverySampleAndValueItWrote)
{
    const auto written = sample();
    const auto result = MeasurementFile::write (file, written);
    ASSERT_TRUE (result.ok()) << result.failure().message;
    // A successful write hands back the file it wrote.
    EXPECT_EQ (*result, file);

    const auto read = MeasurementFile::read (file);
    ASSERT_TRUE (read.ok()) << read.failure().message;
    EXPECT_EQ (read->name, written.name);
    EXPECT_EQ (read->origin, written.origin);
    EXPECT_EQ (read->created, written.created);
    // The samples are compared bit for bit: a detour through an integer format or a gain would
    // change the noise.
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
    // Equality works for the silent channel as well, since minus infinity equals itself. A level
    // that came back as 0 or as NaN would fail.
    EXPECT_EQ (r.peakDbfs, written.response.peakDbfs);
    EXPECT_EQ (r.tailDb, written.response.tailDb);
    EXPECT_EQ (r.clippedSamples, 3);
    EXPECT_EQ (r.warnings, written.response.warnings);
    // Has to stop the test when it fails, because the lines below index the first harmonic.
    ASSERT_EQ (r.harmonics.size(), 1u);
    EXPECT_EQ (r.harmonics[0].order, 2);
    EXPECT_EQ (r.harmonics[0].arrivalSeconds, 0.6931);
    EXPECT_EQ (r.harmonics[0].levelDb, written.response.harmonics[0].levelDb);
}

TEST_F (MeasurementFileTest, OtherToolsTakeItApart)
{
    ASSERT_TRUE (MeasurementFile::write (file, sample()).ok());

    // Python's zipfile and json: the three parts, and the description.
    const auto script = "import io, json, sys, wave, zipfile\n"
                        "z = zipfile.ZipFile (sys.argv[1])\n"
                        "assert z.testzip () is None\n"
                        "j = json.loads (z.read ('measurement.json'))\n"
                        "z.extractall (sys.argv[2])\n"
                        "print (json.dumps ({'names': sorted (z.namelist ()), 'format': j['format'], 'version': j['formatVersion'],\n"
                        "                    'ir': j['impulseResponse'], 'peak': j['analysis']['peakDbfs'], 'name': j['name']}))\n";
    // extractall creates this folder. It lies below the fixture's folder and is removed with it.
    const auto extracted = folder.getChildFile ("extracted");
    // An assertion or exception in the script leaves a traceback instead of JSON. That does not
    // parse to an object, so the next line catches a bad checksum or a missing entry too.
    const auto parsed = juce::JSON::parse (run ({ "/usr/bin/python3", "-c", script, file.getFullPathName(), extracted.getFullPathName() }));
    ASSERT_TRUE (parsed.isObject());
    // The script sorts the names, so the order of the entries in the archive does not matter here,
    // but an extra or missing entry does.
    EXPECT_EQ (juce::JSON::toString (parsed["names"], true), R"(["impulse_response.wav", "measurement.json", "recording.wav"])");
    EXPECT_EQ (parsed["format"].toString(), MeasurementFile::formatName);
    EXPECT_EQ ((int) parsed["version"], MeasurementFile::formatVersion);
    EXPECT_EQ ((int) parsed["ir"]["channels"], 2);
    EXPECT_EQ ((int) parsed["ir"]["samples"], 30001);
    EXPECT_EQ ((double) parsed["ir"]["sampleRate"], 44100.0);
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
        // soxi prints its warnings on standard error, which run() returns together with the normal
        // output.
        EXPECT_FALSE (soxi.contains ("WARN")) << soxi;
        EXPECT_TRUE (soxi.contains ("Channels       : 2")) << soxi;

        const auto info = run ({ "sndfile-info", wav });
        EXPECT_TRUE (info.contains ("LIST")) << info;
        // TARNWELL_VERSION has to be a string literal, as the compiler joins it to the text before
        // it.
        EXPECT_TRUE (info.contains ("ISFT : Tarnwell " TARNWELL_VERSION)) << info;
        // The check ends at the opening bracket, which leaves open what the name says inside it
        // for either part.
        EXPECT_TRUE (info.contains ("INAM : Seat 3, \"left\" (")) << info;
        EXPECT_TRUE (info.contains ("ICRD : 2026-12-21")) << info;
        EXPECT_TRUE (info.contains ("ICMT : Measurement of 14:03:12; 20 to 19998 Hz, exponential sweep")) << info;
        EXPECT_FALSE (info.containsIgnoreCase ("error")) << info;
        // sndfile-info writes "should be" next to a chunk size that disagrees with the file,
        // without calling it an error.
        EXPECT_FALSE (info.containsIgnoreCase ("should be")) << info;
    }
}

TEST_F (MeasurementFileTest, HoldsHowItWasMeasuredAndTheCommandLinesReports)
{
    auto written = sample();
    // Channels count from 0 in memory and from 1 in the JSON. Output 1 must therefore appear as 2,
    // inputs 0 and 2 as 1 and 3, and the reference pair 3 and 1 as 4 and 2.
    MeasurementConditions conditions;
    conditions.deviceType = "ALSA";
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
    // Analyses the decaying channel, with the band limits of the sweep in sample(). The silent
    // channel would have no decay to measure.
    auto room = RoomAcoustics::analyse (ir.getReadPointer (0), ir.getNumSamples(), 44100.0, OctaveFilterBank::Bandwidth::octave, 20.0, 19997.5);
    ASSERT_TRUE (room.ok()) << room.failure().message;
    // Both channels get the same result, as the report needs one per channel. Index 0 holds the
    // octave bands; index 1, for thirds, stays empty and must be written as null.
    written.roomAcoustics[0] = { *room, *room };

    DistortionAnalysis::Point point;
    // More digits than the report prints: 1000.004 must come out as 1000.0 and -52.345 as -52.35.
    // The first entry of harmonicDb belongs to the second harmonic and appears as h2Db.
    point.frequencyHz = 1000.004;
    point.thdDb = -52.345;
    point.harmonicDb[0] = -55.5;
    // One entry per channel, but the second has no points. The report lists points, so its
    // distortion array must have a single element.
    written.distortion.resize (2);
    written.distortion[0].points = { point };
    ASSERT_TRUE (MeasurementFile::write (file, written).ok());

    // As another program sees it: Python's zipfile and json.
    const auto script = "import json, sys, zipfile\n"
                        "j = json.loads (zipfile.ZipFile (sys.argv[1]).read ('measurement.json'))\n"
                        "print (json.dumps (j))\n";
    const auto parsed = juce::JSON::parse (run ({ "/usr/bin/python3", "-c", script, file.getFullPathName() }));
    ASSERT_TRUE (parsed.isObject());
    // Comparing the text also pins the order of the keys and the number types: the rate is written
    // as 44100.0, the buffer size as a whole number.
    EXPECT_EQ (juce::JSON::toString (parsed["device"], true), R"({"type": "ALSA", "name": "Studio \"B\" interface", "sampleRate": 44100.0, "bufferSize": 512})");
    EXPECT_EQ ((int) parsed["outputChannel"], 2);
    EXPECT_EQ (juce::JSON::toString (parsed["inputChannels"], true), "[1, 3]");
    EXPECT_EQ (juce::JSON::toString (parsed["reference"], true), R"({"output": 4, "input": 2})");
    EXPECT_EQ ((int) parsed["repeats"], 4);

    // The object `deconvolve --json` prints, naming the entry that holds the IR.
    const auto& deconvolved = parsed["analysis"]["deconvolve"];
    EXPECT_EQ (deconvolved["impulseResponse"].toString(), "impulse_response.wav");
    EXPECT_EQ ((double) deconvolved["band"]["endHz"], 19997.5);
    ASSERT_EQ (deconvolved["channels"].size(), 2);
    const auto& first = deconvolved["channels"][0];
    EXPECT_EQ ((int) first["peakSample"], 12);
    EXPECT_EQ ((double) first["peakDbfs"], -3.25);
    // The report's name for the channel's tailDb.
    EXPECT_EQ ((double) first["noiseFloorDb"], -61.5);
    EXPECT_EQ ((double) first["harmonics"][0]["levelDb"], -40.5);
    EXPECT_TRUE (deconvolved["channels"][1]["peakDbfs"].isVoid()) << "a silent channel's level is null";
    ASSERT_TRUE (first["broadband"].isObject());
    EXPECT_EQ (first["bands"].size(), (int) room->bands.size());
    EXPECT_EQ (juce::JSON::toString (deconvolved["warnings"], true), R"(["3 samples clipped.", "Channel 2 is silent."])");
    ASSERT_EQ (deconvolved["distortion"].size(), 1);
    EXPECT_EQ ((double) deconvolved["distortion"][0]["frequencyHz"], 1000.0);
    EXPECT_EQ ((double) deconvolved["distortion"][0]["thdDb"], -52.35);
    EXPECT_EQ ((double) deconvolved["distortion"][0]["h2Db"], -55.5);

    // And the one `analyze --json` prints, per kind of band; none were computed in thirds.
    const auto& rooms = parsed["analysis"]["roomAcoustics"];
    EXPECT_EQ (juce::JSON::toString (rooms["octave"], true), juce::JSON::toString (RoomAcousticsReport::toJson (44100.0, written.roomAcoustics[0]), true));
    // A missing key would read as void too, so the test asks for the key separately: it must be
    // there and hold null.
    EXPECT_TRUE (rooms.hasProperty ("third") && rooms["third"].isVoid());

    const auto read = MeasurementFile::read (file);
    ASSERT_TRUE (read.ok()) << read.failure().message;
    // Has to stop the test when it fails, since the optional is dereferenced below. The channels
    // are back to counting from 0.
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
    // An opened recording has no device: its keys are there, and null.
    ASSERT_TRUE (MeasurementFile::write (file, sample()).ok());
    // Lists the keys that are present and null. An absent key drops out of the list, so the
    // comparison below tells the two apart.
    const auto nulls = "import json, sys, zipfile\n"
                       "j = json.loads (zipfile.ZipFile (sys.argv[1]).read ('measurement.json'))\n"
                       "print (json.dumps ([k for k in ('device', 'outputChannel', 'inputChannels', 'reference', 'repeats') if k in j and j[k] is None]))\n";
    EXPECT_EQ (run ({ "/usr/bin/python3", "-c", nulls, file.getFullPathName() }).trim(), R"(["device", "outputChannel", "inputChannels", "reference", "repeats"])");

    // A file as the first Tarnwells to save measurements wrote it: none of the keys at all.
    const auto older = folder.getChildFile ("older" + MeasurementFile::fileSuffix);
    // Builds the older file from the new one. del raises an error when a key is absent, so
    // "written" also proves that the writer had put all seven there. The WAV entries are copied
    // byte for byte, and Python stores them uncompressed by default.
    const auto strip = "import json, sys, zipfile\n"
                       "source = zipfile.ZipFile (sys.argv[1])\n"
                       "j = json.loads (source.read ('measurement.json'))\n"
                       "for k in ('device', 'outputChannel', 'inputChannels', 'reference', 'repeats'): del j[k]\n"
                       "for k in ('deconvolve', 'roomAcoustics'): del j['analysis'][k]\n"
                       "with zipfile.ZipFile (sys.argv[2], 'w') as z:\n"
                       "    z.writestr ('measurement.json', json.dumps (j))\n"
                       "    for name in ('impulse_response.wav', 'recording.wav'): z.writestr (name, source.read (name))\n"
                       "print ('written')\n";
    ASSERT_EQ (run ({ "/usr/bin/python3", "-c", strip, file.getFullPathName(), older.getFullPathName() }).trim(), "written");

    for (const auto& opened : { file, older })
    {
        SCOPED_TRACE (opened.getFileName());
        const auto read = MeasurementFile::read (opened);
        ASSERT_TRUE (read.ok()) << read.failure().message;
        // Null keys and absent keys must both read as no conditions at all, not as conditions
        // filled with zeros.
        EXPECT_FALSE (read->conditions.has_value());
        EXPECT_TRUE (sameBits (read->response.impulseResponse, sample().response.impulseResponse));
        EXPECT_EQ (read->response.peakDbfs, sample().response.peakDbfs);
    }
}

TEST_F (MeasurementFileTest, WhatIsNotASavedMeasurementIsRefusedWithAReason)
{
    // One file to refuse: make puts it at the given path, and reason is a part of the message that
    // read() must give.
    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* reason;
    };

    // Returns a function that writes a zip with these entries. It captures the list by value,
    // because the braces in the table are temporaries that are gone by the time the function runs.
    const auto zipOf = [] (const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        return [entries] (const juce::File& target)
        {
            juce::ZipFile::Builder builder;

            // The builder owns the streams it is given, and each stream keeps a copy of its text,
            // as its last argument asks. The entries are stored without compression.
            for (const auto& [name, text] : entries)
                // A zip's dates start in 1980: juce::Time() would be before that.
                builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, name, juce::Time (2026, 11, 21, 14, 3, 12));

            juce::FileOutputStream out (target);
            builder.writeToStream (out, nullptr);
        };
    };

    // Each row gets a step further than the one before: from no file, through the archive, the
    // format name and the version, to the impulse response. The last two descriptions hold nothing
    // but format and version, so a missing or unreadable WAV must be reported before any other
    // missing key.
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
        // A FileOutputStream appends to a file that exists, so a zip would land behind the
        // previous row's bytes. The first row needs the path to be empty anyway.
        file.deleteFile();
        row.make (file);
        const auto read = MeasurementFile::read (file);
        ASSERT_FALSE (read.ok());
        EXPECT_EQ (read.failure().kind, Failure::Kind::badInput);
        EXPECT_TRUE (read.failure().message.contains (row.reason)) << read.failure().message;
    }

    // An archive whose analysis does not fit its IR.
    auto damaged = sample();
    // Leaves one level for two channels. Writing accepts that, so it is reading that must notice
    // the mismatch.
    damaged.response.peakDbfs.pop_back();
    ASSERT_TRUE (MeasurementFile::write (file, damaged).ok());
    const auto read = MeasurementFile::read (file);
    ASSERT_FALSE (read.ok());
    EXPECT_TRUE (read.failure().message.contains ("is damaged")) << read.failure().message;
}

TEST_F (MeasurementFileTest, AFailedWriteLeavesTheOldFileWhole)
{
    ASSERT_TRUE (MeasurementFile::write (file, sample()).ok());
    const auto before = file.loadFileAsString();

    // The impulse response and its rate stay valid; the recording alone makes the write fail.
    auto unwritable = sample();
    unwritable.recordingSampleRate = 0.0; // no WAV header holds it

    const auto result = MeasurementFile::write (file, unwritable);
    EXPECT_FALSE (result.ok());
    EXPECT_EQ (file.loadFileAsString(), before);
    // The old measurement must be the one file in the folder, so a failed write may not leave a
    // partial or temporary file beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}
