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
        ASSERT_TRUE (result.success) << result.errorMessage;
        paths.insert (result.sweepFile.getFullPathName());
        paths.insert (result.inverseFile.getFullPathName());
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
