#include "ExportTestSupport.h"

#include "export/WavStreamWriter.h"

#include <sstream>
#include <streambuf>

using namespace exporttest;

namespace
{
/** Takes the first capacity bytes, then refuses, as a full disk or a closed pipe does. */
class LimitedBuffer final : public std::streambuf
{
public:
    explicit LimitedBuffer (size_t capacityToUse)
        : capacity (capacityToUse)
    {
    }

    std::string bytes;

protected:
    int_type overflow (int_type c) override
    {
        if (traits_type::eq_int_type (c, traits_type::eof()))
            return traits_type::not_eof (c);

        const auto ch = traits_type::to_char_type (c);
        return xsputn (&ch, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn (const char* data, std::streamsize count) override
    {
        const auto taken = std::min ((size_t) count, capacity - bytes.size());
        bytes.append (data, taken);
        return (std::streamsize) taken;
    }

private:
    size_t capacity;
};

juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, (float) ((i * 7 + channel * 131) % 2001 - 1000) / 1001.0f);

    return buffer;
}
} // namespace

//==============================================================================
// What goes down the stream is what the exporter puts in a file, byte for
// byte: the header's sizes final at once, every sample, nothing of JUCE's own header.
TEST (WavStreamWriter, WritesTheBytesOfTheExportedFile)
{
    struct Case
    {
        int channels;
        int frames;
        double rate;
    };

    // The block boundary, an odd rate, many channels and none at all.
    const Case cases[] = { { 1, 1, 8000.0 }, { 1, 65536 + 3, 48000.0 }, { 2, 4001, 44100.0 }, { 6, 1000, 192000.0 }, { 3, 0, 7.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.frames << " frames at " << c.rate << " Hz");
        const TempFolder folder;
        const auto signal = makeSignal (c.channels, c.frames);
        const auto file = WavExporter::exportSignal (folder.get().getFullPathName(), "ir", {}, "impulse response", signal, c.rate, SweepParameters::BitDepth::Float32);
        ASSERT_TRUE (file.ok()) << file.failure->message;

        std::ostringstream stream;
        const auto sent = WavStreamWriter::writeFloat (stream, signal, c.rate, "impulse response", "standard output");

        ASSERT_TRUE (sent.ok()) << sent.failure().message;
        const auto expected = contentsOf (file.file);
        EXPECT_EQ (*sent, (juce::uint64) expected.getSize());
        EXPECT_EQ (stream.str(), std::string (static_cast<const char*> (expected.getData()), expected.getSize()));
    }
}

// A stream that stops taking bytes anywhere, in the header, in the samples or
// at the very last byte, is an I/O failure, never a file said to be complete.
TEST (WavStreamWriter, AStreamThatStopsTakingBytesIsAnIoFailure)
{
    const auto signal = makeSignal (2, 70000);
    std::ostringstream whole;
    ASSERT_TRUE (WavStreamWriter::writeFloat (whole, signal, 48000.0, "impulse response", "standard output").ok());
    const auto size = whole.str().size();

    for (const size_t capacity : { (size_t) 0, (size_t) 20, (size_t) 104, (size_t) 105, size / 2, size - 1 })
    {
        SCOPED_TRACE (testing::Message() << "room for " << capacity << " of " << size << " bytes");
        LimitedBuffer buffer (capacity);
        std::ostream stream (&buffer);

        const auto sent = WavStreamWriter::writeFloat (stream, signal, 48000.0, "impulse response", "standard output");

        ASSERT_FALSE (sent.ok());
        EXPECT_EQ (sent.failure().kind, Failure::Kind::io);
        EXPECT_EQ (sent.failure().message, "Failed to write impulse response WAV to standard output.");
        EXPECT_EQ (buffer.bytes, whole.str().substr (0, capacity));
    }
}

// What no WAV header can hold is refused before a byte is written.
TEST (WavStreamWriter, ALayoutNoHeaderHoldsIsBadInputAndWritesNothing)
{
    struct Case
    {
        int channels;
        double rate;
        const char* reason;
    };

    const Case cases[] = {
        { 0, 48000.0, " (0 channels at 48000 Hz; a WAV header holds 1 to 255 channels at a whole number of hertz)." },
        { 256, 48000.0, " (256 channels at 48000 Hz; a WAV header holds 1 to 255 channels at a whole number of hertz)." },
        { 1, 44100.5, " (1 channel at 44100.5 Hz; a WAV header holds 1 to 255 channels at a whole number of hertz)." },
        { 1, 0.0, " (1 channel at 0 Hz; a WAV header holds 1 to 255 channels at a whole number of hertz)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels at " << c.rate << " Hz");
        std::ostringstream stream;

        const auto sent = WavStreamWriter::writeFloat (stream, makeSignal (c.channels, 10), c.rate, "impulse response", "standard output");

        ASSERT_FALSE (sent.ok());
        EXPECT_EQ (sent.failure().kind, Failure::Kind::badInput);
        EXPECT_EQ (sent.failure().message, juce::String ("Failed to write impulse response WAV to standard output") + c.reason);
        EXPECT_EQ (stream.str(), "");
    }
}
