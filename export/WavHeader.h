#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The RIFF header of a WAV file whose samples JUCE's WAV writer encodes.

    Always headerSize bytes, the size of JUCE's own header, so that it can
    replace the writer's header in place once the data is written:
    - integer PCM: JUCE's layout byte for byte (a JUNK chunk that leaves room
      for ds64, then the 16-byte fmt or WAVE_FORMAT_EXTENSIBLE for the channel
      layouts JUCE gives a speaker mask), then data;
    - 32-bit float: the 18-byte fmt of format 3 with cbSize 0 and a fact
      chunk, which the WAVE format asks of every non-PCM file, and no speaker
      mask whatever the channel count;
    - RF64 with a ds64 chunk whenever the RIFF size would not fit 32 bits.
*/
struct WavHeader
{
    static constexpr int headerSize = 104;

    struct Layout
    {
        int numChannels = 1;
        juce::uint32 sampleRate = 0;
        int bitsPerSample = 24;
        bool isFloat = false;
        juce::uint64 numFrames = 0;
    };

    /** Bytes of sample data, without the pad byte that evens an odd length. */
    static juce::uint64 dataBytes (const Layout& layout);

    /** The size of the whole file: header, data and pad byte. */
    static juce::uint64 fileSize (const Layout& layout);

    /** True when the layout can be written: 1 to 255 channels, a byte rate and
        a frame count that fit their fields.
    */
    static bool fits (const Layout& layout);

    static juce::MemoryBlock make (const Layout& layout);
};
