#include "export/WavFileReader.h"

#include "engine/MemoryBudget.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
/** A file stream that remembers whether a read came back short.

    JUCE's WAV reader fills whatever the file does not hold with zeros and
    reports success, so a truncated file would read as one ending in silence.
*/
class ShortReadDetectingStream final : public juce::InputStream
{
public:
    explicit ShortReadDetectingStream (std::unique_ptr<juce::FileInputStream> sourceToUse)
        : source (std::move (sourceToUse))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto bytesRead = source->read (destBuffer, maxBytesToRead);

        if (bytesRead < maxBytesToRead)
            readCameBackShort = true;

        bytesDelivered += juce::jmax (0, bytesRead);
        return bytesRead;
    }

    /** Forgets what was read so far: the header is behind, the samples follow. */
    void startCounting()
    {
        readCameBackShort = false;
        bytesDelivered = 0;
    }

    bool hadShortRead() const { return readCameBackShort; }
    juce::int64 getBytesDelivered() const { return bytesDelivered; }

private:
    std::unique_ptr<juce::FileInputStream> source;
    bool readCameBackShort = false;
    juce::int64 bytesDelivered = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortReadDetectingStream)
};

enum class Signature
{
    wave,
    cutShort,
    other
};

/** What the first twelve bytes say: a RIFF or RF64 WAVE file, the start of one
    that ends too early, or something else.
*/
Signature signatureOf (const juce::File& file)
{
    juce::FileInputStream stream (file);
    char head[12] = {};
    const auto numRead = stream.openedOk() ? stream.read (head, (int) sizeof (head)) : 0;

    auto matches = [&] (const char* expected, int offset, int length)
    {
        for (int i = offset; i < offset + length && i < numRead; ++i)
            if (head[i] != expected[i - offset])
                return false;

        return true;
    };

    const auto container = matches ("RIFF", 0, 4) || matches ("RF64", 0, 4);
    const auto wave = matches ("WAVE", 8, 4);

    if (! (container && wave))
        return Signature::other;

    return numRead < (int) sizeof (head) ? Signature::cutShort : Signature::wave;
}

/** Whether the RIFF chunk list holds a "data" chunk before the file ends. */
bool hasDataChunk (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk() || ! stream.setPosition (12))
        return false;

    while (stream.getNumBytesRemaining() >= 8)
    {
        char id[4];
        stream.read (id, 4);
        const auto size = (juce::uint32) stream.readInt();

        if (std::memcmp (id, "data", 4) == 0)
            return true;

        if (! stream.setPosition (stream.getPosition() + size + (size & 1)))
            return false;
    }

    return false;
}

WavFileReader::Result failure (const juce::File& file, const juce::String& problem, WavFileReader::Failure kind)
{
    WavFileReader::Result result;
    result.errorMessage = "Cannot read " + file.getFullPathName() + ": " + problem;
    result.failure = kind;
    return result;
}

juce::String mebibytes (juce::uint64 bytes)
{
    return juce::String ((juce::int64) std::llround ((double) bytes / (1024.0 * 1024.0))) + " MiB";
}
} // namespace

//==============================================================================
WavFileReader::Result WavFileReader::read (const juce::File& file)
{
    if (file.isDirectory())
        return failure (file, "it is a folder, not a file.", Failure::badFile);

    if (! file.existsAsFile())
        return failure (file, "no such file.", Failure::badFile);

    if (file.getSize() == 0)
        return failure (file, "the file is empty.", Failure::badFile);

    auto fileStream = std::make_unique<juce::FileInputStream> (file);

    if (! fileStream->openedOk())
        return failure (file, "the file cannot be opened (" + fileStream->getStatus().getErrorMessage() + ").", Failure::badFile);

    switch (signatureOf (file))
    {
        case Signature::other:
            return failure (file, "not a WAV file.", Failure::badFile);
        case Signature::cutShort:
            return failure (file, "the file ends inside its WAV header.", Failure::badFile);
        case Signature::wave:
            break;
    }

    auto ownedStream = std::make_unique<ShortReadDetectingStream> (std::move (fileStream));
    auto* const stream = ownedStream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream, false));

    if (reader == nullptr)
    {
        if (stream->hadShortRead())
            return failure (file, "the file ends inside its WAV header.", Failure::badFile);

        return failure (file, "a WAV file in a sample format that cannot be read (integer PCM up to 32 bits and 32-bit float can).", Failure::badFile);
    }

    // From here on the reader owns the stream.
    juce::ignoreUnused (ownedStream.release());

    const auto numChannels = (int) reader->numChannels;
    const auto numFrames = reader->lengthInSamples;

    if (numFrames <= 0)
    {
        // JUCE's reader stops quietly at the end of the file, whether or not a data chunk came.
        const auto cutShort = stream->hadShortRead() || ! hasDataChunk (file);
        return failure (file, cutShort ? "the file ends before its sample data." : "the WAV file holds no samples.", Failure::badFile);
    }

    // Before anything is allocated for it: a header that claims more than the
    // file holds is a cut-off file, not a large one.
    const auto bytesPerFrame = (juce::int64) juce::jmax (1, numChannels * (int) reader->bitsPerSample / 8);

    if (numFrames > file.getSize() / bytesPerFrame)
    {
        return failure (file,
                        "the file is truncated: its header declares " + juce::String (numFrames)
                            + " sample frames, more than its " + juce::String (file.getSize()) + " bytes hold.",
                        Failure::badFile);
    }

    if (numFrames > (juce::int64) std::numeric_limits<int>::max())
    {
        return failure (file,
                        juce::String (numFrames) + " sample frames per channel, more than the "
                            + juce::String (std::numeric_limits<int>::max()) + " a buffer can hold.",
                        Failure::resources);
    }

    const auto bytesNeeded = MemoryBudget::bytesForSamples ((juce::uint64) numChannels, (juce::uint64) numFrames);

    if (! MemoryBudget::canAllocate (bytesNeeded))
    {
        return failure (file,
                        "its samples need " + mebibytes (bytesNeeded) + " of memory as floats, more than can be had ("
                            + mebibytes (MemoryBudget::availableMemoryBytes()) + " free).",
                        Failure::resources);
    }

    Result result;
    result.samples.setSize (numChannels, (int) numFrames, false, false, false);
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = (int) reader->bitsPerSample;
    result.isFloatingPoint = reader->usesFloatingPointData;

    stream->startCounting();

    if (! reader->read (result.samples.getArrayOfWritePointers(), numChannels, 0, (int) numFrames))
        return failure (file, "the sample data cannot be read.", Failure::badFile);

    if (stream->hadShortRead())
    {
        const auto framesPresent = stream->getBytesDelivered() / bytesPerFrame;

        return failure (file,
                        "the file is truncated: its header declares " + juce::String (numFrames)
                            + " sample frames, but the data ends after " + juce::String (framesPresent) + ".",
                        Failure::badFile);
    }

    return result;
}
