#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** A seekable output stream over a file descriptor (a HANDLE on Windows) that
    it does not own.

    Every write, seek and flush is checked: after the first failure the stream
    stays failed, every later call returns false, and error() names the cause.
    Small writes are gathered in a buffer; flush() hands it to the system.
*/
class DescriptorOutputStream final : public juce::OutputStream
{
public:
#if JUCE_WINDOWS
    using Descriptor = void*;
#else
    using Descriptor = int;
#endif

    explicit DescriptorOutputStream (Descriptor descriptorToUse);

    /** Hands the buffer to the system; a failure there is kept in error(). */
    ~DescriptorOutputStream() override;

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

    /** flush(), then true only if nothing has failed so far. */
    bool flushAndCheck();

    bool hasFailed() const noexcept { return errorNumber != 0; }

    /** The errno (or Windows error code) of the first failure; 0 when none. */
    int error() const noexcept { return errorNumber; }

private:
    bool writeThrough (const char* data, size_t numBytes, juce::int64 at);
    bool flushBuffer();
    void fail (int errorCode) noexcept;

    static constexpr size_t bufferSize = 65536;

    Descriptor descriptor;
    juce::HeapBlock<char> buffer { bufferSize };
    size_t bytesInBuffer = 0;

    // Where the buffer's first byte goes, and where the next write lands.
    juce::int64 bufferStart = 0;
    juce::int64 position = 0;
    int errorNumber = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DescriptorOutputStream)
};
