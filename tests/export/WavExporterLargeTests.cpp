#include "ExportTestSupport.h"
#include "tests/TestMachine.h"

#include <cerrno>
#include <fstream>
#include <sys/mman.h>
#include <sys/mount.h>

using namespace exporttest;

namespace
{
/** Untouched pages of an anonymous mapping read as zeros and cost no memory. */
class ZeroSamples
{
public:
    explicit ZeroSamples (size_t numSamples)
        : bytes (numSamples * sizeof (float))
    {
        auto* p = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data = p == MAP_FAILED ? nullptr : static_cast<float*> (p);
    }

    ~ZeroSamples()
    {
        if (data != nullptr)
            ::munmap (data, bytes);
    }

    float* data = nullptr;

private:
    size_t bytes;
};
} // namespace

// The largest buffer there is, 2^31 - 1 samples, as 16-bit PCM: its block loop
// passes the last int, and its 4 GiB of data leave no room for a RIFF size, so
// it must come out as RF64 with every sample in its place.
TEST (ExportLarge, TheLargestBufferArrivesWholeAsRF64)
{
    constexpr auto numSamples = std::numeric_limits<int>::max();
    constexpr auto dataBytes = (juce::int64) numSamples * 2;
    constexpr auto fileBytes = 104 + dataBytes;

    if (TestMachine::availableMemoryBytes() < fileBytes + ((juce::int64) 2 << 30))
        GTEST_SKIP() << "needs about 6 GiB of free memory for a disk in memory";

    TempFolder temp;
    const auto disk = temp / "disk";
    ASSERT_TRUE (disk.createDirectory());

    if (::mount ("tarnwell-test", disk.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4200m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::generic_category().message (errno) << ")";

    ZeroSamples samples ((size_t) numSamples);
    ASSERT_NE (samples.data, nullptr);

    // Marks at both ends and on each side of the last full block.
    const std::pair<juce::int64, float> marks[] = { { 0, 0.5f }, { 1, -0.5f }, { numSamples - 65536 - 1, 0.25f }, { numSamples - 65536, -0.25f }, { numSamples - 1, 0.75f } };

    for (const auto& [index, value] : marks)
        samples.data[index] = value;

    float* channels[] = { samples.data };
    const juce::AudioBuffer<float> buffer (channels, 1, numSamples);
    auto parameters = parametersFor (disk);
    parameters.bitDepth = SweepParameters::BitDepth::Pcm16;

    const auto result = WavExporter::exportSignal (disk.getFullPathName(), "large", "", "large", buffer, 48000.0, SweepParameters::BitDepth::Pcm16);

    ASSERT_TRUE (result.ok()) << result.failure->message;
    EXPECT_EQ (result.file.getSize(), fileBytes);

    juce::FileInputStream in (result.file);
    ASSERT_TRUE (in.openedOk());
    char tag[5] {};
    in.read (tag, 4);
    EXPECT_STREQ (tag, "RF64");
    ASSERT_TRUE (in.setPosition (28));
    EXPECT_EQ (in.readInt64(), dataBytes);

    for (const auto& [index, value] : marks)
    {
        ASSERT_TRUE (in.setPosition (104 + 2 * index));
        EXPECT_EQ (in.readShort(), (short) juce::roundToInt (value * 32767.0)) << "sample " << index;
    }

    ::umount2 (disk.getFullPathName().toRawUTF8(), MNT_DETACH);
}
