/*
 * Checks WAV headers in three ways: against the bytes JUCE writes, against sizes worked out by
 * hand near the 4 GiB limit, and through readers that share no code with the exporter. The first
 * two tests only build headers in memory, so a case of several gigabytes costs nothing. The last
 * one exports real files, runs sox and sndfile-info on them, then reads the samples back through
 * JUCE. Those two tools must be installed for it to pass.
 */
#include "ExportTestSupport.h"

#include "export/WavHeader.h"

using namespace exporttest;

namespace
{
juce::MemoryBlock juceHeaderFor (int numChannels, int bitsPerSample, int numFrames)
{
    juce::MemoryBlock block;

    {
        juce::WavAudioFormat wav;
        // The writer takes ownership of the stream. The rate has to equal the 48000 in the layouts
        // this header is compared with, as it is part of the bytes.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (block, false), 48000.0, (unsigned int) numChannels, bitsPerSample, {}, 0));
        juce::AudioBuffer<float> silence (numChannels, numFrames);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, numFrames);
    }

    // Read only after the scope above has closed: destroying the writer puts the final sizes in
    // the header and flushes the stream into the block.
    return juce::MemoryBlock (block.getData(), WavHeader::headerSize);
}

juce::uint32 u32At (const juce::MemoryBlock& block, size_t at)
{
    // Reads four bytes without a bounds check, so the caller must know that the block reaches at +
    // 4.
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + at);
}

juce::uint64 u64At (const juce::MemoryBlock& block, size_t at)
{
    return juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (block.getData()) + at);
}

juce::String tagAt (const juce::MemoryBlock& block, size_t at)
{
    return juce::String (static_cast<const char*> (block.getData()) + at, 4);
}
} // namespace

// Integer files keep JUCE's header byte for byte, speaker masks included.
TEST (WavHeaders, IntegerHeadersAreJucesOwn)
{
    // In 24-bit mono, 1 and 17 frames give 3 and 51 data bytes, so odd data lengths are covered
    // too.
    for (const auto bits : { 16, 24 })
        for (int channels = 1; channels <= 9; ++channels)
            for (const auto frames : { 0, 1, 17, 1000 })
            {
                SCOPED_TRACE (std::to_string (bits) + " bits, " + std::to_string (channels) + " channels, " + std::to_string (frames) + " frames");
                WavHeader::Layout layout { channels, 48000, bits, false, (juce::uint64) frames };
                EXPECT_EQ (WavHeader::make (layout), juceHeaderFor (channels, bits, frames));
            }
}

// JUCE switches to RF64 only at 4 GiB of data, and writes a RIFF size that has
// wrapped for the 96 bytes below that: the largest 16-bit mono buffer lands there.
TEST (WavHeaders, RF64TakesOverWhereTheRiffSizeNoLongerFits)
{
    struct Case
    {
        int channels;
        int bits;
        bool isFloat;
        juce::uint64 frames;
        bool rf64;
    };

    // The RIFF size is 96 more than the data. 2147483599 mono 16-bit frames are 4294967198 bytes,
    // plus 96 is 4294967294, which still fits in 32 bits. One frame more gives 4294967296, one
    // past the largest value.
    for (const auto& c : { Case { 1, 16, false, 2147483599, false },
                           Case { 1, 16, false, 2147483600, true },
                           Case { 1, 16, false, 2147483647, true },
                           Case { 1, 32, true, 1073741799, false },
                           Case { 1, 32, true, 1073741800, true },
                           Case { 2, 24, false, 2147483647, true } })
    {
        SCOPED_TRACE (std::to_string (c.frames) + " frames of " + std::to_string (c.channels) + " x " + std::to_string (c.bits) + " bits");
        const WavHeader::Layout layout { c.channels, 48000, c.bits, c.isFloat, c.frames };
        const auto header = WavHeader::make (layout);
        // The frame count is 64 bits wide, so the product is too: 2147483647 stereo 24-bit frames
        // make 12884901882 bytes.
        const auto data = c.frames * (juce::uint64) c.channels * (juce::uint64) (c.bits / 8);
        // A RIFF size leaves out the first 8 bytes of the file and counts the pad byte after odd
        // data.
        const auto riffSize = WavHeader::headerSize - 8 + data + (data & 1);

        // Fatal on a wrong size, because the reads below go by fixed offsets.
        ASSERT_EQ (header.getSize(), (size_t) WavHeader::headerSize);
        EXPECT_EQ (tagAt (header, 0), c.rf64 ? "RF64" : "RIFF");
        EXPECT_EQ (tagAt (header, 100 - 4), "data");

        if (c.rf64)
        {
            // In RF64 both 32-bit size fields hold all ones, which sends a reader to the 64-bit
            // values in the ds64 chunk.
            EXPECT_EQ (u32At (header, 4), 0xffffffffu);
            EXPECT_EQ (tagAt (header, 12), "ds64");
            EXPECT_EQ (u64At (header, 20), riffSize);
            EXPECT_EQ (u64At (header, 28), data);
            EXPECT_EQ (u64At (header, 36), c.frames);
            EXPECT_EQ (u32At (header, 100), 0xffffffffu);
        }
        else
        {
            EXPECT_EQ ((juce::uint64) u32At (header, 4), riffSize);
            EXPECT_EQ ((juce::uint64) u32At (header, 100), data);
        }
    }
}

//==============================================================================
namespace
{
juce::String run (const juce::StringArray& command, int& exitCode)
{
    juce::ChildProcess process;

    // Both streams are captured because warnings usually go to standard error.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "could not start " + command[0];

    // Drained before the wait: a child blocked on a full pipe would not exit.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    exitCode = (int) process.getExitCode();
    return output;
}
} // namespace

// Other readers read the float files without a complaint, samples unchanged.
TEST (WavHeaders, FloatFilesReadWithoutWarnings)
{
    TempFolder temp;

    for (const auto channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (std::to_string (channels) + " channels");
        juce::AudioBuffer<float> buffer (channels, 1001);

        // Channel 0 spans -0.05 to 0.046 and channel 1 spans 0.2 to 0.296. The ranges do not
        // overlap, so swapped channels would show.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.25f * (float) ch + 0.001f * (float) (i % 97) - 0.05f);

        const auto result = WavExporter::exportSignal (temp.get().getFullPathName(), "ir", "_" + juce::String (channels), "IR", buffer, 96000.0, SweepParameters::BitDepth::Float32);
        ASSERT_TRUE (result.ok()) << result.failure->message;
        const auto path = result.file.getFullPathName();

        // run leaves this untouched when a command cannot start, so -1 then fails the first check.
        auto exitCode = -1;
        const auto info = run ({ "sox", "--i", "-V2", path }, exitCode);
        EXPECT_EQ (exitCode, 0) << info;
        EXPECT_FALSE (info.containsIgnoreCase ("warn")) << info;
        EXPECT_TRUE (info.contains ("32-bit Floating Point PCM")) << info;

        // Decodes the samples as well, where --i reports on the header.
        const auto stat = run ({ "sox", "-V2", path, "-n", "stat" }, exitCode);
        EXPECT_EQ (exitCode, 0) << stat;
        EXPECT_FALSE (stat.containsIgnoreCase ("warn")) << stat;

        const auto sndfile = run ({ "sndfile-info", path }, exitCode);
        EXPECT_EQ (exitCode, 0) << sndfile;
        EXPECT_FALSE (sndfile.containsIgnoreCase ("warn")) << sndfile;
        EXPECT_FALSE (sndfile.containsIgnoreCase ("error")) << sndfile;
        EXPECT_TRUE (sndfile.contains ("Channels    : " + juce::String (channels))) << sndfile;
        EXPECT_TRUE (sndfile.contains ("Frames      : 1001")) << sndfile;

        const auto view = readWithJuce (result.file);
        // The counts must match before the loop below indexes both buffers.
        ASSERT_EQ (view.numChannels, channels);
        ASSERT_EQ (view.lengthInSamples, 1001);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (bitsOf (view.samples.getSample (ch, i)), bitsOf (buffer.getSample (ch, i))) << "channel " << ch << ", sample " << i;
    }
}
