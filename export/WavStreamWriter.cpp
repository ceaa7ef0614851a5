#include "export/WavStreamWriter.h"

#include "export/WavHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace
{
/** Hands JUCE's writer a stream it may seek in, while only ever passing on
    the bytes past the furthest point yet: the writer's own header, written
    first and rewritten at the end, is dropped (its place already holds the
    final header), every sample goes straight through.

    The writer owns its stream and deletes it, so the furthest point, which
    the caller reads afterwards, is the caller's.
*/
class ForwardOnlyStream final : public juce::OutputStream
{
public:
    ForwardOnlyStream (std::ostream& destinationToUse, juce::int64& furthestPoint)
        : destination (destinationToUse)
        , furthest (furthestPoint)
    {
    }

    void flush() override { destination.flush(); }

    bool setPosition (juce::int64 newPosition) override
    {
        // Beyond the furthest point would leave a gap nobody can fill.
        if (newPosition < 0 || newPosition > furthest)
            return false;

        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        const auto end = position + (juce::int64) numBytes;

        if (end > furthest)
        {
            const auto skipped = furthest - position;
            const auto* const bytes = static_cast<const char*> (data) + skipped;

            if (! destination.write (bytes, (std::streamsize) ((juce::int64) numBytes - skipped)))
                return false;

            furthest = end;
        }

        position = end;
        return true;
    }

private:
    std::ostream& destination;
    juce::int64& furthest;
    juce::int64 position = 0;
};
} // namespace

Outcome<juce::uint64> WavStreamWriter::writeFloat (std::ostream& destination,
                                                   const juce::AudioBuffer<float>& buffer,
                                                   double sampleRate,
                                                   const juce::String& what,
                                                   const juce::String& destinationName)
{
    const auto failed = "Failed to write " + what + " WAV to " + destinationName;

    WavHeader::Layout layout;
    layout.numChannels = buffer.getNumChannels();
    layout.bitsPerSample = 32;
    layout.isFloat = true;
    layout.numFrames = (juce::uint64) buffer.getNumSamples();
    const auto rateFits = sampleRate >= 1.0 && sampleRate <= (double) 0xffffffffu && std::floor (sampleRate) == sampleRate;
    layout.sampleRate = rateFits ? (juce::uint32) sampleRate : 0;

    if (! WavHeader::fits (layout))
    {
        const auto channels = juce::String (layout.numChannels) + (layout.numChannels == 1 ? " channel" : " channels");
        return Failure::badInput (failed + " (" + channels + " at " + juce::String (sampleRate)
                                  + " Hz; a WAV header holds 1 to 255 channels at a whole number of hertz).");
    }

    const auto header = WavHeader::make (layout);

    if (! destination.write (static_cast<const char*> (header.getData()), (std::streamsize) header.getSize()))
        return Failure::io (failed + ".");

    // The writer's header takes the place of the one already sent.
    auto passedOn = (juce::int64) header.getSize();

    {
        // The writer's own header is dropped, so any rate it can hold does.
        juce::WavAudioFormat wav;
        auto sink = std::make_unique<ForwardOnlyStream> (destination, passedOn);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (sink.get(), 48000.0, (unsigned int) layout.numChannels, 32, {}, 0));

        // The writer deletes its stream, but only once it has been made.
        if (writer == nullptr)
            return Failure::io (failed + " (the encoder refused the layout).");

        static_cast<void> (sink.release());

        // In blocks, counted in 64 bits: one call would copy the whole buffer first.
        constexpr juce::int64 blockSize = 65536;
        const auto numSamples = (juce::int64) buffer.getNumSamples();

        for (juce::int64 start = 0; start < numSamples; start += blockSize)
            if (! writer->writeFromAudioSampleBuffer (buffer, (int) start, (int) juce::jmin (blockSize, numSamples - start)))
                return Failure::io (failed + ".");
    }

    destination.flush();

    if (! destination || passedOn != (juce::int64) WavHeader::fileSize (layout))
        return Failure::io (failed + ".");

    return (juce::uint64) passedOn;
}
