/*
 * Checks that a WAV reader returns exact samples from sound files and a precise message for each
 * broken one. A small builder lays out headers and data byte by byte, with fields that can be set
 * to disagree with the data, and two tables of cases feed its output to the parameterised tests.
 * Each test writes its file into a fresh temporary folder, loads it, and compares either format
 * and samples or failure kind and message. Files too large to store are made as a real header
 * followed by a hole. The last two tests take their headers from the program's own export code
 * instead, so writer and reader are also held to each other.
 */
#include "ExportTestSupport.h"

#include "export/WavFileReader.h"
#include "export/WavHeader.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

using namespace exporttest;

namespace
{
//==============================================================================
/** A WAV file written byte by byte, so that the reader is checked against the
    format itself rather than against JUCE's own writer.
*/
struct WavBytes
{
    enum class Container
    {
        riff,
        rf64
    };

    // The defaults describe a valid 16-bit mono file, so a case sets just the fields it is about.
    // Nothing here checks that the fields agree, which lets build() produce malformed headers as
    // well.
    Container container = Container::riff;
    int formatTag = 1; // 1 integer PCM, 3 IEEE float, 0xfffe extensible
    int subFormatTag = 1; // of an extensible file
    int channels = 1;
    int sampleRate = 48000;
    int bitsPerSample = 16; // the width each sample is stored in

    /** Fewer valid bits than stored, left-justified; 0 when all are valid. */
    int validBits = 0;

    /** The sample data as stored, little-endian, channels interleaved. */
    std::vector<std::uint8_t> data;

    /** What the header declares; the true length of data when negative. */
    juce::int64 declaredDataBytes = -1;

    // Lays the chunks out in file order: RIFF or RF64, ds64 for RF64, fmt, then data. With plain
    // PCM the header takes 12 + 8 + 16 + 8 = 44 bytes, an offset the cut and truncated cases rely
    // on.
    std::vector<std::uint8_t> build() const
    {
        std::vector<std::uint8_t> out;
        auto put = [&out] (std::uint64_t value, int numBytes)
        {
            // Shifting out the low byte first gives WAV's little-endian order whatever the byte
            // order of the machine running the test.
            for (int i = 0; i < numBytes; ++i)
                out.push_back ((std::uint8_t) (value >> (8 * i)));
        };
        // Copies exactly four characters without a terminator, so a shorter name needs padding, as
        // in "fmt " with its trailing space.
        auto tag = [&out] (const char* fourCC)
        { out.insert (out.end(), fourCC, fourCC + 4); };

        // A declared length changes the size fields alone; the bytes in data are still written as
        // they are. That is how a header comes to promise more than the file holds.
        const auto dataBytes = (std::uint64_t) (declaredDataBytes >= 0 ? declaredDataBytes : (juce::int64) data.size());
        const auto extensible = formatTag == 0xfffe;
        // The extensible form adds 24 bytes to the basic 16: a 2-byte extension size, then 22
        // bytes made of valid bits (2), speaker mask (4) and GUID (16).
        const auto fmtBytes = extensible ? 40 : 16;
        const auto ds64Bytes = container == Container::rf64 ? 8 + 28 : 0;
        // Counts everything after the first 8 bytes, including the pad byte of an odd data chunk.
        // Four 16-bit stereo frames give 4 + 8 + 16 + 8 + 16 = 52, for a file of 60 bytes.
        const auto riffBytes = (std::uint64_t) (4 + ds64Bytes + 8 + fmtBytes + 8) + dataBytes + (dataBytes & 1);
        // Uses the stored width, not the valid bits: 12 valid bits in 16 still take 2 bytes a
        // sample. For mono samples of 4 bits the division gives 0.
        const auto blockAlign = channels * bitsPerSample / 8;

        tag (container == Container::rf64 ? "RF64" : "RIFF");
        // In RF64 the 32-bit size fields hold all ones, which sends the reader to the 64-bit sizes
        // in ds64.
        put (container == Container::rf64 ? 0xffffffffu : riffBytes, 4);
        tag ("WAVE");

        // The ds64 chunk has to come directly after WAVE. Its 28 bytes are three 64-bit values
        // (RIFF size, data size, frame count) and an empty table's 32-bit length.
        if (container == Container::rf64)
        {
            tag ("ds64");
            put (28, 4);
            put (riffBytes, 8);
            put (dataBytes, 8);
            // The check avoids dividing by zero when a sample is narrower than a byte and the
            // block size comes out as 0.
            put ((std::uint64_t) (blockAlign > 0 ? dataBytes / (std::uint64_t) blockAlign : 0), 8);
            put (0, 4);
        }

        tag ("fmt ");
        put ((std::uint64_t) fmtBytes, 4);
        put ((std::uint64_t) formatTag, 2);
        put ((std::uint64_t) channels, 2);
        put ((std::uint64_t) sampleRate, 4);
        put ((std::uint64_t) sampleRate * (std::uint64_t) blockAlign, 4);
        put ((std::uint64_t) blockAlign, 2);
        // A plain format chunk has a single field for the width, so fewer valid bits go in here
        // and only the block size still tells the stored width. An extensible chunk keeps the
        // stored width here and has its own field for the valid bits below.
        put ((std::uint64_t) (! extensible && validBits != 0 ? validBits : bitsPerSample), 2);

        if (extensible)
        {
            put (22, 2);
            put ((std::uint64_t) (validBits != 0 ? validBits : bitsPerSample), 2);
            put (0, 4); // no speaker positions
            // The sub-format GUID: the format tag, then the fixed tail of every WAVE GUID.
            put ((std::uint64_t) subFormatTag, 4);
            for (auto byte : { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 })
                out.push_back ((std::uint8_t) byte);
        }

        tag ("data");
        put (container == Container::rf64 ? 0xffffffffu : dataBytes, 4);
        out.insert (out.end(), data.begin(), data.end());

        // Chunks are padded to an even length, so 3 data bytes get a fourth. With a declared
        // length no pad is added: writeSparse needs the result to end exactly where the sample
        // data begins.
        if (declaredDataBytes < 0 && (data.size() & 1) != 0)
            out.push_back (0);

        return out;
    }

    /** The sample data from integers, each stored in bitsPerSample bits. */
    static std::vector<std::uint8_t> integers (std::initializer_list<juce::int64> values, int bits)
    {
        std::vector<std::uint8_t> out;

        // Converting to unsigned keeps the two's complement pattern, and the loop takes its low
        // bytes: -0x400000 in 24 bits becomes 00 00 c0. The width must be a multiple of 8, since a
        // remainder would be dropped.
        for (auto value : values)
            for (int i = 0; i < bits / 8; ++i)
                out.push_back ((std::uint8_t) ((std::uint64_t) value >> (8 * i)));

        return out;
    }

    static std::vector<std::uint8_t> floats (std::initializer_list<float> values)
    {
        std::vector<std::uint8_t> out;

        for (auto value : values)
        {
            std::uint32_t bits;
            // Copying the bytes is the defined way to get at a float's bit pattern; the shifts
            // below then fix the byte order.
            std::memcpy (&bits, &value, sizeof (bits));

            for (int i = 0; i < 4; ++i)
                out.push_back ((std::uint8_t) (bits >> (8 * i)));
        }

        return out;
    }

    static std::vector<std::uint8_t> doubles (std::initializer_list<double> values)
    {
        std::vector<std::uint8_t> out;

        for (auto value : values)
        {
            std::uint64_t bits;
            std::memcpy (&bits, &value, sizeof (bits));

            for (int i = 0; i < 8; ++i)
                out.push_back ((std::uint8_t) (bits >> (8 * i)));
        }

        return out;
    }
};

// Returns void because a fatal assertion needs it. On failure it leaves this helper only, and the
// calling code runs on.
void writeBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

std::vector<std::uint8_t> firstBytes (const std::vector<std::uint8_t>& bytes, size_t count)
{
    // The count is clamped to the size, as an iterator past the end would be undefined.
    return { bytes.begin(), bytes.begin() + (std::ptrdiff_t) juce::jmin (count, bytes.size()) };
}

/** The header of a file holding numFrames frames, extended to full length as a
    sparse file: the holes cost no disk.
*/
void writeSparse (const juce::File& file, WavBytes wav, juce::int64 numFrames)
{
    // RF64 is needed because these lengths outgrow 32 bits: 2147483648 mono 16-bit frames are
    // 4294967296 bytes, one more than a 32-bit field can hold.
    wav.container = WavBytes::Container::rf64;
    wav.data.clear();
    wav.declaredDataBytes = numFrames * wav.channels * (wav.bitsPerSample / 8);
    const auto header = wav.build();
    writeBytes (file, header);
    // The file gets the full length its header declares, so the reader cannot reject it as
    // truncated and has to reach its size limits.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), header.size() + (size_t) wav.declaredDataBytes);
}

//==============================================================================
struct GoodCase
{
    const char* label;
    WavBytes wav;
    // What the reader should report, which is the stored width: 16 for a file with 12 valid bits
    // in 16.
    int bitsPerSample;
    bool isFloatingPoint;

    /** Frame by frame, channel by channel. */
    std::vector<std::vector<float>> frames;
};

// GoogleTest finds this through the type's namespace and prints the label for a case instead of a
// dump of its bytes.
void PrintTo (const GoodCase& c, std::ostream* os) { *os << c.label; }

WavBytes wavOf (WavBytes::Container container, int formatTag, int channels, int bits, std::vector<std::uint8_t> data, int subFormatTag = 1)
{
    WavBytes wav;
    wav.container = container;
    wav.formatTag = formatTag;
    wav.subFormatTag = subFormatTag;
    wav.channels = channels;
    wav.bitsPerSample = bits;
    // Differs from the struct's default of 48000, so the good-file test sees a rate that was
    // really read from the header.
    wav.sampleRate = 44100;
    wav.data = std::move (data);
    return wav;
}

WavBytes withValidBits (WavBytes wav, int validBits)
{
    wav.validBits = validBits;
    return wav;
}

const auto riff = WavBytes::Container::riff;
const auto rf64 = WavBytes::Container::rf64;
constexpr auto twoTo23 = 8388608.0f;

// Integers are expected divided by half the stored range: 16384 / 32768 = 0.5 in 16 bits, 0x400000
// / 8388608 = 0.5 in 24. Left-justified values follow the same rule: 0x7ff0 is 32752, and 32752 /
// 32768 = 2047 / 2048. The expected values must be exact as floats, because the test compares
// without a tolerance.
const GoodCase goodCases[] = {
    { "16-bit stereo", wavOf (riff, 1, 2, 16, WavBytes::integers ({ 16384, -32768, 0, 8192, -16384, 32767 }, 16)), 16, false, { { 0.5f, -1.0f }, { 0.0f, 0.25f }, { -0.5f, 32767.0f / 32768.0f } } },
    { "24-bit mono", wavOf (riff, 1, 1, 24, WavBytes::integers ({ 0x400000, -0x800000, 1 }, 24)), 24, false, { { 0.5f }, { -1.0f }, { 1.0f / twoTo23 } } },
    { "32-bit integer, 3 channels", wavOf (riff, 1, 3, 32, WavBytes::integers ({ 0x40000000, -0x80000000ll, -0x20000000 }, 32)), 32, false, { { 0.5f, -1.0f, -0.25f } } },
    { "32-bit float, beyond full scale kept", wavOf (riff, 3, 1, 32, WavBytes::floats ({ 0.25f, -1.5f, 1.0e-8f })), 32, true, { { 0.25f }, { -1.5f }, { 1.0e-8f } } },
    { "extensible 32-bit float stereo", wavOf (riff, 0xfffe, 2, 32, WavBytes::floats ({ 0.125f, -0.75f }), 3), 32, true, { { 0.125f, -0.75f } } },
    { "extensible 24-bit", wavOf (riff, 0xfffe, 1, 24, WavBytes::integers ({ -0x400000 }, 24)), 24, false, { { -0.5f } } },
    { "RF64 16-bit mono", wavOf (rf64, 1, 1, 16, WavBytes::integers ({ 8192, -8192, 0 }, 16)), 16, false, { { 0.25f }, { -0.25f }, { 0.0f } } },
    { "odd data length, padded", wavOf (riff, 1, 1, 24, WavBytes::integers ({ 0x200000 }, 24)), 24, false, { { 0.25f } } },
    { "64-bit float", wavOf (riff, 3, 1, 64, WavBytes::doubles ({ 0.5, -2.0, 0.125 })), 64, true, { { 0.5f }, { -2.0f }, { 0.125f } } },
    // Fewer valid bits are stored left-justified: the container's scale is theirs.
    { "12 valid bits in 16", withValidBits (wavOf (riff, 1, 1, 16, WavBytes::integers ({ 0x4000, -0x8000, 0x7ff0 }, 16)), 12), 16, false, { { 0.5f }, { -1.0f }, { 2047.0f / 2048.0f } } },
    { "extensible, 20 valid bits in 24", withValidBits (wavOf (riff, 0xfffe, 1, 24, WavBytes::integers ({ -0x400000, 0x7ffff0 }, 24)), 20), 24, false, { { -0.5f }, { 524287.0f / 524288.0f } } },
};

class WavFileReaderGoodFiles : public ::testing::TestWithParam<GoodCase>
{
};

TEST_P (WavFileReaderGoodFiles, ReadsEverySampleInTheFilesOwnScale)
{
    const auto& c = GetParam();
    TempFolder folder;
    const auto file = folder / "good.wav";
    writeBytes (file, c.wav.build());

    const auto result = WavFileReader::load (file);

    ASSERT_TRUE (result.ok()) << result.failure().message;
    EXPECT_EQ (result->sampleRate, 44100.0);
    EXPECT_EQ (result->bitsPerSample, c.bitsPerSample);
    EXPECT_EQ (result->isFloatingPoint, c.isFloatingPoint);
    // The size checks are fatal because the loop below indexes the buffer by the expected frames
    // and channels.
    ASSERT_EQ (result->samples.getNumSamples(), (int) c.frames.size());
    ASSERT_EQ (result->samples.getNumChannels(), (int) c.frames.front().size());

    for (size_t frame = 0; frame < c.frames.size(); ++frame)
        for (size_t channel = 0; channel < c.frames[frame].size(); ++channel)
            EXPECT_EQ (result->samples.getSample ((int) channel, (int) frame), c.frames[frame][channel])
                << "frame " << frame << ", channel " << channel;
}

// Without a name generator the tests are numbered by table position, so inserting a case renumbers
// those after it. The labels could not serve as names, as they contain spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (Formats, WavFileReaderGoodFiles, ::testing::ValuesIn (goodCases));

//==============================================================================
struct BadCase
{
    const char* label;

    /** Makes the file (or leaves it missing) in the folder. */
    std::function<void (const juce::File&)> make;

    // The start of the text after "Cannot read <path>: ". It may stop early where the rest depends
    // on the machine or on computed amounts.
    const char* expectedProblem;
    Failure::Kind kind;
};

void PrintTo (const BadCase& c, std::ostream* os) { *os << c.label; }

// Four frames of 4 bytes after a 44-byte header, 60 bytes in all. The cuts below land inside the
// WAVE tag (9), inside the format chunk's body (30) and right before the data chunk (36).
const auto stereo16 = wavOf (riff, 1, 2, 16, WavBytes::integers ({ 1, 2, 3, 4, 5, 6, 7, 8 }, 16));

// Alters the header's sizes and leaves the data alone: declaring 4000 bytes for stereo16 claims
// 4000 / 4 = 1000 frames while 4 are stored.
WavBytes declaring (WavBytes wav, juce::int64 dataBytes)
{
    wav.declaredDataBytes = dataBytes;
    return wav;
}

const auto badFile = Failure::Kind::badInput;
// Expected for well-formed files whose samples cannot be held, as opposed to files that are
// themselves at fault.
const auto tooLarge = Failure::Kind::notEnoughMemory;

// The two truncated cases separate two checks: 4000 declared bytes exceed the whole 60-byte file,
// while 40 would fit in 60 but not in the 16 left after the header. The two oversized ones do
// likewise: 2147483648 frames is one too many for an int, while 2000000000 fits and fails on
// memory, with 64 channels. The AIFF text is split after \x01 because the A that follows would be
// read as another hex digit.
const BadCase badCases[] = {
    { "missing", [] (const juce::File&) {}, "no such file.", badFile },
    { "a folder", [] (const juce::File& f)
      { f.createDirectory(); },
      "it is a folder, not a file.",
      badFile },
    { "empty", [] (const juce::File& f)
      { f.create(); },
      "the file is empty.",
      badFile },
    { "text", [] (const juce::File& f)
      { f.replaceWithText ("time,level\n0,0.5\n"); },
      "not an audio file of a format read here (WAV, RF64, W64, AIFF, FLAC, CAF).",
      badFile },
    { "AIFF cut after its header", [] (const juce::File& f)
      { f.replaceWithText ("FORM\x10\x01\x01\x01"
                           "AIFFCOMM"); },
      "the file ends inside its AIFF header.",
      badFile },
    { "cut inside the RIFF header", [] (const juce::File& f)
      { writeBytes (f, firstBytes (stereo16.build(), 9)); },
      "the file ends inside its WAV header.",
      badFile },
    { "cut inside the format chunk", [] (const juce::File& f)
      { writeBytes (f, firstBytes (stereo16.build(), 30)); },
      "the file ends inside its WAV header.",
      badFile },
    { "cut before the data chunk", [] (const juce::File& f)
      { writeBytes (f, firstBytes (stereo16.build(), 36)); },
      "the file ends before its sample data.",
      badFile },
    { "no samples", [] (const juce::File& f)
      { writeBytes (f, wavOf (riff, 1, 1, 16, {}).build()); },
      "the WAV file holds no samples.",
      badFile },
    { "ADPCM", [] (const juce::File& f)
      { writeBytes (f, wavOf (riff, 2, 1, 4, { 1, 2, 3, 4 }).build()); },
      "a sample format that cannot be read (integer PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float can).",
      badFile },
    { "16-bit float", [] (const juce::File& f)
      { writeBytes (f, wavOf (riff, 3, 1, 16, std::vector<std::uint8_t> (16, 0)).build()); },
      "a sample format that cannot be read (integer PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float can).",
      badFile },
    { "more valid bits than stored", [] (const juce::File& f)
      { writeBytes (f, withValidBits (wavOf (riff, 0xfffe, 1, 16, std::vector<std::uint8_t> (4, 0)), 17).build()); },
      "a sample format that cannot be read (integer PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float can).",
      badFile },
    { "a named pipe", [] (const juce::File& f)
      { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
      "not a regular file (a pipe, a device or a socket).",
      badFile },
    { "data shorter than declared", [] (const juce::File& f)
      { writeBytes (f, declaring (stereo16, 4000).build()); },
      "the file is truncated: its header declares 1000 sample frames, more than its 60 bytes hold.",
      badFile },
    // Few enough frames for the file's length, but the data starts after the header.
    { "data cut a few frames short", [] (const juce::File& f)
      { writeBytes (f, declaring (stereo16, 40).build()); },
      "the file is truncated: its header declares 10 sample frames, but the data ends after 4.",
      badFile },
    { "more frames than a buffer holds", [] (const juce::File& f)
      { writeSparse (f, wavOf (rf64, 1, 1, 16, {}), 2147483648ll); },
      "2147483648 sample frames per channel, more than the 2147483647 a buffer can hold.",
      tooLarge },
    { "more than memory holds", [] (const juce::File& f)
      { writeSparse (f, wavOf (rf64, 1, 64, 16, {}), 2000000000ll); },
      "its samples need ",
      tooLarge },
};

class WavFileReaderBadFiles : public ::testing::TestWithParam<BadCase>
{
};

TEST_P (WavFileReaderBadFiles, FailsWithAMessageNamingTheFileAndNoSamples)
{
    const auto& c = GetParam();
    TempFolder folder;
    const auto file = folder / "input.wav";
    c.make (file);

    // The named pipe has no writer, so a plain blocking open for reading would hang here instead
    // of failing.
    const auto result = WavFileReader::load (file);

    ASSERT_FALSE (result.ok());
    EXPECT_EQ (result.failure().kind, c.kind);
    EXPECT_TRUE (result.failure().message.startsWith ("Cannot read " + file.getFullPathName() + ": " + c.expectedProblem)) << result.failure().message;
}

INSTANTIATE_TEST_SUITE_P (Inputs, WavFileReaderBadFiles, ::testing::ValuesIn (badCases));

//==============================================================================
TEST (WavFileReader, ReadsBackWhatTheExporterWrote)
{
    TempFolder folder;
    const auto written = makeRamp (70001);
    const auto exported = WavExporter::exportSignal (folder.get().getFullPathName(), "ramp", "", "ramp", written, 96000.0, SweepParameters::BitDepth::Float32);
    ASSERT_TRUE (exported.ok()) << exported.failure->message;
    const auto file = exported.file;

    const auto result = WavFileReader::load (file);

    ASSERT_TRUE (result.ok()) << result.failure().message;
    EXPECT_EQ (result->sampleRate, 96000.0);
    ASSERT_EQ (result->samples.getNumChannels(), 1);
    ASSERT_EQ (result->samples.getNumSamples(), written.getNumSamples());
    // Compares bit patterns, which is stricter than comparing values: 0.0 and -0.0 would count as
    // different. The fatal length check above keeps the comparison inside both buffers.
    EXPECT_EQ (std::memcmp (result->samples.getReadPointer (0), written.getReadPointer (0), sizeof (float) * (size_t) written.getNumSamples()), 0);
}
} // namespace

//==============================================================================
// The exporter's own RF64 headers (ds64, JUNK, fmt, fact) pass the header
// check: files past 4 GiB read as far as memory is concerned, as sparse files.
TEST (WavFileReader, TheExportersRf64HeadersPassTheHeaderCheck)
{
    for (const auto isFloat : { true, false })
    {
        SCOPED_TRACE (isFloat ? "float" : "24-bit");
        TempFolder folder;
        const auto file = folder / "large.wav";
        WavHeader::Layout layout;
        layout.sampleRate = 48000;
        layout.isFloat = isFloat;
        layout.bitsPerSample = isFloat ? 32 : 24;
        // One frame more than an int can count. At 4 or 3 bytes a frame the sample data comes to 8
        // or 6 GiB, beyond 32-bit sizes in both rounds.
        layout.numFrames = 2147483648ull;
        const auto header = WavHeader::make (layout);
        ASSERT_TRUE (file.replaceWithData (header.getData(), header.getSize()));
        std::filesystem::resize_file (file.getFullPathName().toStdString(), WavHeader::fileSize (layout));

        const auto result = WavFileReader::load (file);

        ASSERT_FALSE (result.ok());
        EXPECT_EQ (result.failure().kind, Failure::Kind::notEnoughMemory);
        // The exact message is what proves the header was accepted: a header the reader could not
        // follow, or a length that did not match, would be reported in other words.
        EXPECT_EQ (result.failure().message,
                   "Cannot read " + file.getFullPathName() + ": 2147483648 sample frames per channel, more than the 2147483647 a buffer can hold.");
    }
}
