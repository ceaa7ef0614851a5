/*
 * Turns an audio file, or the bytes behind a ByteSource, into a float buffer or a Failure saying
 * why not. The path overload sorts out what it opened and hands over to the ByteSource overload,
 * which refuses empty input and calls loadChecked. That checks the header, opens libsndfile on the
 * VirtualFile callbacks, compares the declared sizes with the real length, and only then allocates
 * and lets decodeAll fill the buffer. The order matters, since later divisions and casts rely on
 * earlier checks. Failures travel up as sentence fragments and get the file's name from naming on
 * the way out.
 */
#include "export/WavFileReader.h"

#include "engine/MemoryBudget.h"
#include "export/AudioHeaderCheck.h"
#include "export/FileByteSource.h"
#include "export/facts/InputLimitsData.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

namespace
{
// Rounds to the nearest whole MiB, for messages only: 1572864 bytes is 1.5 and gives "2 MiB",
// while less than half a MiB gives "0 MiB".
juce::String mebibytes (juce::uint64 bytes)
{
    return juce::String ((juce::int64) std::llround ((double) bytes / (1024.0 * 1024.0))) + " MiB";
}

/** libsndfile's view of a ByteSource: reads at a position of its own. */
struct VirtualFile
{
    ByteSource& source;
    // readAt takes an explicit offset, so the cursor libsndfile expects is kept here. It starts at
    // 0 whatever the header check has read from the source before.
    sf_count_t position = 0;

    static sf_count_t length (void* self) { return static_cast<VirtualFile*> (self)->source.length(); }

    // Works like fseek but returns the new position, or -1 with the cursor left where it was. A
    // target past the end is accepted; only one before byte 0 or beyond the range of sf_count_t is
    // refused.
    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& file = *static_cast<VirtualFile*> (self);
        const auto base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.source.length()
                                                                                  : 0;

        // The overflow test must come before the sum, so it subtracts instead of adding. With base
        // 100, an offset of -101 gives -1 and is refused, while -100 lands on byte 0.
        if ((offset > 0 && base > std::numeric_limits<sf_count_t>::max() - offset) || base + offset < 0)
            return -1;

        file.position = base + offset;
        return file.position;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* self)
    {
        auto& file = *static_cast<VirtualFile*> (self);
        const auto got = file.source.readAt (file.position, destination, count);

        // The callback can only return a count, so a failed read looks like the end of the data to
        // libsndfile. loadChecked and decodeAll ask source.lastError() afterwards to tell the two
        // apart.
        if (got <= 0)
            return 0;

        file.position += got;
        return got;
    }

    // Fills the slot in the callback table; the file is opened with SFM_READ, so nothing is to be
    // written.
    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* self) { return static_cast<VirtualFile*> (self)->position; }
};

/** The containers read, and the sample formats within them. */
bool isReadContainer (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_W64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_CAF:
            return true;
        default:
            return false;
    }
}

/** The bits each sample is stored in; 0 for a sample format that is not read. */
int storedBitsOf (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 32;
        case SF_FORMAT_DOUBLE:
            return 64;
        default:
            return 0;
    }
}

// The width alone does not tell: 32 bits may be SF_FORMAT_PCM_32 or SF_FORMAT_FLOAT.
bool isFloatFormat (int format)
{
    const auto sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// Closes the handle on each way out of loadChecked. unique_ptr does not call it for null, so a
// failed open needs no special case.
struct SndfileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};

/** Decodes every frame into the buffer; the failure, where one came. */
std::optional<Failure> decodeAll (SNDFILE* file, ByteSource& source, const SF_INFO& info, juce::AudioBuffer<float>& samples)
{
    constexpr sf_count_t blockFrames = 4096;
    const auto channels = info.channels;
    // One interleaved block, reused for each read, so decoding needs little memory beyond the
    // destination buffer.
    std::vector<float> block ((size_t) (blockFrames * channels));
    sf_count_t done = 0;

    while (done < info.frames)
    {
        // The last block is cut to what the header still promises, so writes stay inside the
        // buffer: 10000 frames are read as 4096, 4096 and 1808.
        const auto wanted = juce::jmin (blockFrames, info.frames - done);
        const auto got = sf_readf_float (file, block.data(), wanted);

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* out = samples.getWritePointer (channel) + done;

            // Splits the interleaved block into channels: in stereo, frame 2 of channel 1 comes
            // from block[2 * 2 + 1], which is block[5].
            for (sf_count_t frame = 0; frame < got; ++frame)
                out[frame] = block[(size_t) (frame * channels + channel)];
        }

        done += juce::jmax ((sf_count_t) 0, got);

        // A short read ends decoding, and the causes are tried from the most specific down: a
        // system error, a decoder error, then plain truncation. If 10000 frames are declared and
        // the data stops at 5000, the second read yields 904 and the message reports 5000.
        if (got < wanted)
        {
            if (const auto error = source.lastError())
                return Failure::io ("the file cannot be read (" + juce::String (std::generic_category().message (error)) + ").");

            if (sf_error (file) != SF_ERR_NO_ERROR)
                return Failure::badInput ("its sample data cannot be decoded (" + juce::String (sf_strerror (file)) + ").");

            return Failure::badInput ("the file is truncated: its header declares " + juce::String ((juce::int64) info.frames)
                                      + " sample frames, but the data ends after " + juce::String ((juce::int64) done) + ".");
        }
    }

    return {};
}

Outcome<WavFileReader::Audio> loadChecked (ByteSource& source)
{
    // Has to run before sf_open_virtual, so that libsndfile does not parse a header that fails
    // this check.
    if (auto problem = AudioHeaderCheck::check (source))
        return *problem;

    // libsndfile keeps this address for its callbacks, so the object is declared before the handle
    // and thus destroyed after it.
    VirtualFile virtualFile { source };
    SF_VIRTUAL_IO io { &VirtualFile::length, &VirtualFile::seek, &VirtualFile::read, &VirtualFile::write, &VirtualFile::tell };
    // libsndfile wants the format field zeroed when opening for reading.
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndfileCloser> file (sf_open_virtual (&io, SFM_READ, &info, &virtualFile));

    if (file == nullptr)
    {
        // Asked first, because a disk error during opening would otherwise be reported as an
        // unknown format.
        if (const auto error = source.lastError())
            return Failure::io ("the file cannot be read (" + juce::String (std::generic_category().message (error)) + ").");

        return Failure::badInput ("not an audio file of a format read here (WAV, RF64, W64, AIFF, FLAC, CAF).");
    }

    // libsndfile opens more containers than are supported here, so a successful open is not
    // enough.
    if (! isReadContainer (info.format))
        return Failure::badInput ("not an audio file of a format read here (WAV, RF64, W64, AIFF, FLAC, CAF).");

    const auto bits = storedBitsOf (info.format);

    if (bits == 0)
        return Failure::badInput ("a sample format that cannot be read (integer PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float can).");

    if (info.channels < 1 || info.channels > InputLimitsData::maxInputChannels)
        return Failure::badInput (juce::String (info.channels) + " channels; files of 1 to " + juce::String (InputLimitsData::maxInputChannels) + " channels are read.");

    if (info.samplerate < 1)
        return Failure::badInput ("a sample rate of " + juce::String (info.samplerate) + " Hz; rates of 1 to " + juce::String (InputLimitsData::maxInputSampleRate) + " Hz are read.");

    // From here on there is at least one frame, and channels and bits are positive too, so
    // bytesPerFrame below cannot be zero.
    if (info.frames <= 0 || info.frames == SF_COUNT_MAX)
        return Failure::badInput ("the file holds no samples.");

    // Before anything is allocated for it: uncompressed samples must be in the file.
    const auto bytesPerFrame = (juce::int64) info.channels * bits / 8;
    const auto compressed = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;

    // Dividing the length avoids the overflow that multiplying a huge declared count could cause.
    // For 16-bit stereo a frame is 4 bytes, so a 1000-byte file may declare at most 250 frames.
    // The length includes the header, so a slightly short file can still pass; decodeAll catches
    // that.
    if (! compressed && info.frames > source.length() / bytesPerFrame)
    {
        return Failure::badInput ("the file is truncated: its header declares " + juce::String ((juce::int64) info.frames)
                                  + " sample frames, more than its " + juce::String (source.length()) + " bytes hold.");
    }

    // A compressed frame of FLAC holds at most 65535 samples per channel in
    // no fewer than 8 bytes: a header may not claim more than that.
    constexpr juce::int64 flacFrameBytes = 8, flacFrameSamples = 65535;

    // Both divisions round down, which leaves the bound a little loose: an 800-byte file has room
    // for 100 compressed frames, and is refused from 101 * 65535 samples per channel.
    if (compressed && info.frames / flacFrameSamples > source.length() / flacFrameBytes)
    {
        return Failure::badInput ("its header declares " + juce::String ((juce::int64) info.frames) + " sample frames, more than its "
                                  + juce::String (source.length()) + " bytes hold even compressed.");
    }

    // AudioBuffer counts samples in int, so this keeps the cast in setSize below from cutting the
    // count.
    if (info.frames > (sf_count_t) std::numeric_limits<int>::max())
    {
        return Failure::notEnoughMemory (juce::String ((juce::int64) info.frames) + " sample frames per channel, more than the "
                                         + juce::String (std::numeric_limits<int>::max()) + " a buffer can hold.");
    }

    const auto bytesNeeded = MemoryBudget::bytesForSamples ((juce::uint64) info.channels, (juce::uint64) info.frames);

    if (! MemoryBudget::canAllocate (bytesNeeded))
    {
        return Failure::notEnoughMemory ("its samples need " + mebibytes (bytesNeeded) + " of memory as floats, more than can be had ("
                                         + mebibytes (MemoryBudget::availableMemoryBytes()) + " free).");
    }

    WavFileReader::Audio audio;

    // Passing the budget check does not reserve the memory, so allocation can still fail. The
    // block in decodeAll is covered as well.
    try
    {
        // The buffer is not cleared: decodeAll either writes each frame of it or returns a
        // failure, and then the buffer is dropped.
        audio.samples.setSize (info.channels, (int) info.frames, false, false, false);

        if (auto problem = decodeAll (file.get(), source, info, audio.samples))
            return *problem;
    }
    catch (const std::bad_alloc&)
    {
        return Failure::notEnoughMemory ("its samples need " + mebibytes (bytesNeeded) + " of memory as floats, more than can be had.");
    }

    audio.sampleRate = (double) info.samplerate;
    audio.bitsPerSample = bits;
    audio.isFloatingPoint = isFloatFormat (info.format);
    return audio;
}

// Keeps the kind and turns a fragment into the full sentence, such as "Cannot read a.wav: the file
// is empty."
Failure naming (const juce::String& displayName, const Failure& problem)
{
    return { problem.kind, "Cannot read " + displayName + ": " + problem.message };
}
} // namespace

//==============================================================================
Outcome<WavFileReader::Audio> WavFileReader::load (ByteSource& source, const juce::String& displayName)
{
    if (source.length() == 0)
        return naming (displayName, Failure::badInput ("the file is empty."));

    auto outcome = loadChecked (source);

    if (! outcome)
        return naming (displayName, outcome.failure());

    return outcome;
}

// The source lives until the other overload returns, by which time the samples are in the buffer
// of the returned Audio.
Outcome<WavFileReader::Audio> WavFileReader::load (const juce::File& file)
{
    const auto& name = file.getFullPathName();
    FileByteSource source (file);

    switch (source.getOpened())
    {
        case FileByteSource::Opened::missing:
            return naming (name, Failure::badInput ("no such file."));
        case FileByteSource::Opened::folder:
            return naming (name, Failure::badInput ("it is a folder, not a file."));
        case FileByteSource::Opened::notAFile:
            return naming (name, Failure::badInput ("not a regular file (a pipe, a device or a socket)."));
        case FileByteSource::Opened::failed:
            return naming (name, Failure::badInput ("the file cannot be opened (" + juce::String (std::generic_category().message (source.getErrorNumber())) + ")."));
        case FileByteSource::Opened::file:
            break;
    }

    return load (source, name);
}
