#include "ExportTestSupport.h"

#include <map>

using namespace exporttest;

namespace
{
std::map<juce::String, int> countsIn (const juce::File& countFile)
{
    std::map<juce::String, int> counts;
    auto tokens = juce::StringArray::fromTokens (countFile.loadFileAsString(), " \n", "");
    tokens.removeEmptyStrings();

    for (int i = 0; i + 1 < tokens.size(); i += 2)
        counts[tokens[i]] = tokens[i + 1].getIntValue();

    return counts;
}
} // namespace

// Every write, sync and close of the export's files fails once in turn, the
// last header rewrite and the folder's sync included: each is a reported
// failure, and the folder holds only what the user had there.
TEST (ExportFaults, EveryFailedWriteSyncOrCloseIsReportedAndLeavesNothing)
{
    TempFolder temp;
    const auto countFile = temp / "counts";

    for (const auto bitDepth : { 0, 2 })
    {
        const auto clean = temp / ("clean" + juce::String (bitDepth));
        ASSERT_TRUE (clean.createDirectory());
        const auto reference = runExport (clean, {}, countFile, bitDepth);
        ASSERT_EQ (reference.exitCode, 0) << reference.output;
        const auto counts = countsIn (countFile);

        // Header, data blocks, the rewritten header: several writes per file.
        ASSERT_GE (counts.at ("pwrite"), 6);
        ASSERT_GE (counts.at ("fsync"), 3);
        // The two files' own descriptors: no name is claimed by a file of its own.
        ASSERT_GE (counts.at ("close"), 2);

        for (const auto& [op, count] : counts)
        {
            for (int n = 1; n <= count; ++n)
            {
                const auto fault = op + ":" + juce::String (n);
                SCOPED_TRACE ((fault + " at bit depth " + juce::String (bitDepth)).toStdString());
                const auto folder = temp / ("faulty-" + op + juce::String (n) + "-" + juce::String (bitDepth));
                ASSERT_TRUE (folder.createDirectory());
                ASSERT_TRUE (folder.getChildFile ("keep.txt").replaceWithText ("the user's"));

                const auto run = runExport (folder, fault, countFile, bitDepth);

                EXPECT_EQ (run.exitCode, 1) << run.output;
                EXPECT_TRUE (run.output.startsWith ("Failed to write sweep WAV: " + folder.getFullPathName())
                             || run.output.startsWith ("Failed to write inverse WAV: " + folder.getFullPathName()))
                    << run.output;
                EXPECT_TRUE (run.output.endsWith ("(Input/output error)")) << run.output;
                EXPECT_EQ (filesBelow (folder, juce::File::findFilesAndDirectories), juce::StringArray { "keep.txt" });
                EXPECT_EQ (folder.getChildFile ("keep.txt").loadFileAsString(), "the user's");
            }
        }
    }
}

// Where the file system has no unnamed files, randomly named ones stand in,
// and are gone once the files have their names.
TEST (ExportFaults, WithoutUnnamedFilesTheExportStillLandsWhole)
{
    TempFolder temp;
    const auto run = runExport (temp.get(), "notmpfile", temp / "counts", 2);

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (filesBelow (temp.get()), (juce::StringArray { "Tarnwell_inverse.wav", "Tarnwell_sweep.wav", "counts" }));
    EXPECT_EQ (readWithJuce (temp / "Tarnwell_sweep.wav").lengthInSamples, 150000);
    EXPECT_EQ (readWithJuce (temp / "Tarnwell_inverse.wav").lengthInSamples, 90000);
}
