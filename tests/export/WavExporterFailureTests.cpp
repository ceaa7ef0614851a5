#include "ExportTestSupport.h"

#include <cerrno>
#include <sys/mount.h>
#include <system_error>

using namespace exporttest;

//==============================================================================
TEST (ExportFailures, AFailedInverseLeavesTheSweepAndReportsNoFiles)
{
    TempFolder temp;
    const auto inTheWay = temp / "Tarnwell_inverse.wav";
    ASSERT_TRUE (inTheWay.createDirectory());
    auto parameters = parametersFor (temp.get());
    parameters.bitDepth = SweepParameters::BitDepth::Float32;
    const auto sweep = makeRamp (300);

    const auto result = WavExporter::exportFiles (parameters, sweep, makeRamp (100));

    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.errorMessage, "Failed to write inverse WAV: " + inTheWay.getFullPathName());
    EXPECT_EQ (result.sweepFile, juce::File());
    EXPECT_EQ (result.inverseFile, juce::File());
    EXPECT_TRUE (holdsExactly (temp / "Tarnwell_sweep.wav", sweep));
    EXPECT_EQ (filesBelow (temp.get()), juce::StringArray { "Tarnwell_sweep.wav" });
}

//==============================================================================
namespace
{
struct DiskCase
{
    const char* label;
    SweepParameters::BitDepth bitDepth;
    int sweepSamples;
    int inverseSamples;
    const char* failing; // "sweep", "inverse" or null
};

void PrintTo (const DiskCase& c, std::ostream* os) { *os << c.label; }

/** Exports onto a 64 KiB tmpfs: sixteen 4 KiB pages for file data. */
class FullDisk : public ::testing::TestWithParam<DiskCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (disk.createDirectory());

        if (::mount ("tarnwell-test", disk.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::generic_category().message (errno)
                         << "); these cases need root and mount permission";

        mounted = true;
    }

    void TearDown() override
    {
        if (mounted)
            ::umount2 (disk.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    TempFolder temp;
    const juce::File disk = temp / "disk";
    bool mounted = false;
};

} // namespace

// Float data goes to the disk as one large write that comes back short. 16-bit
// data goes through the stream's 16 KiB buffer: in the "AtRelease" cases
// everything up to the last buffer fits, so the disk fills only while the writer
// is released and nothing but the file's length can tell.
TEST_P (FullDisk, AWriteThatDoesNotFitIsAFailure)
{
    const auto& c = GetParam();
    auto parameters = parametersFor (disk);
    parameters.bitDepth = c.bitDepth;
    const auto sweep = makeRamp (c.sweepSamples);
    const auto inverse = makeRamp (c.inverseSamples, 0.125f);
    const auto sweepTarget = disk.getChildFile ("Tarnwell_sweep.wav");
    const auto inverseTarget = disk.getChildFile ("Tarnwell_inverse.wav");

    const auto result = WavExporter::exportFiles (parameters, sweep, inverse);

    const juce::String failing (c.failing);

    if (failing.isEmpty())
    {
        ASSERT_TRUE (result.success) << result.errorMessage;
        EXPECT_EQ (readWithJuce (result.sweepFile).lengthInSamples, c.sweepSamples);
        EXPECT_EQ (readWithJuce (result.inverseFile).lengthInSamples, c.inverseSamples);
        EXPECT_EQ (probeWav (result.inverseFile)["riffSizeMatches"], juce::var (true));
        return;
    }

    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.sweepFile, juce::File());
    EXPECT_EQ (result.inverseFile, juce::File());

    if (failing == "sweep")
    {
        EXPECT_EQ (result.errorMessage, "Failed to write sweep WAV: " + sweepTarget.getFullPathName());
        // The partly written sweep stays; the inverse was not attempted and
        // its claimed name is not left behind.
        EXPECT_TRUE (sweepTarget.existsAsFile());
        EXPECT_FALSE (inverseTarget.exists());
    }
    else
    {
        EXPECT_EQ (result.errorMessage, "Failed to write inverse WAV: " + inverseTarget.getFullPathName());
        EXPECT_EQ (readWithJuce (sweepTarget).lengthInSamples, c.sweepSamples);
        EXPECT_EQ (probeWav (sweepTarget)["riffSizeMatches"], juce::var (true));
    }
}

INSTANTIATE_TEST_SUITE_P (
    SmallTmpfs,
    FullDisk,
    ::testing::Values (DiskCase { "BothFit", SweepParameters::BitDepth::Pcm16, 1000, 20000, nullptr },
                       DiskCase { "SweepFloatTooLarge", SweepParameters::BitDepth::Float32, 20000, 100, "sweep" },
                       DiskCase { "SweepPcm16FillsAtRelease", SweepParameters::BitDepth::Pcm16, 32768, 100, "sweep" },
                       DiskCase { "InverseFloatTooLarge", SweepParameters::BitDepth::Float32, 1000, 20000, "inverse" },
                       DiskCase { "InversePcm16FillsAtRelease", SweepParameters::BitDepth::Pcm16, 1000, 30720, "inverse" }),
    [] (const auto& paramInfo)
    { return std::string (paramInfo.param.label); });
