/*
 * Computes the sizes of a WAV file and builds the header that precedes its samples. Callers test a
 * layout with fits before make, which only asserts it; make takes its sizes from dataBytes and
 * fileSize and picks RIFF or RF64 from the result. JUNK chunks pad each variant to the same
 * headerSize, so the samples start at one offset whatever the format.
 */
#include "export/WavHeader.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
constexpr juce::uint64 maxUint32 = 0xffffffffu;

/** The speaker mask JUCE's writer gives a channel count (0: plain fmt). */
juce::uint32 speakerMaskFor (int numChannels)
{
    using Set = juce::AudioChannelSet;

    const auto layout = [numChannels]
    {
        switch (numChannels)
        {
            case 3:
                return Set::createLCR();
            case 4:
                return Set::quadraphonic();
            case 5:
                return Set::create5point0();
            case 6:
                return Set::create5point1();
            case 7:
                return Set::create7point0SDDS();
            case 8:
                return Set::create7point1SDDS();
            default:
                return Set::discreteChannels (numChannels);
        }
    }();

    // One and two channels land here as well as the counts without a named layout, and so get no
    // mask.
    if (layout.isDiscreteLayout())
        return 0;

    juce::uint32 mask = 0;

    // JUCE numbers these speakers from 1 and the mask counts bits from 0: left, right and centre
    // are 1, 2 and 3, giving 0b111 for three channels.
    for (const auto channel : layout.getChannelTypes())
        mask |= 1u << ((int) channel - 1);

    return mask;
}

// Appends fields to a growing block, little-endian on any host. The integer writers narrow by cast
// without a check, so the caller must pass values that fit the field.
class HeaderBuilder
{
public:
    void tag (const char* fourCC) { block.append (fourCC, 4); }

    void u16 (juce::uint32 value)
    {
        const auto v = juce::ByteOrder::swapIfBigEndian ((juce::uint16) value);
        block.append (&v, sizeof (v));
    }

    void u32 (juce::uint64 value)
    {
        const auto v = juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
        block.append (&v, sizeof (v));
    }

    void u64 (juce::uint64 value)
    {
        const auto v = juce::ByteOrder::swapIfBigEndian (value);
        block.append (&v, sizeof (v));
    }

    void zeros (size_t n)
    {
        const auto size = block.getSize();
        block.setSize (size + n, true);
    }

    void junk (size_t bodySize)
    {
        tag ("JUNK");
        u32 (bodySize);
        zeros (bodySize);
    }

    juce::MemoryBlock block;
};

const juce::uint8 pcmGuidTail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
} // namespace

juce::uint64 WavHeader::dataBytes (const Layout& layout)
{
    return layout.numFrames * (juce::uint64) layout.numChannels * (juce::uint64) (layout.bitsPerSample / 8);
}

// Chunks are padded to an even length: three mono frames of 24 bits are 9 bytes and take 10. The
// pad byte counts here but not in dataBytes, and make does not emit it, as it belongs after the
// samples.
juce::uint64 WavHeader::fileSize (const Layout& layout)
{
    const auto data = dataBytes (layout);
    return (juce::uint64) headerSize + data + (data & 1);
}

// The limits come from the 32-bit fields: the byte rate in fmt and the frame count in fact. The
// data size may exceed 32 bits, since make then switches to RF64.
bool WavHeader::fits (const Layout& layout)
{
    const auto bytesPerFrame = (juce::uint64) layout.numChannels * (juce::uint64) (layout.bitsPerSample / 8);

    return layout.numChannels >= 1 && layout.numChannels <= 255
           && layout.sampleRate > 0
           && bytesPerFrame * layout.sampleRate <= maxUint32
           && layout.numFrames <= maxUint32;
}

juce::MemoryBlock WavHeader::make (const Layout& layout)
{
    jassert (fits (layout));

    const auto data = dataBytes (layout);
    // The RIFF size leaves out its own tag and size field, hence the 8. It includes the pad byte,
    // so that byte alone can tip a file over into RF64.
    const auto riffSize = fileSize (layout) - 8;
    const auto isRF64 = riffSize > maxUint32;
    const auto bytesPerFrame = (juce::uint32) layout.numChannels * (juce::uint32) (layout.bitsPerSample / 8);
    const auto mask = layout.isFloat ? 0u : speakerMaskFor (layout.numChannels);
    // Integer RF64 is extensible even with a zero mask: ds64 takes 36 bytes and the longer fmt
    // fills the rest, so no JUNK is needed.
    const auto extensible = mask != 0 || (isRF64 && ! layout.isFloat);

    HeaderBuilder h;
    h.tag (isRF64 ? "RF64" : "RIFF");
    // In RF64 the 32-bit sizes hold the maximum as a marker, and readers take the real ones from
    // ds64.
    h.u32 (isRF64 ? maxUint32 : riffSize);
    h.tag ("WAVE");

    if (isRF64)
    {
        h.tag ("ds64");
        // Three 64-bit values and the 32-bit table length: 3 * 8 + 4.
        h.u32 (28);
        h.u64 (riffSize);
        h.u64 (data);
        h.u64 (layout.numFrames);
        h.u32 (0); // no table of other chunk sizes
    }

    if (layout.isFloat)
    {
        // RIFF: 12 + JUNK 46 + fmt 26 + fact 12 + data 8; RF64: ds64 takes 36 of the 46.
        h.junk (isRF64 ? 2 : 38);
        h.tag ("fmt ");
        h.u32 (18);
        h.u16 (3); // WAVE_FORMAT_IEEE_FLOAT
    }
    else
    {
        // Both forms come to 104 bytes: 12 + 36 + 48 + 8 when extensible, 12 + 60 + 24 + 8 when
        // plain. Changing the length of a chunk means changing its JUNK too.
        if (! isRF64)
            h.junk (extensible ? 28 : 52);

        h.tag ("fmt ");
        h.u32 (extensible ? 40 : 16);
        h.u16 (extensible ? 0xfffe : 1);
    }

    h.u16 ((juce::uint32) layout.numChannels);
    h.u32 (layout.sampleRate);
    h.u32 ((juce::uint64) bytesPerFrame * layout.sampleRate);
    h.u16 (bytesPerFrame);
    h.u16 ((juce::uint32) layout.bitsPerSample);

    if (layout.isFloat)
    {
        h.u16 (0); // cbSize
        h.tag ("fact");
        h.u32 (4);
        h.u32 (layout.numFrames);
    }
    else if (extensible)
    {
        // Size of the extension that follows: 2 for the valid bits, 4 for the mask and 16 for the
        // GUID, whose first 4 bytes are written as a number and the rest from pcmGuidTail.
        h.u16 (22);
        h.u16 ((juce::uint32) layout.bitsPerSample);
        h.u32 (mask);
        h.u32 (1); // KSDATAFORMAT_SUBTYPE_PCM
        h.block.append (pcmGuidTail, sizeof (pcmGuidTail));
    }

    h.tag ("data");
    h.u32 (isRF64 ? maxUint32 : data);

    jassert (h.block.getSize() == (size_t) headerSize);
    // A member of a local object is not moved implicitly; without std::move the block would be
    // copied.
    return std::move (h.block);
}
