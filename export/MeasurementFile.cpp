/*
 * Saves a measurement as a zip archive of one JSON description and two 32-bit float WAVs, and
 * opens such an archive again. Going out, write builds the JSON tree, encodes both buffers, packs
 * the three entries and moves the finished archive into place. Coming back, read checks the
 * format, decodes the WAVs, then fills in the analysis and evens out its per-channel lists.
 * Several helpers form pairs, one for each direction (level and levelFrom, addConditions and
 * conditionsFrom, encodeWav and decodeWav), so a change to one side needs its match on the other.
 */
#include "export/MeasurementFile.h"

#include "export/DeconvolveReport.h"
#include "export/DistortionJson.h"
#include "export/RoomAcousticsReport.h"
#include "export/SweepSettingsJson.h"
#include "export/WavHeader.h"
#include "export/WavInfoChunk.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

const juce::String MeasurementFile::fileSuffix ("_measurement.zip");
// read compares this text exactly, so changing it would shut out every archive already saved.
const juce::String MeasurementFile::formatName ("Tarnwell measurement");

namespace
{
// write and read find the entries by these same names, and the JSON repeats the two WAV names in
// its "file" members. Renaming one would cut read off from the archives already saved.
const juce::String jsonEntry ("measurement.json");
const juce::String impulseResponseEntry ("impulse_response.wav");
const juce::String recordingEntry ("recording.wav");

// JSON has no notation for infinity or NaN, so a level that is not finite becomes null, while
// -12.5 stays -12.5.
juce::var level (double value) { return std::isfinite (value) ? juce::var (value) : juce::var(); }

// The inverse of level: null comes back as minus infinity. A member the file lacks is void too, so
// it also reads as silence rather than as 0 dB, which would be a loud level.
double levelFrom (const juce::var& value)
{
    return value.isVoid() ? -std::numeric_limits<double>::infinity() : (double) value;
}

juce::var levels (const std::vector<double>& values)
{
    juce::Array<juce::var> list;

    for (const auto value : values)
        list.add (level (value));

    return list;
}

// Anything but an array, a missing member included, gives an empty list instead of a failure. The
// caller judges by the length: read refuses the file over peakDbfs but pads tailDb.
std::vector<double> levelsFrom (const juce::var& value)
{
    std::vector<double> values;

    if (const auto* list = value.getArray())
        for (const auto& v : *list)
            values.push_back (levelFrom (v));

    return values;
}

/** The user's channel numbers, from 1. */
juce::var channelNumbers (const juce::Array<int>& channels)
{
    juce::Array<juce::var> list;

    // Index 0 is written as 1 and index 2 as 3; channelFrom takes the 1 off again.
    for (const auto channel : channels)
        list.add (channel + 1);

    return list;
}

void addConditions (juce::DynamicObject& json, const std::optional<MeasurementConditions>& conditions)
{
    // The five members are written even without conditions, as null, so the JSON keeps the same
    // shape. A null device is what conditionsFrom later takes as "no conditions".
    if (! conditions)
    {
        for (const auto* key : { "device", "outputChannel", "inputChannels", "reference", "repeats" })
            json.setProperty (key, juce::var());

        return;
    }

    // The unique_ptr owns the object only while it is being filled. After release the var holds it
    // by reference count, so the pointer must not be used again.
    auto device = std::make_unique<juce::DynamicObject>();
    device->setProperty ("type", conditions->deviceType);
    device->setProperty ("name", conditions->deviceName);
    device->setProperty ("sampleRate", conditions->sampleRate);
    device->setProperty ("bufferSize", conditions->bufferSize);
    json.setProperty ("device", juce::var (device.release()));
    json.setProperty ("outputChannel", conditions->outputChannel + 1);
    json.setProperty ("inputChannels", channelNumbers (conditions->inputChannels));

    if (conditions->hasReference())
    {
        auto reference = std::make_unique<juce::DynamicObject>();
        reference->setProperty ("output", conditions->referenceOutput + 1);
        reference->setProperty ("input", conditions->referenceInput + 1);
        json.setProperty ("reference", juce::var (reference.release()));
    }
    else
    {
        json.setProperty ("reference", juce::var());
    }

    json.setProperty ("repeats", conditions->repeats);
}

/** A channel number from 1 as an index from 0; -1 when absent or out of range. */
int channelFrom (const juce::var& value)
{
    // Only numeric values are converted; text or a boolean counts as 0 and so ends as -1. Thus 3
    // gives index 2, 1 gives index 0, and both 0 and -4 give -1.
    const auto number = value.isInt() || value.isInt64() || value.isDouble() ? (int) value : 0;
    return number >= 1 ? number - 1 : -1;
}

/** What the file says of the device and channels; none in files saved before it did. */
std::optional<MeasurementConditions> conditionsFrom (const juce::var& json)
{
    const auto& device = json["device"];

    // The device decides for the whole group: without it the channels, reference and repeats are
    // not looked at, even if the file holds them.
    if (! device.isObject())
        return std::nullopt;

    MeasurementConditions conditions;
    conditions.deviceType = device["type"].toString();
    conditions.deviceName = device["name"].toString();
    conditions.sampleRate = device["sampleRate"];
    conditions.bufferSize = device["bufferSize"];
    // There is always an output channel, so an absent or invalid number falls back to index 0.
    // Input channels are treated differently below: a bad one is dropped, so [1, 0, 3] becomes
    // indexes 0 and 2.
    conditions.outputChannel = juce::jmax (0, channelFrom (json["outputChannel"]));

    if (const auto* inputs = json["inputChannels"].getArray())
        for (const auto& input : *inputs)
            if (const auto channel = channelFrom (input); channel >= 0)
                conditions.inputChannels.add (channel);

    const auto& reference = json["reference"];
    conditions.referenceOutput = reference.isObject() ? channelFrom (reference["output"]) : -1;
    conditions.referenceInput = reference.isObject() ? channelFrom (reference["input"]) : -1;

    // A pair that hasReference does not accept is reset on both sides, so that no single leftover
    // channel can be taken for a reference.
    if (! conditions.hasReference())
        conditions.referenceOutput = conditions.referenceInput = -1;

    // A missing member converts to 0, which is raised to 1: a measurement was played at least
    // once.
    conditions.repeats = juce::jmax (1, (int) json["repeats"]);
    return conditions;
}

/** The objects `deconvolve --json` and `analyze --json` print for this IR. */
void addReports (juce::DynamicObject& analysis, const MeasurementFile::Contents& contents, const juce::String& irEntry)
{
    const auto& response = contents.response;
    const auto& octaves = contents.roomAcoustics[0];
    const auto& thirds = contents.roomAcoustics[1];

    // The report reads every per-channel list at each channel; one that falls
    // short (a damaged result) is written without it rather than past its end.
    const auto channels = (size_t) response.impulseResponse.getNumChannels();
    auto complete = response.peakSample.size() >= channels && response.peakDbfs.size() >= channels && response.tailDb.size() >= channels;

    // The harmonics need the same check because read leaves their level lists at the length the
    // file gave. An opened measurement that is saved again can therefore arrive here with a list
    // shorter than its channel count.
    for (const auto& harmonic : response.harmonics)
        complete = complete && harmonic.levelDb.size() >= channels;

    if (! complete)
    {
        // Only these two objects are given up. They are null rather than absent, and the rest of
        // the analysis is still saved; read takes nothing from either of them.
        analysis.setProperty ("deconvolve", juce::var());
        analysis.setProperty ("roomAcoustics", juce::var());
        return;
    }

    DeconvolveReport report (response, juce::File(), irEntry);
    // A null pointer tells the report that there is nothing to show. Only the octave bands go into
    // this object; the third-octave ones appear under "roomAcoustics" alone.
    report.setRoomAcoustics (octaves.empty() ? nullptr : &octaves);
    report.setDistortion (contents.distortion.empty() ? nullptr : &contents.distortion, true);
    auto deconvolved = report.toJson (response.warnings);

    // The entry, where the command line names a file on disk.
    if (auto* object = deconvolved.getDynamicObject())
        object->setProperty ("impulseResponse", irEntry);

    analysis.setProperty ("deconvolve", deconvolved);

    auto rooms = std::make_unique<juce::DynamicObject>();
    rooms->setProperty ("octave", octaves.empty() ? juce::var() : RoomAcousticsReport::toJson (response.sampleRate, octaves));
    rooms->setProperty ("third", thirds.empty() ? juce::var() : RoomAcousticsReport::toJson (response.sampleRate, thirds));
    analysis.setProperty ("roomAcoustics", juce::var (rooms.release()));
}

/** The samples as 32-bit float under the project's own header (JUCE's float
    header lacks the fields sox asks for), then the LIST/INFO chunk.
*/
juce::MemoryBlock encodeWav (const juce::AudioBuffer<float>& buffer, double rate, const WavInfoChunk::Fields& fields)
{
    WavHeader::Layout layout;
    layout.numChannels = buffer.getNumChannels();
    layout.sampleRate = (juce::uint32) juce::roundToInt (rate);
    layout.bitsPerSample = 32;
    layout.isFloat = true;
    layout.numFrames = (juce::uint64) buffer.getNumSamples();

    // Written as a negated comparison so that a NaN rate fails as well, which rate < 1.0 would let
    // through. The empty block returned here is the only sign of failure, and write tests for it.
    if (! (rate >= 1.0) || ! WavHeader::fits (layout))
        return {};

    auto block = WavHeader::make (layout);
    std::vector<float> frame ((size_t) layout.numChannels);

    // Opened in append mode, so the samples follow the header already in the block instead of
    // overwriting it.
    juce::MemoryOutputStream out (block, true);

    // Samples are interleaved frame by frame: for two channels, the order is sample 0 of channel
    // 0, sample 0 of channel 1, then sample 1 of channel 0. writeFloat stores them little-endian,
    // as WAV requires.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < layout.numChannels; ++c)
            out.writeFloat (buffer.getSample (c, i));

    // The stream grows the block in larger steps than it fills. The flush trims it to the bytes
    // written, which has to happen before the chunk is inserted, or the spare bytes would count as
    // part of the file.
    out.flush();

    if (! WavInfoChunk::insertBeforeData (block, fields))
        return {};

    return block;
}

// Sets rate only on success, so after a failure the caller's value is unchanged.
Outcome<juce::AudioBuffer<float>> decodeWav (juce::ZipFile& zip, const juce::String& entry, double& rate)
{
    const auto* found = zip.getEntry (entry);
    std::unique_ptr<juce::InputStream> stream (found != nullptr ? zip.createStreamForEntry (*found) : nullptr);

    if (stream == nullptr)
        return Failure::badInput ("The measurement holds no " + entry + ".");

    // Read whole first: the WAV reader wants a stream it can seek in.
    juce::MemoryBlock data;
    // The reader below works on this memory without copying it. It is declared after the block and
    // is therefore destroyed before it; that order must stay.
    stream->readIntoMemoryBlock (data);
    juce::WavAudioFormat wav;
    // The reader takes over the input stream, and the final true has the stream deleted as well
    // when the data is not a WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (data, false), true));

    // An AudioBuffer counts its samples in an int, so a longer file is refused before the length
    // is cast. Refusing zero channels means that read can count on at least one.
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples > std::numeric_limits<int>::max())
        return Failure::badInput ("The measurement's " + entry + " is not a WAV file Tarnwell can read.");

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return buffer;
}
}

WavInfoChunk::Fields MeasurementFile::wavMetadata (const juce::String& name,
                                                   const juce::String& origin,
                                                   juce::Time created,
                                                   const Deconvolver::Result& response,
                                                   const std::optional<SweepSettings>& sweepSettings,
                                                   const juce::String& what)
{
    // With known settings their own description is used. Otherwise the text comes from the
    // result's band and law: 20 and 20000 with the exponential flag give "20 to 20000 Hz,
    // exponential sweep".
    const auto sweep = sweepSettings ? sweepSettings->description()
                                     : juce::String (juce::roundToInt (response.lowFrequency)) + " to " + juce::String (juce::roundToInt (response.highFrequency))
                                           + " Hz, " + (response.exponential ? "exponential" : "linear") + " sweep";

    // The fields are filled by position, so their order must follow the struct's. A name "Hall"
    // with what "recording" gives the title "Hall (recording)".
    return { name + " (" + what + ")", juce::String ("Tarnwell ") + TARNWELL_VERSION, created.formatted ("%Y-%m-%d"), origin + "; " + sweep };
}

Outcome<juce::File> MeasurementFile::write (const juce::File& file, const Contents& contents)
{
    const auto& response = contents.response;
    auto json = std::make_unique<juce::DynamicObject>();
    json->setProperty ("format", formatName);
    json->setProperty ("formatVersion", formatVersion);
    json->setProperty ("tarnwellVersion", TARNWELL_VERSION);
    json->setProperty ("name", contents.name);
    json->setProperty ("origin", contents.origin);
    json->setProperty ("created", contents.created.toISO8601 (true));

    auto sweep = std::make_unique<juce::DynamicObject>();
    sweep->setProperty ("lowFrequency", response.lowFrequency);
    sweep->setProperty ("highFrequency", response.highFrequency);
    sweep->setProperty ("exponential", response.exponential);
    // The settings share the "sweep" object with the band and law above. Those three stay separate
    // because read needs them even when the settings are null.
    SweepSettingsJson::addTo (*sweep, contents.sweepSettings);
    json->setProperty ("sweep", sweep.release());
    addConditions (*json, contents.conditions);

    // These descriptions serve whoever opens the JSON alone. read ignores them and takes rates,
    // channels and lengths from the WAVs themselves.
    const auto describe = [] (const juce::String& entry, const juce::AudioBuffer<float>& buffer, double rate)
    {
        auto part = std::make_unique<juce::DynamicObject>();
        part->setProperty ("file", entry);
        part->setProperty ("sampleRate", rate);
        part->setProperty ("channels", buffer.getNumChannels());
        part->setProperty ("samples", buffer.getNumSamples());
        return juce::var (part.release());
    };
    json->setProperty ("impulseResponse", describe (impulseResponseEntry, response.impulseResponse, response.sampleRate));
    json->setProperty ("recording", describe (recordingEntry, contents.recording, contents.recordingSampleRate));

    auto analysis = std::make_unique<juce::DynamicObject>();
    juce::Array<juce::var> peakSamples;

    for (const auto sample : response.peakSample)
        peakSamples.add (sample);

    analysis->setProperty ("peakSample", peakSamples);
    analysis->setProperty ("peakDbfs", levels (response.peakDbfs));
    analysis->setProperty ("tailDb", levels (response.tailDb));
    analysis->setProperty ("clippedSamples", response.clippedSamples);
    analysis->setProperty ("warnings", response.warnings);

    juce::Array<juce::var> harmonics;

    for (const auto& harmonic : response.harmonics)
    {
        auto h = std::make_unique<juce::DynamicObject>();
        h->setProperty ("order", harmonic.order);
        h->setProperty ("arrivalSeconds", harmonic.arrivalSeconds);
        h->setProperty ("levelDb", levels (harmonic.levelDb));
        h->setProperty ("noiseFloorDb", levels (harmonic.noiseFloorDb));
        juce::Array<juce::var> below;

        // The cast makes each entry a JSON true or false, whatever type the list stores its flags
        // as.
        for (const auto b : harmonic.belowNoiseFloor)
            below.add (static_cast<bool> (b));

        h->setProperty ("belowNoiseFloor", below);
        harmonics.add (h.release());
    }

    analysis->setProperty ("harmonics", harmonics);
    analysis->setProperty ("distortionCurves", DistortionJson::toJson (contents.distortion));
    addReports (*analysis, contents, impulseResponseEntry);
    json->setProperty ("analysis", analysis.release());

    // The tree is complete only here, and release empties the pointer, so every setProperty on it
    // has to come before this line.
    const auto text = juce::JSON::toString (juce::var (json.release()), false);
    const auto irWav = encodeWav (response.impulseResponse, response.sampleRate, wavMetadata (contents.name, contents.origin, contents.created, response, contents.sweepSettings, "impulse response"));
    const auto recordingWav = encodeWav (contents.recording, contents.recordingSampleRate, wavMetadata (contents.name, contents.origin, contents.created, response, contents.sweepSettings, "recording"));

    // Tested before any file is opened, so a buffer that cannot be encoded leaves the disk
    // untouched.
    if (irWav.isEmpty() || recordingWav.isEmpty())
        return Failure::badInput ("The measurement cannot be written as WAV: its channels or rate are out of range.");

    juce::ZipFile::Builder builder;
    // A zip's dates start in 1980 (JUCE's writer misbehaves before): a clock
    // set earlier still saves.
    const juce::Time zipEpoch (1980, 0, 1, 0, 0);
    // Only the zip's own date is raised: a measurement created in 1970 is stamped 1 January 1980
    // (month 0 is January), while "created" in the JSON keeps the real time.
    const auto stamped = contents.created < zipEpoch ? zipEpoch : contents.created;
    // The builder owns the streams it is given, and each stream keeps its own copy of the data.
    // The text is compressed at the highest level, 9.
    builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, jsonEntry, stamped);
    // The WAVs stored: float samples barely compress, and stored entries can be read in place.
    builder.addEntry (new juce::MemoryInputStream (irWav, true), 0, impulseResponseEntry, stamped);
    builder.addEntry (new juce::MemoryInputStream (recordingWav, true), 0, recordingEntry, stamped);

    // On every early return below, the destructor deletes the temporary file, and whatever stood
    // at the target is still there.
    juce::TemporaryFile temporary (file);
    {
        // The inner scope closes the stream before the temporary replaces the target; Windows will
        // not move a file that is still open.
        juce::FileOutputStream out (temporary.getFile());

        // The order matters: a full disk may show only when the buffered bytes go out, so the
        // flush comes before the status is asked for.
        if (! out.openedOk() || ! builder.writeToStream (out, nullptr) || (out.flush(), out.getStatus().failed()))
            return Failure::io ("Failed to write the measurement: " + file.getFullPathName() + " (" + out.getStatus().getErrorMessage() + ")");
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return Failure::io ("Failed to write the measurement: " + file.getFullPathName());

    return file;
}

Outcome<MeasurementFile::Contents> MeasurementFile::read (const juce::File& file)
{
    if (! file.existsAsFile())
        return Failure::badInput ("No measurement file at " + file.getFullPathName() + ".");

    // A file that is no zip at all gives an archive without entries, so it ends in the same
    // failure as a zip without the JSON entry.
    juce::ZipFile zip (file);
    const auto* entry = zip.getEntry (jsonEntry);
    std::unique_ptr<juce::InputStream> stream (entry != nullptr ? zip.createStreamForEntry (*entry) : nullptr);

    if (stream == nullptr)
        return Failure::badInput (file.getFileName() + " is not a saved measurement (it holds no " + jsonEntry + ").");

    const auto json = juce::JSON::parse (stream->readEntireStreamAsString());

    // Text that does not parse gives a void value, whose members are void as well, so it fails
    // here too. A missing version converts to 0 and is refused.
    if (json["format"].toString() != formatName || (int) json["formatVersion"] < 1)
        return Failure::badInput (file.getFileName() + " is not a saved measurement.");

    // Checked after the format name, so that only a real measurement is called too new. With
    // formatVersion at 1, a file that says 2 stops here instead of being half understood.
    if ((int) json["formatVersion"] > formatVersion)
        return Failure::badInput (file.getFileName() + " was saved by a newer Tarnwell (format " + json["formatVersion"].toString() + ").");

    Contents contents;
    contents.name = json["name"].toString();
    contents.origin = json["origin"].toString();
    contents.created = juce::Time::fromISO8601 (json["created"].toString());
    contents.conditions = conditionsFrom (json);

    auto& response = contents.response;
    // The rate goes straight into the result, and it is the WAV's rate, not the one noted in the
    // JSON.
    auto ir = decodeWav (zip, impulseResponseEntry, response.sampleRate);

    if (! ir)
        return ir.failure();

    auto recording = decodeWav (zip, recordingEntry, contents.recordingSampleRate);

    if (! recording)
        return recording.failure();

    response.impulseResponse = std::move (*ir);
    contents.recording = std::move (*recording);

    const auto& sweep = json["sweep"];
    response.lowFrequency = sweep["lowFrequency"];
    response.highFrequency = sweep["highFrequency"];
    response.exponential = sweep["exponential"];
    contents.sweepSettings = SweepSettingsJson::from (sweep);

    const auto& analysis = json["analysis"];

    if (const auto* peaks = analysis["peakSample"].getArray())
        for (const auto& p : *peaks)
            response.peakSample.push_back ((int) p);

    response.peakDbfs = levelsFrom (analysis["peakDbfs"]);
    response.tailDb = levelsFrom (analysis["tailDb"]);
    response.clippedSamples = (juce::int64) analysis["clippedSamples"];

    if (const auto* warnings = analysis["warnings"].getArray())
        for (const auto& w : *warnings)
            response.warnings.add (w.toString());

    if (const auto* harmonics = analysis["harmonics"].getArray())
        for (const auto& h : *harmonics)
        {
            Deconvolver::Harmonic harmonic;
            harmonic.order = h["order"];
            harmonic.arrivalSeconds = h["arrivalSeconds"];
            harmonic.levelDb = levelsFrom (h["levelDb"]);
            harmonic.noiseFloorDb = levelsFrom (h["noiseFloorDb"]);

            if (const auto* below = h["belowNoiseFloor"].getArray())
                for (const auto& b : *below)
                    harmonic.belowNoiseFloor.push_back ((bool) b);

            // Every per-channel list as long as the levels, whatever the file held.
            harmonic.noiseFloorDb.resize (harmonic.levelDb.size(), -std::numeric_limits<double>::infinity());
            // Resizing cuts a longer list and fills a shorter one: with two levels and no flags in
            // the file, both channels get false.
            harmonic.belowNoiseFloor.resize (harmonic.levelDb.size(), false);
            response.harmonics.push_back (std::move (harmonic));
        }

    const auto numChannels = (size_t) response.impulseResponse.getNumChannels();

    // The peaks are the one list that must match the channel count exactly; it shows whether the
    // analysis belongs to this impulse response. The negated comparisons also refuse NaN, and a
    // band whose ends are equal fails.
    if (response.peakDbfs.size() != numChannels || ! (response.sampleRate > 0.0) || ! (response.highFrequency > response.lowFrequency))
        return Failure::badInput (file.getFileName() + " is damaged: its analysis does not match its impulse response.");

    // These two lists are repaired rather than refused, so that code indexing them by channel
    // stays in range: a missing peak position becomes 0 and a missing tail level minus infinity.
    response.peakSample.resize (numChannels, 0);
    response.tailDb.resize (numChannels, -std::numeric_limits<double>::infinity());

    // Curves for other channels than the IR's are of some other measurement.
    contents.distortion = DistortionJson::from (analysis["distortionCurves"]);

    // All or nothing: one curve for a two-channel response drops the lot. A file without curves
    // passes through here unchanged, as an empty list.
    if (contents.distortion.size() != numChannels)
        contents.distortion.clear();

    return contents;
}
