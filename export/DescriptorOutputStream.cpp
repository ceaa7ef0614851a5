/*
 * Gathers small writes in a buffer and hands them to the system with an explicit file offset, so
 * the descriptor's own position does not matter. The buffer is one unbroken run of bytes starting
 * at bufferStart, which is why a seek empties it first. Call flushAndCheck() before destruction,
 * since the destructor cannot return a failure.
 */
#include "export/DescriptorOutputStream.h"

#include <cerrno>
#include <cstring>
#include <limits>

#if JUCE_WINDOWS
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #include <windows.h>
#else
    #include <unistd.h>
#endif

namespace
{
#if JUCE_WINDOWS
constexpr int diskFull = ERROR_DISK_FULL, tooLarge = ERROR_FILE_TOO_LARGE, ioError = ERROR_WRITE_FAULT;
#else
constexpr int diskFull = ENOSPC, tooLarge = EFBIG, ioError = EIO;
#endif
} // namespace

DescriptorOutputStream::DescriptorOutputStream (Descriptor descriptorToUse)
    : descriptor (descriptorToUse)
{
}

DescriptorOutputStream::~DescriptorOutputStream()
{
    flushBuffer();
}

void DescriptorOutputStream::flush()
{
    flushBuffer();
}

bool DescriptorOutputStream::flushAndCheck()
{
    return flushBuffer() && ! hasFailed();
}

bool DescriptorOutputStream::setPosition (juce::int64 newPosition)
{
    if (hasFailed() || newPosition < 0)
        return false;

    if (! flushBuffer())
        return false;

    // No system call seeks here; the offset takes effect at the next write.
    position = newPosition;
    bufferStart = newPosition;
    return true;
}

juce::int64 DescriptorOutputStream::getPosition()
{
    return position;
}

bool DescriptorOutputStream::write (const void* data, size_t numBytes)
{
    if (hasFailed())
        return false;

    // Subtracting on the right avoids the overflow that adding position and numBytes could cause.
    if (numBytes > (size_t) std::numeric_limits<juce::int64>::max() - (size_t) position)
    {
        fail (tooLarge);
        return false;
    }

    const auto* bytes = static_cast<const char*> (data);

    if (bytesInBuffer + numBytes <= bufferSize)
    {
        if (bytesInBuffer == 0)
            bufferStart = position;

        std::memcpy (buffer.get() + bytesInBuffer, bytes, numBytes);
        bytesInBuffer += numBytes;
        position += (juce::int64) numBytes;
        return true;
    }

    // Large blocks go straight to the system, after what is already buffered.
    if (! flushBuffer() || ! writeThrough (bytes, numBytes, position))
        return false;

    position += (juce::int64) numBytes;
    bufferStart = position;
    return true;
}

bool DescriptorOutputStream::flushBuffer()
{
    if (hasFailed())
        return false;

    if (bytesInBuffer == 0)
        return true;

    const auto ok = writeThrough (buffer.get(), bytesInBuffer, bufferStart);
    // Emptied even after a failure: the stream stays failed, so these bytes are not tried again.
    bytesInBuffer = 0;
    bufferStart = position;
    return ok;
}

bool DescriptorOutputStream::writeThrough (const char* data, size_t numBytes, juce::int64 at)
{
    while (numBytes > 0)
    {
#if JUCE_WINDOWS
        // An offset of 5 GiB splits into high word 1 and low word 0x40000000.
        OVERLAPPED where {};
        where.Offset = (DWORD) ((juce::uint64) at & 0xffffffffu);
        where.OffsetHigh = (DWORD) ((juce::uint64) at >> 32);
        DWORD written = 0;
        const auto chunk = (DWORD) juce::jmin (numBytes, (size_t) (1u << 30));

        if (! ::WriteFile (descriptor, data, chunk, &written, &where))
        {
            fail ((int) ::GetLastError());
            return false;
        }

        const auto done = (size_t) written;
#else
        const auto result = ::pwrite (descriptor, data, juce::jmin (numBytes, (size_t) (1u << 30)), (off_t) at);

        if (result < 0)
        {
            // A signal interrupted the call before it wrote anything, so the same chunk is tried
            // again.
            if (errno == EINTR)
                continue;

            fail (errno);
            return false;
        }

        const auto done = (size_t) result;
#endif

        // A write that takes nothing will never take anything: the disk is full.
        if (done == 0)
        {
            fail (diskFull);
            return false;
        }

        // The system may take less than asked: after 60 of 100 bytes, the loop goes on with 40 at
        // an offset 60 higher.
        data += done;
        numBytes -= done;
        at += (juce::int64) done;
    }

    return true;
}

void DescriptorOutputStream::fail (int errorCode) noexcept
{
    // Only the first cause is kept. A code of 0 becomes ioError, because hasFailed() reads 0 as no
    // failure.
    if (errorNumber == 0)
        errorNumber = errorCode != 0 ? errorCode : ioError;
}
