#pragma once

#include "export/ByteSource.h"

//==============================================================================
/** An input file opened for reading, never blocking on the opening: a named
    pipe or a device is refused rather than waited for.

    One reader at a time.
*/
class FileByteSource final : public ByteSource
{
public:
    /** What stands at the path. */
    enum class Opened
    {
        file,
        missing,
        folder,
        notAFile, // a pipe, a device, a socket
        failed // errorNumber says why
    };

    explicit FileByteSource (const juce::File& file);
    ~FileByteSource() override;

    Opened getOpened() const noexcept { return opened; }
    int getErrorNumber() const noexcept { return errorNumber; }

    juce::int64 length() const override { return size; }
    juce::int64 readAt (juce::int64 offset, void* destination, juce::int64 numBytes) override;
    int lastError() const override { return errorNumber; }

private:
    Opened opened = Opened::failed;
    int errorNumber = 0;
    juce::int64 size = 0;

#if JUCE_WINDOWS
    std::unique_ptr<juce::FileInputStream> stream;
#else
    int descriptor = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileByteSource)
};
