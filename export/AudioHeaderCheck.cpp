/*
 * Walks the chunk structure of an audio file and reports the first problem found, or nothing.
 * check() recognises the container from the first bytes and hands the source to one walker:
 * checkRiff for WAV and RF64, checkW64, checkCaf or checkAiff. A walker steps from chunk header to
 * chunk header, measures declared sizes against the file length, and notes whether a format and
 * sample data turned up, which it judges after the loop. checkWaveFormat is shared by the RIFF and
 * W64 walkers.
 */
#include "export/AudioHeaderCheck.h"

#include "export/facts/InputLimitsData.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace
{
using Problem = std::optional<Failure>;

Problem refuse (const juce::String& problem) { return Failure::badInput (problem); }

const char* const endsInHeader = "the file ends inside its WAV header.";
const char* const sampleFormatRefused = "a sample format that cannot be read (integer PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float can).";

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
// overflow a signed int. The bytes 80 bb 00 00 read as 48000.
std::uint32_t littleEndian32 (const std::uint8_t* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
std::uint16_t littleEndian16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }
std::uint64_t littleEndian64 (const std::uint8_t* p) { return (std::uint64_t) littleEndian32 (p) | ((std::uint64_t) littleEndian32 (p + 4) << 32); }
std::uint32_t bigEndian32 (const std::uint8_t* p) { return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3]; }
std::uint16_t bigEndian16 (const std::uint8_t* p) { return (std::uint16_t) ((p[0] << 8) | p[1]); }

/** A chunk's four-character name as the user can read it in a message. */
juce::String nameOf (const std::uint8_t* id)
{
    juce::String text;

    for (int i = 0; i < 4; ++i)
    {
        if (id[i] < 0x20 || id[i] > 0x7e)
            return "0x" + juce::String::toHexString (id, 4, 0);

        text << (char) id[i];
    }

    return "\"" + text + "\"";
}

/** Reads exactly numBytes at the offset, or says the file is shorter. */
bool readExactly (ByteSource& source, juce::int64 offset, void* destination, juce::int64 numBytes)
{
    return source.readAt (offset, destination, numBytes) == numBytes;
}

// Takes a signed 64-bit count so that each container's value arrives unchanged: a signed 16-bit -1
// from AIFF stays negative, and 0xffffffff from CAF arrives as 4294967295.
Problem channelsRefused (juce::int64 channels)
{
    if (channels >= 1 && channels <= InputLimitsData::maxInputChannels)
        return {};

    return refuse (juce::String (channels) + " channels; files of 1 to " + juce::String (InputLimitsData::maxInputChannels) + " channels are read.");
}

Problem tooManyChunks()
{
    return refuse ("more than " + juce::String (InputLimitsData::maxInputChunks) + " chunks in its header.");
}

Problem chunkPastEnd (const std::uint8_t* id, std::uint64_t size)
{
    // Clamped before the cast, since a 64-bit size of 2^63 or more, possible in W64 and CAF, would
    // print as negative.
    return refuse ("its " + nameOf (id) + " chunk declares " + juce::String ((juce::int64) juce::jmin (size, (std::uint64_t) INT64_MAX)) + " bytes, more than the file holds.");
}

//==============================================================================
/** What the format chunk of a WAV file says, once checked. */
struct WaveFormat
{
    int channels = 0;
    int bytesPerFrame = 0;
};

// Expects 40 readable bytes at fmt, however few the chunk declares; both walkers pass a
// zero-filled array of that length. The size is therefore tested before the fields it covers are
// believed. format is written only when everything has passed.
Problem checkWaveFormat (const std::uint8_t* fmt, std::uint64_t size, WaveFormat& format)
{
    if (size < 16)
        return refuse ("its format chunk holds " + juce::String ((int) size) + " bytes, fewer than the 16 of any WAV format.");

    auto tag = littleEndian16 (fmt);
    const auto channels = littleEndian16 (fmt + 2);
    const auto rate = littleEndian32 (fmt + 4);
    const auto blockAlign = littleEndian16 (fmt + 12);
    const auto bits = littleEndian16 (fmt + 14);
    auto validBits = bits;

    if (auto problem = channelsRefused (channels))
        return problem;

    if (rate < 1 || rate > (std::uint32_t) InputLimitsData::maxInputSampleRate)
        return refuse ("a sample rate of " + juce::String ((juce::int64) rate) + " Hz; rates of 1 to " + juce::String (InputLimitsData::maxInputSampleRate) + " Hz are read.");

    if (tag == 0xfffe)
    {
        // The extension: its size, the valid bits, the speaker mask, the sub-format GUID.
        static constexpr std::uint8_t guidTail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

        // The 40 bytes are the 16 basic ones, 2 for the extension's size and the 22 it must hold
        // at least. The sub-format starts at 24 with the real tag, and its last twelve bytes, from
        // 28, have to match the fixed tail.
        if (size < 40 || littleEndian16 (fmt + 16) < 22 || std::memcmp (fmt + 28, guidTail, sizeof (guidTail)) != 0)
            return refuse (sampleFormatRefused);

        validBits = littleEndian16 (fmt + 18);
        tag = littleEndian16 (fmt + 24);

        if (validBits == 0)
            validBits = bits;
    }

    // Integers may use fewer bits than their container, such as 24 valid in 32; a float has to use
    // all of its bits.
    const auto isInteger = tag == 1 && bits >= 1 && bits <= 32 && validBits >= 1 && validBits <= bits;
    const auto isFloat = tag == 3 && (bits == 32 || bits == 64) && validBits == bits;

    if (! isInteger && ! isFloat)
        return refuse (sampleFormatRefused);

    // Fewer valid bits than the container are stored left-justified in it, so
    // decoding the container's width reads them at their true scale.
    const auto bytesPerSample = (bits + 7) / 8;

    // Two channels of 24 bits need 2 × 3 = 6 bytes per frame. Widths round up to whole bytes, so
    // 12 bits take 2.
    if (blockAlign != channels * bytesPerSample)
    {
        return refuse ("its format chunk declares " + juce::String ((int) blockAlign) + " bytes per frame, not the "
                       + juce::String (channels * bytesPerSample) + " of " + juce::String ((int) channels) + " channels of "
                       + juce::String ((int) bits) + " bits.");
    }

    // bytesPerFrame is at least 1 from here on, since there is at least one channel of at least
    // one byte. The walkers divide by it without a test of their own.
    format.channels = channels;
    format.bytesPerFrame = blockAlign;
    return {};
}

/** The sizes inside chunks whose contents count entries: each count must fit
    the chunk it is in.
*/
Problem checkChunkContents (ByteSource& source, const std::uint8_t* id, juce::int64 body, std::uint64_t size, int& chunksSeen)
{
    // countOffset is where the 32-bit entry count lies in the chunk, and fixedBytes is what
    // precedes the entries. A cue chunk of 52 bytes has room for (52 - 4) / 24 = 2 entries, so a
    // count of 3 is refused.
    auto countFits = [&] (juce::int64 countOffset, std::uint64_t fixedBytes, std::uint64_t bytesPerEntry) -> Problem
    {
        std::uint8_t count[4];

        if (size < (std::uint64_t) countOffset + 4 || ! readExactly (source, body + countOffset, count, 4))
            return refuse ("its " + nameOf (id) + " chunk is too short for what it holds.");

        if ((std::uint64_t) littleEndian32 (count) > (size - fixedBytes) / bytesPerEntry)
            return refuse ("its " + nameOf (id) + " chunk declares " + juce::String ((juce::int64) littleEndian32 (count)) + " entries, more than its " + juce::String ((juce::int64) size) + " bytes hold.");

        return {};
    };

    if (std::memcmp (id, "cue ", 4) == 0)
        return countFits (0, 4, 24);

    if (std::memcmp (id, "smpl", 4) == 0)
        return countFits (28, 36, 24);

    if (std::memcmp (id, "LIST", 4) == 0 && size >= 4)
    {
        // A list of chunks of its own (labels, notes, texts): each inside the list.
        const auto end = (std::uint64_t) body + size;

        // Starts after the four-byte list type. The caller has already made sure that the list
        // fits the file, and the loop condition keeps end - position - 8 from wrapping below zero.
        // Fewer than 8 bytes left over are ignored.
        for (auto position = (std::uint64_t) body + 4; position + 8 <= end;)
        {
            // The walker's own counter, passed by reference: nested chunks draw on the same limit
            // as top-level ones, so a list of many empty chunks cannot prolong the walk beyond it.
            if (++chunksSeen > InputLimitsData::maxInputChunks)
                return tooManyChunks();

            std::uint8_t header[8];

            if (! readExactly (source, (juce::int64) position, header, 8))
                return refuse (endsInHeader);

            const auto subSize = (std::uint64_t) littleEndian32 (header + 4);

            if (subSize > end - position - 8)
                return chunkPastEnd (header, subSize);

            position += 8 + subSize + (subSize & 1);
        }
    }

    return {};
}

// Starts at 12, behind the container's name, size and WAVE. That overall size is not consulted;
// the bound is the real file length. format and dataBytes stay unset until their chunks are met,
// which is how wrong order and absence are noticed.
Problem checkRiff (ByteSource& source, bool isRf64)
{
    const auto fileLength = (std::uint64_t) source.length();
    std::uint64_t position = 12;
    std::uint64_t rf64DataSize = 0;
    std::optional<WaveFormat> format;
    std::optional<std::uint64_t> dataBytes;
    int chunksSeen = 0;

    if (isRf64)
    {
        // Holds the 8-byte chunk header and the 24 bytes needed of its body, where the 64-bit size
        // of the sample data sits at offset 8. position stays at 12, so the loop meets this chunk
        // again and checks its declared size like that of other chunks.
        std::uint8_t ds64[8 + 24];

        if (! readExactly (source, 12, ds64, sizeof (ds64)) || std::memcmp (ds64, "ds64", 4) != 0 || littleEndian32 (ds64 + 4) < 24)
            return refuse ("an RF64 file without a valid \"ds64\" chunk after its header.");

        rf64DataSize = littleEndian64 (ds64 + 16);
    }

    // At least 8 bytes remain, so body cannot pass the end and fileLength - body cannot wrap. A
    // tail shorter than a chunk header ends the walk without complaint.
    while (position + 8 <= fileLength)
    {
        if (++chunksSeen > InputLimitsData::maxInputChunks)
            return tooManyChunks();

        std::uint8_t header[8];

        if (! readExactly (source, (juce::int64) position, header, 8))
            return refuse (endsInHeader);

        const auto body = position + 8;
        auto size = (std::uint64_t) littleEndian32 (header + 4);
        const auto isData = std::memcmp (header, "data", 4) == 0;
        const auto isFormat = std::memcmp (header, "fmt ", 4) == 0;

        // All ones in the 32-bit field refers to the 64-bit value from ds64. In a plain RIFF file
        // the same number is taken literally.
        if (isRf64 && isData && size == 0xffffffffu)
            size = rf64DataSize;

        // Only computed here; the branches word their own refusals, and the one for sample data
        // counts frames, which needs the format.
        const auto fits = size <= fileLength - body;

        if (isFormat)
        {
            // At most 40 bytes are read, whatever the chunk declares; a 16-byte chunk leaves the
            // other 24 zero.
            std::array<std::uint8_t, 40> fmt {};
            const auto wanted = (juce::int64) juce::jmin (size, (std::uint64_t) fmt.size());

            if (! fits || ! readExactly (source, (juce::int64) body, fmt.data(), wanted))
                return refuse (endsInHeader);

            WaveFormat checked;

            if (auto problem = checkWaveFormat (fmt.data(), size, checked))
                return problem;

            format = checked;
        }
        else if (isData)
        {
            if (! format.has_value())
                return refuse ("its sample data comes before its format chunk.");

            if (! dataBytes.has_value())
            {
                const auto frames = size / (std::uint64_t) format->bytesPerFrame;

                if (! fits)
                {
                    const auto declared = juce::String ((juce::int64) juce::jmin (frames, (std::uint64_t) INT64_MAX));

                    // Take a file of 1044 bytes with data from byte 44 and 4 bytes per frame. A
                    // declared 2000 exceeds the whole file and is reported as 500 frames against
                    // 1044 bytes; a declared 1040 is reported as 260 frames, with the data ending
                    // after 250.
                    if (size > fileLength)
                        return refuse ("the file is truncated: its header declares " + declared + " sample frames, more than its " + juce::String ((juce::int64) fileLength) + " bytes hold.");

                    return refuse ("the file is truncated: its header declares " + declared + " sample frames, but the data ends after "
                                   + juce::String ((juce::int64) ((fileLength - body) / (std::uint64_t) format->bytesPerFrame)) + ".");
                }

                dataBytes = size;
            }
        }
        else
        {
            if (! fits)
                return chunkPastEnd (header, size);

            if (auto problem = checkChunkContents (source, header, (juce::int64) body, size, chunksSeen))
                return problem;
        }

        // Chunks are padded to an even length; the padding of the last may be missing.
        position = body + size + (size & 1);
    }

    // Without a format there was no data chunk either, since the loop would have refused it.
    if (! format.has_value())
        return refuse (endsInHeader);

    if (! dataBytes.has_value())
        return refuse ("the file ends before its sample data.");

    // Less than one whole frame does not count as audio: 5 bytes at 6 per frame are refused.
    if (*dataBytes < (std::uint64_t) format->bytesPerFrame)
        return refuse ("the WAV file holds no samples.");

    return {};
}

//==============================================================================
// W64's chunks are named by GUIDs: four letters, then a fixed tail.
constexpr std::uint8_t riffGuidTail[] = { 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
constexpr std::uint8_t chunkGuidTail[] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };

// Needs 16 readable bytes at guid. The letters alone are not enough; the walker steps over a chunk
// with another tail as unknown.
bool isW64Chunk (const std::uint8_t* guid, const char* name)
{
    return std::memcmp (guid, name, 4) == 0 && std::memcmp (guid + 4, chunkGuidTail, sizeof (chunkGuidTail)) == 0;
}

// Starts at 40, behind the 16-byte riff GUID, an 8-byte size and the 16-byte wave GUID. Unlike in
// the RIFF walk, sizes are 64-bit and are tested in one place, before the chunk's kind is looked
// at.
Problem checkW64 (ByteSource& source)
{
    const auto fileLength = (std::uint64_t) source.length();
    std::uint64_t position = 40;
    std::optional<WaveFormat> format;
    auto hasData = false;
    int chunksSeen = 0;

    while (position + 24 <= fileLength)
    {
        if (++chunksSeen > InputLimitsData::maxInputChunks)
            return tooManyChunks();

        std::uint8_t header[24];

        if (! readExactly (source, (juce::int64) position, header, 24))
            return refuse (endsInHeader);

        // The size counts the chunk's own 24-byte header.
        const auto size = littleEndian64 (header + 16);

        // Keeps size - 24 from wrapping in the code below, and makes the walk advance: a size of 0
        // would leave position where it is.
        if (size < 24)
            return refuse ("its " + nameOf (header) + " chunk declares " + juce::String ((juce::int64) size) + " bytes, fewer than its own header.");

        if (size > fileLength - position)
        {
            if (isW64Chunk (header, "data") && format.has_value())
                return refuse ("the file is truncated: its header declares " + juce::String ((juce::int64) juce::jmin ((size - 24) / (std::uint64_t) format->bytesPerFrame, (std::uint64_t) INT64_MAX))
                               + " sample frames, more than its " + juce::String ((juce::int64) fileLength) + " bytes hold.");

            return chunkPastEnd (header, size);
        }

        if (isW64Chunk (header, "fmt "))
        {
            std::array<std::uint8_t, 40> fmt {};
            const auto bodySize = size - 24;

            if (! readExactly (source, (juce::int64) position + 24, fmt.data(), (juce::int64) juce::jmin (bodySize, (std::uint64_t) fmt.size())))
                return refuse (endsInHeader);

            WaveFormat checked;

            if (auto problem = checkWaveFormat (fmt.data(), bodySize, checked))
                return problem;

            format = checked;
        }
        else if (isW64Chunk (header, "data"))
        {
            if (! format.has_value())
                return refuse ("its sample data comes before its format chunk.");

            hasData = size - 24 >= (std::uint64_t) format->bytesPerFrame;
        }

        // Chunks start on multiples of 8: a format chunk of 24 + 18 = 42 bytes moves the position
        // by 48.
        position += (size + 7) & ~(std::uint64_t) 7;
    }

    if (! format.has_value())
        return refuse (endsInHeader);

    if (! hasData)
        return refuse ("the file holds no samples.");

    return {};
}

//==============================================================================
std::uint64_t bigEndian64 (const std::uint8_t* p) { return ((std::uint64_t) bigEndian32 (p) << 32) | bigEndian32 (p + 4); }

// Starts at 8, behind the file type, version and flags. Numbers are big-endian, and a chunk header
// is a four-byte name and a 64-bit size. The description and the data may come in either order, as
// their presence is judged only after the loop.
Problem checkCaf (ByteSource& source)
{
    const auto fileLength = (std::uint64_t) source.length();
    std::uint64_t position = 8;
    auto hasDescription = false;
    auto hasData = false;
    int chunksSeen = 0;

    while (position + 12 <= fileLength)
    {
        if (++chunksSeen > InputLimitsData::maxInputChunks)
            return tooManyChunks();

        std::uint8_t header[12];

        if (! readExactly (source, (juce::int64) position, header, 12))
            return refuse ("the file ends inside its CAF header.");

        const auto body = position + 12;
        auto size = bigEndian64 (header + 4);
        const auto isData = std::memcmp (header, "data", 4) == 0;

        // Only the sample data may say "to the end of the file".
        if (isData && size == ~(std::uint64_t) 0)
            size = fileLength - body;

        if (size > fileLength - body)
            return chunkPastEnd (header, size);

        if (std::memcmp (header, "desc", 4) == 0)
        {
            std::uint8_t desc[32];

            if (size < sizeof (desc) || ! readExactly (source, (juce::int64) body, desc, sizeof (desc)))
                return refuse ("its \"desc\" chunk is too short for what it holds.");

            // The rate is stored as a big-endian double. Its bits are assembled as an integer and
            // copied over, which avoids reading through a pointer of the wrong type.
            std::uint64_t rateBits = bigEndian64 (desc);
            double rate = 0.0;
            std::memcpy (&rate, &rateBits, sizeof (rate));

            // Written as a negated range so that a NaN rate, for which both comparisons are false,
            // is refused as well.
            if (! (rate >= 1.0 && rate <= (double) InputLimitsData::maxInputSampleRate))
                return refuse ("a sample rate of " + juce::String (rate) + " Hz; rates of 1 to " + juce::String (InputLimitsData::maxInputSampleRate) + " Hz are read.");

            if (auto problem = channelsRefused ((juce::int64) bigEndian32 (desc + 24)))
                return problem;

            const auto bits = bigEndian32 (desc + 28);
            const auto isFloat = (bigEndian32 (desc + 12) & 1) != 0;
            const auto known = isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);

            if (std::memcmp (desc + 8, "lpcm", 4) != 0 || ! known)
                return refuse (sampleFormatRefused);

            hasDescription = true;
        }
        else if (isData)
        {
            // Four bytes of edit count, then the samples.
            hasData = size > 4;
        }

        // CAF chunks follow one another without padding, so an odd size is not rounded up as in
        // the other walkers.
        position = body + size;
    }

    if (! hasDescription)
        return refuse ("the file ends inside its CAF header.");

    if (! hasData)
        return refuse ("the file holds no samples.");

    return {};
}

//==============================================================================
Problem checkAiff (ByteSource& source)
{
    // The layout resembles RIFF, with a 12-byte start, 8-byte chunk headers and padding to even
    // lengths, but numbers are big-endian. COMM and SSND may come in either order.
    const auto fileLength = (std::uint64_t) source.length();
    std::uint64_t position = 12;
    std::optional<std::uint64_t> frames;
    std::optional<std::uint64_t> soundBytes;
    int chunksSeen = 0;

    while (position + 8 <= fileLength)
    {
        if (++chunksSeen > InputLimitsData::maxInputChunks)
            return tooManyChunks();

        std::uint8_t header[8];

        if (! readExactly (source, (juce::int64) position, header, 8))
            return refuse ("the file ends inside its AIFF header.");

        const auto body = position + 8;
        const auto size = (std::uint64_t) bigEndian32 (header + 4);

        if (size > fileLength - body)
            return chunkPastEnd (header, size);

        if (std::memcmp (header, "COMM", 4) == 0)
        {
            std::uint8_t comm[18];

            if (size < sizeof (comm) || ! readExactly (source, (juce::int64) body, comm, sizeof (comm)))
                return refuse ("its \"COMM\" chunk is too short for what it holds.");

            // Read as signed, so 0xffff becomes -1 and fails the lower bound.
            const auto channels = (std::int16_t) bigEndian16 (comm);

            if (auto problem = channelsRefused (channels))
                return problem;

            const auto bits = (std::int16_t) bigEndian16 (comm + 6);

            if (bits < 1 || bits > 64)
                return refuse (sampleFormatRefused);

            frames = (std::uint64_t) bigEndian32 (comm + 2);
        }
        else if (std::memcmp (header, "SSND", 4) == 0)
        {
            std::uint8_t offset[4];

            // The samples are preceded by an offset and a block size of 4 bytes each. Testing size
            // < 8 first keeps size - 8 from wrapping. In a chunk of 108 bytes the offset may be at
            // most 100.
            if (size < 8 || ! readExactly (source, (juce::int64) body, offset, 4) || bigEndian32 (offset) > size - 8)
                return refuse ("its \"SSND\" chunk is too short for what it holds.");

            soundBytes = size - 8 - bigEndian32 (offset);
        }

        position = body + size + (size & 1);
    }

    if (! frames.has_value())
        return refuse ("the file ends inside its AIFF header.");

    if (! soundBytes.has_value())
        return refuse ("the file ends before its sample data.");

    if (*frames == 0)
        return refuse ("the file holds no samples.");

    return {};
}
} // namespace

//==============================================================================
std::optional<Failure> AudioHeaderCheck::check (ByteSource& source)
{
    // Zeroed, because a short file fills only part of it, and the W64 test below compares four
    // bytes without asking how many were read.
    std::uint8_t head[12] = {};
    const auto numRead = source.readAt (0, head, (juce::int64) sizeof (head));

    if (numRead < 0)
        return Failure::io ("the file cannot be read.");

    auto starts = [&] (const char* expected, int offset)
    {
        // Bytes past the end of a short file count as matching, so a file cut off within its first
        // 12 bytes is still recognised and refused by name. Six bytes beginning with RIFF are
        // taken for a WAV file; an empty file matches every pattern and gets the WAV message,
        // whose test comes first.
        for (int i = 0; i < 4; ++i)
            if (offset + i < numRead && head[offset + i] != (std::uint8_t) expected[i])
                return false;

        return true;
    };

    const auto isRiff = starts ("RIFF", 0) && starts ("WAVE", 8);
    const auto isRf64 = starts ("RF64", 0) && starts ("WAVE", 8);
    const auto isAiff = starts ("FORM", 0) && (starts ("AIFF", 8) || starts ("AIFC", 8));

    if ((isRiff || isRf64) && numRead < (juce::int64) sizeof (head))
        return refuse (endsInHeader);

    if (isAiff && numRead < (juce::int64) sizeof (head))
        return refuse ("the file ends inside its AIFF header.");

    // The letters are lower case here, which keeps W64 apart from RIFF. Its start is 40 bytes
    // long, hence the second read, made only when the first four letters match.
    std::uint8_t w64Head[40] = {};
    const auto isW64 = std::memcmp (head, "riff", 4) == 0 && source.readAt (0, w64Head, 40) == 40
                       && std::memcmp (w64Head + 4, riffGuidTail, sizeof (riffGuidTail)) == 0 && std::memcmp (w64Head + 24, "wave", 4) == 0;
    const auto isCaf = numRead >= 8 && std::memcmp (head, "caff", 4) == 0;

    if (isW64)
        return checkW64 (source);

    if (isCaf)
        return checkCaf (source);

    if (isRiff || isRf64)
        return checkRiff (source, isRf64);

    if (isAiff)
        return checkAiff (source);

    return {};
}
