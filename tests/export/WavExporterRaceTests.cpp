#include "ExportTestSupport.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace exporttest;

// Exports of one name into one folder at the same time, as overlapping export
// jobs do. Every export's data is its own, so a file that two exports settled
// on shows up as a file holding the other export's samples (or a mix).
TEST (ExportRace, ConcurrentExportsNeverShareAFile)
{
    constexpr int numThreads = 8;
    constexpr int exportsPerThread = 4;
    constexpr int numExports = numThreads * exportsPerThread;

    TempFolder temp;
    auto parameters = parametersFor (temp.get());
    parameters.bitDepth = SweepParameters::BitDepth::Float32;

    std::vector<juce::AudioBuffer<float>> sweeps, inverses;

    for (int i = 0; i < numExports; ++i)
    {
        sweeps.push_back (makeRamp (4000 + 37 * i, 0.001f * (float) i));
        inverses.push_back (makeRamp (3000 + 53 * i, -0.001f * (float) i));
    }

    std::vector<WavExporter::Result> results ((size_t) numExports);
    std::atomic<int> waiting { numThreads };
    std::vector<std::thread> threads;
    threads.reserve ((size_t) numThreads);

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
                              {
                                  // Start together, so that the name choices overlap.
                                  --waiting;
                                  while (waiting.load() > 0)
                                      std::this_thread::yield();

                                  for (int k = 0; k < exportsPerThread; ++k)
                                  {
                                      const auto i = (size_t) t * exportsPerThread + (size_t) k;
                                      results[i] = WavExporter::exportFiles (parameters, sweeps[i], inverses[i]);
                                  } });
    }

    for (auto& thread : threads)
        thread.join();

    std::set<juce::String> paths;

    for (size_t i = 0; i < results.size(); ++i)
    {
        SCOPED_TRACE ("export " + std::to_string (i));
        const auto& result = results[i];
        ASSERT_TRUE (result.ok()) << result.failure->message;
        paths.insert (result.sweepFile.getFullPathName());
        paths.insert (result.inverseFile.getFullPathName());
        // A pair shares its number.
        EXPECT_EQ (result.inverseFile.getFileName(), result.sweepFile.getFileName().replace ("_sweep", "_inverse"));
        EXPECT_TRUE (holdsExactly (result.sweepFile, sweeps[i]));
        EXPECT_TRUE (holdsExactly (result.inverseFile, inverses[i]));
    }

    EXPECT_EQ (paths.size(), (size_t) (2 * numExports));

    // Nothing else in the folder: no stray claimed names, no file without its export.
    std::set<juce::String> onDisk;

    for (const auto& name : filesBelow (temp.get()))
        onDisk.insert ((temp / name).getFullPathName());

    EXPECT_EQ (onDisk, paths);
}

//==============================================================================
namespace
{
struct SwapCase
{
    const char* label;
    const char* outputName;
    const char* watchedIn; // the folder watched, relative to the output folder
    const char* swapped; // the name swapped for a link
    const char* mode; // "file" or "folder"
    bool withoutUnnamedFiles = false; // exports in a process of its own, as on a file system without O_TMPFILE
};

void PrintTo (const SwapCase& c, std::ostream* os) { *os << c.label; }

class LinkSwappedIn : public ::testing::TestWithParam<SwapCase>
{
};
} // namespace

// Another program swaps a link in the moment the export creates a name: under
// the claimed file name (to a file of the user's outside the folder), or for a
// subfolder of the output name (to a folder outside). Whatever the timing,
// nothing outside the output folder changes, and a success is two real files
// inside it holding the data.
TEST_P (LinkSwappedIn, NothingOutsideTheFolderEverChanges)
{
    const auto& c = GetParam();
    constexpr int rounds = 30;
    // The export tool's signals, when it runs the export.
    const auto sweep = c.withoutUnnamedFiles ? makeRamp (150000) : makeRamp (70000);
    const auto inverse = c.withoutUnnamedFiles ? makeRamp (90000, 0.125f) : makeRamp (50000, 0.25f);
    auto successes = 0;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        TempFolder sandbox;
        const auto out = sandbox / "out";
        const auto elsewhere = sandbox / "elsewhere";
        const auto victim = sandbox / "victim.wav";
        ASSERT_TRUE (out.createDirectory());
        ASSERT_TRUE (elsewhere.createDirectory());
        ASSERT_TRUE (victim.replaceWithText ("the user's own file"));

        const auto target = juce::String (c.mode) == "file" ? victim : elsewhere;
        juce::ChildProcess swapper;
        ASSERT_TRUE (swapper.start (juce::StringArray { TARNWELL_LINK_SWAPPER, out.getChildFile (c.watchedIn).getFullPathName(), c.swapped, c.mode, target.getFullPathName(), juce::String ((round % 10) * 400) }));
        char ready[6] {};
        ASSERT_EQ (swapper.readProcessOutput (ready, 6), 6);

        auto parameters = parametersFor (out, c.outputName);
        parameters.bitDepth = SweepParameters::BitDepth::Float32;
        WavExporter::Result result;

        if (c.withoutUnnamedFiles)
        {
            const auto run = runExport (out, "notmpfile", sandbox / "counts", 2);
            const auto lines = juce::StringArray::fromLines (run.output);
            if (run.exitCode != 0)
                result.failure = Failure::io (run.output);

            result.sweepFile = result.ok() ? juce::File (lines[0]) : juce::File();
            result.inverseFile = result.ok() ? juce::File (lines[1]) : juce::File();
        }
        else
        {
            result = WavExporter::exportFiles (parameters, sweep, inverse);
        }

        swapper.waitForProcessToFinish (10000);

        EXPECT_EQ (victim.loadFileAsString(), "the user's own file");
        EXPECT_FALSE (victim.isSymbolicLink());
        EXPECT_EQ (filesBelow (elsewhere, juce::File::findFilesAndDirectories), juce::StringArray());

        if (result.ok())
        {
            ++successes;

            // The swap came after the export had ended: the files were in place
            // then, and only a file link swapped over them since stands there now.
            for (const auto& file : { result.sweepFile, result.inverseFile })
            {
                const auto moved = juce::File (file.getFullPathName().replace ("/sub/", "/sub-moved/"));

                const auto& expected = file == result.sweepFile ? sweep : inverse;

                if (juce::String (c.mode) == "folder")
                {
                    EXPECT_TRUE (holdsExactly (moved, expected));
                }
                else if (! file.isSymbolicLink())
                {
                    EXPECT_TRUE (holdsExactly (file, expected));
                }
            }
        }
        else
        {
            EXPECT_TRUE (result.failure->message.startsWith ("Failed to write ") || result.failure->message.startsWith ("Output name leads outside"))
                << result.failure->message;
        }
    }

    RecordProperty ("successes", successes);
}

INSTANTIATE_TEST_SUITE_P (
    Swaps,
    LinkSwappedIn,
    ::testing::Values (SwapCase { "ClaimedSweepName", "Tarnwell", ".", "Tarnwell_sweep.wav", "file" },
                       SwapCase { "ClaimedInverseName", "Tarnwell", ".", "Tarnwell_inverse.wav", "file" },
                       SwapCase { "NamedTemporaryFile", "Tarnwell", ".", ".tarnwell-*", "file", true },
                       SwapCase { "Subfolder", "sub/x", ".", "sub", "folder" }),
    [] (const auto& paramInfo)
    { return std::string (paramInfo.param.label); });
