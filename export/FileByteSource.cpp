/*
 * Opens the path once, sorts what it finds into an Opened value and then serves reads at given
 * offsets. Check getOpened() before reading, since construction itself reports no failure. The
 * Windows branch goes through a JUCE stream, the other through a POSIX descriptor.
 */
#include "export/FileByteSource.h"

#if ! JUCE_WINDOWS
    #include <cerrno>
    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
#endif

#if JUCE_WINDOWS
FileByteSource::FileByteSource (const juce::File& file)
{
    if (file.isDirectory())
    {
        opened = Opened::folder;
        return;
    }

    if (! file.existsAsFile())
    {
        opened = Opened::missing;
        return;
    }

    stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
    {
        opened = Opened::failed;
        return;
    }

    size = stream->getTotalLength();
    opened = Opened::file;
}

FileByteSource::~FileByteSource() = default;

juce::int64 FileByteSource::readAt (juce::int64 offset, void* destination, juce::int64 numBytes)
{
    if (stream == nullptr || offset < 0 || numBytes <= 0 || ! stream->setPosition (offset))
        return 0;

    return stream->read (destination, (size_t) numBytes);
}
#else
FileByteSource::FileByteSource (const juce::File& file)
{
    // Non-blocking, so that opening a named pipe cannot wait for a writer.
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);

    if (descriptor < 0)
    {
        errorNumber = errno;
        // ENOTDIR means that a parent in the path is not a folder, so nothing can stand there:
        // missing, not failed.
        opened = errorNumber == ENOENT || errorNumber == ENOTDIR ? Opened::missing : Opened::failed;
        return;
    }

    // Declares a zeroed variable of the system's struct stat, not a new type.
    struct stat info
    {
    };

    if (::fstat (descriptor, &info) != 0)
    {
        errorNumber = errno;
        opened = Opened::failed;
        return;
    }

    // A folder or pipe keeps its descriptor until destruction, but readAt() refuses it.
    if (S_ISDIR (info.st_mode))
        opened = Opened::folder;
    else if (! S_ISREG (info.st_mode))
        opened = Opened::notAFile;
    else
        opened = Opened::file;

    size = (juce::int64) info.st_size;
}

FileByteSource::~FileByteSource()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::int64 FileByteSource::readAt (juce::int64 offset, void* destination, juce::int64 numBytes)
{
    if (opened != Opened::file || offset < 0 || numBytes <= 0)
        return 0;

    auto* out = static_cast<char*> (destination);
    juce::int64 done = 0;

    // One pread may return less than asked, so the loop runs until the request is met or the file
    // ends: 100 bytes at offset 960 of a 1000-byte file return 40.
    while (done < numBytes)
    {
        const auto got = ::pread (descriptor, out + done, (size_t) (numBytes - done), (off_t) (offset + done));

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            // Bytes already read in this call are given up; the caller sees only -1.
            errorNumber = errno;
            return -1;
        }

        if (got == 0)
            break;

        done += got;
    }

    return done;
}
#endif
