#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

//==============================================================================
/** The bytes of one input file, read at any offset: what the audio file
    reader checks and decodes, whether the bytes come from a file or from
    memory.

    One reader at a time.
*/
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    /** The number of bytes the source holds. */
    virtual juce::int64 length() const = 0;

    /** Copies up to numBytes from the offset; returns the bytes copied (0 at
        or past the end), or -1 when the system fails to read.
    */
    virtual juce::int64 readAt (juce::int64 offset, void* destination, juce::int64 numBytes) = 0;

    /** The errno of the last failed read; 0 when none failed. */
    virtual int lastError() const { return 0; }
};

//==============================================================================
/** Bytes held in memory by the caller, who keeps them alive. */
class MemoryByteSource final : public ByteSource
{
public:
    MemoryByteSource (const void* dataToUse, size_t sizeInBytes)
        : data (static_cast<const char*> (dataToUse))
        , size ((juce::int64) sizeInBytes)
    {
    }

    juce::int64 length() const override { return size; }

    juce::int64 readAt (juce::int64 offset, void* destination, juce::int64 numBytes) override
    {
        if (offset < 0 || numBytes <= 0 || offset >= size)
            return 0;

        const auto count = juce::jmin (numBytes, size - offset);
        std::memcpy (destination, data + offset, (size_t) count);
        return count;
    }

private:
    const char* data;
    juce::int64 size;
};
