/*
 * Builds a LIST chunk of INFO texts and puts it into a WAV, either in memory ahead of the data
 * chunk or on disk at the end of the file. Both routes check the first twelve bytes, take the
 * finished chunk from make and then set the 32-bit RIFF size at byte 4 to the total length minus
 * 8. They count on make giving an even length, so that whatever follows the chunk stays on an even
 * offset.
 */
#include "export/WavInfoChunk.h"

namespace
{
void writeId (juce::MemoryOutputStream& out, const char* id) { out.write (id, 4); }

void writeText (juce::MemoryOutputStream& out, const char* id, const juce::String& text)
{
    if (text.isEmpty())
        return;

    // Zero-terminated, and evened with a pad byte the size does not count.
    const auto bytes = (juce::uint32) text.getNumBytesAsUTF8() + 1;
    writeId (out, id);
    out.writeInt ((int) bytes);
    // The count takes in the zero that ends the UTF-8 text, so a four-letter title has size 5,
    // gets one pad byte and fills 8 + 5 + 1 = 14 bytes.
    out.write (text.toRawUTF8(), bytes);

    if ((bytes & 1) != 0)
        out.writeByte (0);
}

bool isRiffWave (const void* header)
{
    return std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (static_cast<const char*> (header) + 8, "WAVE", 4) == 0;
}
}

juce::MemoryBlock WavInfoChunk::make (const Fields& fields)
{
    juce::MemoryOutputStream body;
    writeId (body, "INFO");
    writeText (body, "INAM", fields.title);
    writeText (body, "ISFT", fields.software);
    writeText (body, "ICRD", fields.date);
    writeText (body, "ICMT", fields.comment);

    juce::MemoryOutputStream chunk;
    writeId (chunk, "LIST");
    // The size leaves out the 8 bytes of id and size. "INFO" and each evened entry keep the body
    // even, so no pad follows; with every field empty the size is 4.
    chunk.writeInt ((int) body.getDataSize());
    chunk.write (body.getData(), body.getDataSize());
    return chunk.getMemoryBlock();
}

bool WavInfoChunk::insertBeforeData (juce::MemoryBlock& wav, const Fields& fields)
{
    if (wav.getSize() < 12 || ! isRiffWave (wav.getData()))
        return false;

    const auto* bytes = static_cast<const char*> (wav.getData());
    size_t offset = 12;

    while (offset + 8 <= wav.getSize() && std::memcmp (bytes + offset, "data", 4) != 0)
    {
        const auto size = juce::ByteOrder::littleEndianInt (bytes + offset + 4);
        offset += 8 + size + (size & 1);
    }

    if (offset + 8 > wav.getSize())
        return false;

    const auto chunk = make (fields);
    // The insertion can move the block's memory, so bytes must not be used after it.
    wav.insert (chunk.getData(), chunk.getSize(), offset);

    // RF64 keeps its sizes in ds64 and 0xffffffff here: only a RIFF size grows.
    if (std::memcmp (wav.getData(), "RIFF", 4) == 0)
    {
        const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (wav.getSize() - 8));
        wav.copyFrom (&riffSize, 4, 4);
    }

    return true;
}

Outcome<juce::File> WavInfoChunk::appendTo (const juce::File& wav, const Fields& fields)
{
    const auto failed = [&wav]
    { return Failure::io ("Could not add the metadata to " + wav.getFullPathName() + "."); };

    juce::FileOutputStream out (wav);

    if (! out.openedOk())
        return failed();

    {
        juce::FileInputStream in (wav);
        char header[12] = {};

        if (! in.openedOk() || in.read (header, 12) != 12 || ! isRiffWave (header))
            return Failure::badInput (wav.getFullPathName() + " is not a RIFF WAV file.");
    }

    // FileOutputStream opens at the end.
    auto size = out.getPosition();

    if ((size & 1) != 0)
    {
        out.writeByte (0);
        ++size;
    }

    const auto chunk = make (fields);
    const auto total = (juce::uint64) size + chunk.getSize();

    if (total - 8 > 0xffffffffu)
        return Failure::badInput (wav.getFullPathName() + " is too large for its RIFF size to hold the metadata.");

    // The chunk goes first and the size last, so a chunk that cannot be written leaves the old
    // RIFF size standing.
    if (! out.write (chunk.getData(), chunk.getSize()) || ! out.setPosition (4) || ! out.writeInt ((int) (juce::uint32) (total - 8)))
        return failed();

    // The size may still sit in the stream's buffer; only after the flush does the status tell
    // whether it was written.
    out.flush();
    return out.getStatus().wasOk() ? Outcome<juce::File> (wav) : Outcome<juce::File> (failed());
}
