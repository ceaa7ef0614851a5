/*
 * Times SweepGenerator::generate against a bare minimum of the same work, for the default and the
 * largest panel settings, on all cores and on one thread. Separate benchmarks give each side's
 * time per sample, while pairedRatio runs both sides within one iteration. Each leaves its figure
 * in a state counter; RatioReporter collects the counters by benchmark name and prints them as one
 * table at the end. The names registered in main() must therefore match those the reporter looks
 * up.
 */
#include "bench/LargestPanelSettings.h"
#include "engine/ParallelRanges.h"
#include "engine/SweepGenerator.h"
#include "engine/SweepLaw.h"
#include "engine/SweepTiming.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
int totalSamples (const SweepParameters& p) { return SweepTiming (p).totalSamples(); }

void countPerSample (benchmark::State& state, const SweepParameters& p)
{
    // The rate flag multiplies by the iterations and divides by the time; kInvert turns that into
    // seconds per sample. Ten iterations of 1,000,000 samples in 1 s give 1e-7, which Finalize()
    // prints as 100 ns.
    state.counters["per_sample"] = benchmark::Counter ((double) totalSamples (p),
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** 0 threads: as many as the process has cores, as the window and the CLI use it. */
void generateOnce (const SweepParameters& p, int numThreads)
{
    auto result = numThreads > 0 ? SweepGenerator::generate (p, numThreads) : SweepGenerator::generate (p);
    benchmark::DoNotOptimize (result.sweep.getReadPointer (0));
    benchmark::DoNotOptimize (result.inverse.getReadPointer (0));
    benchmark::ClobberMemory();
}

/** The work no implementation can avoid: both output blocks, and per sweep
    sample one exp, one sin and a store; per active sample one more exp and a
    store. Every division is folded into a multiplier, so this is a floor, not
    a rival: its samples differ from the generator's in the last bits.
*/
void inherentWorkOnce (const SweepParameters& p)
{
    const SweepTiming timing (p);
    const auto numPre = timing.preSilenceSamples;
    const auto numSweep = timing.sweepSamples;
    // The phase is k * (exp (t / l) - 1). From 20 Hz to 20 kHz in 10 s, lambda is ln 1000 = 6.908
    // and l is 1.448 s; at 48 kHz timeStep is then about 1.44e-5 per sample.
    const auto lambda = std::log (p.endFrequency / p.startFrequency);
    const auto l = p.sweepSeconds / lambda;
    const auto k = (p.startFrequency * SweepLaw::twoPi) * l;
    const auto timeStep = 1.0 / (p.sampleRate * l);
    const auto decayStep = lambda / (double) numSweep;

    // new float[] leaves the memory uninitialised, so the silences cost only their allocation;
    // std::make_unique<float[]> would zero both blocks and raise the floor.
    std::unique_ptr<float[]> sweep (new float[(size_t) totalSamples (p)]);
    std::unique_ptr<float[]> inverse (new float[(size_t) numSweep]);
    auto* s = sweep.get() + numPre;

    for (int i = 0; i < numSweep; ++i)
        s[i] = (float) std::sin ((std::exp ((double) i * timeStep) - 1.0) * k);

    // Needs the finished sweep, which it reads backwards: i = 0 takes the last sweep sample at
    // gain 1, and the gain falls to nearly startFrequency / endFrequency at the end.
    for (int i = 0; i < numSweep; ++i)
        inverse[(size_t) i] = (float) std::exp (-(double) i * decayStep) * s[numSweep - 1 - i];

    benchmark::DoNotOptimize (sweep.get());
    benchmark::DoNotOptimize (inverse.get());
    benchmark::ClobberMemory();
}

void generate (benchmark::State& state, const SweepParameters& p, int numThreads)
{
    while (state.KeepRunning())
        generateOnce (p, numThreads);

    countPerSample (state, p);
}

void inherentWork (benchmark::State& state, const SweepParameters& p)
{
    while (state.KeepRunning())
        inherentWorkOnce (p);

    countPerSample (state, p);
}

/** Generate and the floor in alternation, each pair timed back to back, so that
    a busy machine slows both sides of each ratio alike; reports the median ratio.
*/
void pairedRatio (benchmark::State& state, const SweepParameters& p, int numThreads)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;

    while (state.KeepRunning())
    {
        // Alternate which runs first, so that neither always finds the caches warm.
        const auto generateFirst = ratios.size() % 2 == 0;
        Clock::duration generateTime {}, floorTime {};

        for (int pass = 0; pass < 2; ++pass)
        {
            const auto start = Clock::now();
            // With no ratios yet, generateFirst is true and pass 0 runs generate; in the next
            // iteration pass 0 runs the floor.
            const auto isGenerate = (pass == 0) == generateFirst;

            if (isGenerate)
                generateOnce (p, numThreads);
            else
                inherentWorkOnce (p);

            (isGenerate ? generateTime : floorTime) = Clock::now() - start;
        }

        ratios.push_back (std::chrono::duration<double> (generateTime) / std::chrono::duration<double> (floorTime));
    }

    // The median keeps a few disturbed pairs from shifting the result. For an even count it is the
    // upper middle value: index 30 of 60.
    std::sort (ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

//==============================================================================
/** The usual console output, then generate's time per sample next to the
    floor's (medians of the repetitions) and the paired ratio.
*/
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            // Of the aggregates only the median is kept. The others share the same function_name
            // and would overwrite it in figures. Plain runs pass, since the ratio benchmarks have
            // no repetitions.
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
                continue;

            // function_name lacks the suffixes of the printed name, such as the repetition count,
            // so it equals the name given in main().
            for (const auto& [name, counter] : run.counters)
                figures[run.run_name.function_name][name] = counter.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n%d cores\n%-10s %14s %14s %14s %14s %14s\n",
                     ParallelRanges::availableCores(),
                     "settings",
                     "floor ns/smp",
                     "all cores",
                     "paired ratio",
                     "one thread",
                     "paired ratio");

        for (const std::string settings : { "Default", "Largest" })
        {
            const auto f = figure ("Floor/" + settings, "per_sample") * 1.0e9;
            const auto all = figure ("Generate/" + settings, "per_sample") * 1.0e9;
            const auto one = figure ("GenerateOneThread/" + settings, "per_sample") * 1.0e9;
            std::printf ("%-10s %14.2f %14.2f %14.3f %14.2f %14.3f\n",
                         settings.c_str(),
                         f,
                         all,
                         figure ("Ratio/" + settings, "ratio"),
                         one,
                         figure ("RatioOneThread/" + settings, "ratio"));
        }
    }

private:
    double figure (const std::string& benchmarkName, const std::string& counter) const
    {
        // A benchmark that was filtered out or failed has no entry and shows as 0 in the table.
        const auto b = figures.find (benchmarkName);

        if (b == figures.end())
            return 0.0;

        const auto c = b->second.find (counter);
        return c == b->second.end() ? 0.0 : c->second;
    }

    // Benchmark name, then counter name, to value.
    std::map<std::string, std::map<std::string, double>> figures;
};
}

int main (int argc, char** argv)
{
    const SweepParameters defaults;
    const auto largest = largestPanelSettings();

    // The last argument is numThreads, where 0 means all cores. Real time is used because the main
    // thread's CPU time would miss work done on other threads.
    for (auto* b : { benchmark::RegisterBenchmark ("Generate/Default", generate, defaults, 0),
                     benchmark::RegisterBenchmark ("GenerateOneThread/Default", generate, defaults, 1),
                     benchmark::RegisterBenchmark ("Floor/Default", inherentWork, defaults),
                     benchmark::RegisterBenchmark ("Generate/Largest", generate, largest, 0),
                     benchmark::RegisterBenchmark ("GenerateOneThread/Largest", generate, largest, 1),
                     benchmark::RegisterBenchmark ("Floor/Largest", inherentWork, largest) })
        b->Unit (benchmark::kMillisecond)->UseRealTime()->Repetitions (10)->ReportAggregatesOnly (true);

    // Fixed iterations without repetitions: each iteration yields one ratio, and pairedRatio takes
    // the median itself.
    benchmark::RegisterBenchmark ("Ratio/Default", pairedRatio, defaults, 0)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (60);
    benchmark::RegisterBenchmark ("Ratio/Largest", pairedRatio, largest, 0)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (12);
    benchmark::RegisterBenchmark ("RatioOneThread/Default", pairedRatio, defaults, 1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (60);
    benchmark::RegisterBenchmark ("RatioOneThread/Largest", pairedRatio, largest, 1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (12);

    // Removes the flags the library knows from argv, so that whatever is left can be rejected as
    // unrecognised.
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
