#include "ExportTestSupport.h"

#include <atomic>
#include <cerrno>
#include <sys/mount.h>
#include <system_error>

using namespace exporttest;

//==============================================================================
// The export is one unit: an inverse that cannot be written takes the sweep
// of the same export with it, and leaves the user's own files alone.
TEST (ExportFailures, AFailedInverseRemovesTheSweepAndReportsNoFiles)
{
    TempFolder temp;
    const auto inTheWay = temp / "Tarnwell_inverse.wav";
    ASSERT_TRUE (inTheWay.createDirectory());
    ASSERT_TRUE ((temp / "notes.txt").replaceWithText ("the user's"));
    auto parameters = parametersFor (temp.get());
    parameters.bitDepth = SweepParameters::BitDepth::Float32;

    const auto result = WavExporter::exportFiles (parameters, makeRamp (300), makeRamp (100));

    ASSERT_FALSE (result.ok());
    EXPECT_EQ (result.failure->message, "Failed to write inverse WAV: " + inTheWay.getFullPathName() + " (a folder of that name is in the way)");
    EXPECT_EQ (result.failure->kind, Failure::Kind::io);
    EXPECT_EQ (result.sweepFile, juce::File());
    EXPECT_EQ (result.inverseFile, juce::File());
    EXPECT_EQ (filesBelow (temp.get(), juce::File::findFilesAndDirectories), (juce::StringArray { "Tarnwell_inverse.wav", "notes.txt" }));
    EXPECT_EQ ((temp / "notes.txt").loadFileAsString(), "the user's");
}

// A stop is the caller's own doing, not a fault of the disk: callers tell
// the two apart by the kind, never by the words.
TEST (ExportFailures, AStoppedExportIsCancelledAndLeavesNothing)
{
    TempFolder temp;
    const std::atomic<bool> stop { true };

    const auto pair = WavExporter::exportFiles (parametersFor (temp.get()), makeRamp (300), makeRamp (100), &stop);
    const auto single = WavExporter::exportSignal (temp.get().getFullPathName(), "Tarnwell", "_ir", "impulse response", makeRamp (300), 48000.0, SweepParameters::BitDepth::Float32, &stop);

    ASSERT_FALSE (pair.ok());
    EXPECT_EQ (pair.failure->kind, Failure::Kind::cancelled);
    EXPECT_TRUE (pair.failure->message.endsWith (" (the export was stopped)")) << pair.failure->message;
    ASSERT_FALSE (single.ok());
    EXPECT_EQ (single.failure->kind, Failure::Kind::cancelled);
    EXPECT_EQ (single.failure->message, "Failed to write impulse response WAV: " + (temp / "Tarnwell_ir.wav").getFullPathName() + " (the export was stopped)");
    EXPECT_EQ (single.file, juce::File());
    EXPECT_EQ (filesBelow (temp.get(), juce::File::findFilesAndDirectories), juce::StringArray());
}

//==============================================================================
namespace
{
/** A tmpfs of a given size, mounted for as long as it lives (needs root). */
class SmallDisk
{
public:
    SmallDisk (const juce::File& where, const juce::String& size)
        : folder (where)
    {
        folder.createDirectory();
        mounted = ::mount ("tarnwell-test", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).toRawUTF8()) == 0;
        mountError = errno;
    }

    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const { return mounted; }
    juce::String whyNot() const { return std::generic_category().message (mountError); }

private:
    juce::File folder;
    bool mounted = false;
    int mountError = 0;
};

struct DiskFormat
{
    const char* label;
    SweepParameters::BitDepth bitDepth;
};

void PrintTo (const DiskFormat& c, std::ostream* os) { *os << c.label; }

class FullDisk : public ::testing::TestWithParam<DiskFormat>
{
};
} // namespace

// Disks from far too small to just large enough, in steps that land the end of
// the space in the sweep, in the inverse, in a header and between the files:
// each export either succeeds whole or leaves exactly the user's files.
TEST_P (FullDisk, AnExportThatDoesNotFitLeavesNothingOfItsOwn)
{
    // 1000 + 20000 samples: 84 KiB of float data, 42 KiB of 16-bit data.
    const auto sweep = makeRamp (20000);
    const auto inverse = makeRamp (1000, 0.125f);
    const juce::String userText = juce::String::repeatedString ("the user's own file ", 100);
    auto failures = 0;

    for (int kib = 8; kib <= 120; kib += 4)
    {
        SCOPED_TRACE ("tmpfs of " + std::to_string (kib) + " KiB");
        TempFolder temp;
        const auto diskFolder = temp / "disk";
        const SmallDisk disk (diskFolder, juce::String (kib) + "k");

        if (! disk.isMounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.whyNot() << "); these cases need root and mount permission";

        const auto userFile = diskFolder.getChildFile ("Tarnwell_sweep.wav");
        ASSERT_TRUE (userFile.replaceWithText (userText));

        auto parameters = parametersFor (diskFolder.getChildFile ("sub"));
        parameters.bitDepth = GetParam().bitDepth;
        const auto result = WavExporter::exportFiles (parameters, sweep, inverse);

        if (result.ok())
        {
            EXPECT_EQ (readWithJuce (result.sweepFile).lengthInSamples, sweep.getNumSamples());
            EXPECT_EQ (readWithJuce (result.inverseFile).lengthInSamples, inverse.getNumSamples());
            EXPECT_EQ (probeWav (result.inverseFile)["riffSizeMatches"], juce::var (true));
        }
        else
        {
            ++failures;
            EXPECT_TRUE (result.failure->message.startsWith ("Failed to write sweep WAV: ") || result.failure->message.startsWith ("Failed to write inverse WAV: "))
                << result.failure->message;
            EXPECT_TRUE (result.failure->message.endsWith (" (No space left on device)")) << result.failure->message;
            EXPECT_EQ (result.sweepFile, juce::File());
            EXPECT_EQ (result.inverseFile, juce::File());
            // Not even the folder the export created.
            EXPECT_EQ (filesBelow (diskFolder, juce::File::findFilesAndDirectories), juce::StringArray { "Tarnwell_sweep.wav" });
        }

        EXPECT_EQ (userFile.loadFileAsString(), userText);
    }

    // The range covers both outcomes.
    EXPECT_GT (failures, 3);
    EXPECT_LT (failures, 29);
}

// Too few inodes for the claims and the files: the same, whichever runs out.
TEST (ExportFailures, RunningOutOfInodesLeavesNothingOfTheExport)
{
    auto successes = 0;

    for (int inodes = 2; inodes <= 8; ++inodes)
    {
        SCOPED_TRACE (std::to_string (inodes) + " inodes");
        TempFolder temp;
        const auto diskFolder = temp / "disk";
        const SmallDisk disk (diskFolder, "1m,nr_inodes=" + juce::String (inodes));

        if (! disk.isMounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.whyNot() << ")";

        const auto userFile = diskFolder.getChildFile ("keep.txt");
        ASSERT_TRUE (userFile.replaceWithText ("the user's"));

        const auto result = WavExporter::exportFiles (parametersFor (diskFolder), makeRamp (1000), makeRamp (500));

        if (result.ok())
        {
            ++successes;
            EXPECT_EQ (readWithJuce (result.sweepFile).lengthInSamples, 1000);
            EXPECT_EQ (readWithJuce (result.inverseFile).lengthInSamples, 500);
        }
        else
        {
            EXPECT_TRUE (result.failure->message.startsWith ("Failed to write ")) << result.failure->message;
            EXPECT_TRUE (result.failure->message.endsWith (" (No space left on device)")) << result.failure->message;
            EXPECT_EQ (filesBelow (diskFolder, juce::File::findFilesAndDirectories), juce::StringArray { "keep.txt" });
        }

        EXPECT_EQ (userFile.loadFileAsString(), "the user's");
    }

    EXPECT_GT (successes, 0);
    EXPECT_LT (successes, 7);
}

INSTANTIATE_TEST_SUITE_P (SmallTmpfs,
                          FullDisk,
                          ::testing::Values (DiskFormat { "Float32", SweepParameters::BitDepth::Float32 },
                                             DiskFormat { "Pcm16", SweepParameters::BitDepth::Pcm16 }),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.label); });
