#include "engine/ParallelRanges.h"

#include "engine/WorkerPool.h"

#include <atomic>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
    #include <sched.h>
#endif

namespace
{
/** The pool this thread's loops may use, if it lent one. */
thread_local WorkerPool* lentPool = nullptr;
}

ParallelRanges::UsePool::UsePool (WorkerPool& pool) noexcept
    : previous (std::exchange (lentPool, &pool))
{
}

ParallelRanges::UsePool::~UsePool() { lentPool = previous; }

WorkerPool* ParallelRanges::UsePool::current() noexcept { return lentPool; }

ParallelRanges::ParallelRanges (int maxThreadsToUse) noexcept
    : maxThreads (juce::jmax (1, maxThreadsToUse))
{
}

int ParallelRanges::availableCores()
{
#if defined(__linux__)
    // Under taskset or a container's CPU set the process sees fewer cores
    // than the machine has.
    cpu_set_t set;
    CPU_ZERO (&set);

    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return juce::jmax (1, CPU_COUNT (&set));
#endif

    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

int ParallelRanges::numRangesFor (juce::int64 n, juce::int64 rangeLength) const noexcept
{
    if (n <= 0)
        return 0;

    if (maxThreads == 1)
        return 1;

    const auto length = juce::jmax ((juce::int64) 1, rangeLength);
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), (n + length - 1) / length);
}

void ParallelRanges::run (juce::int64 n, juce::int64 rangeLength, const std::function<void (juce::int64, juce::int64)>& work) const
{
    run (n, rangeLength, std::function<void (int, juce::int64, juce::int64)> ([&work] (int, juce::int64 begin, juce::int64 end)
                                                                              { work (begin, end); }));
}

void ParallelRanges::run (juce::int64 n, juce::int64 rangeLength, const std::function<void (int, juce::int64, juce::int64)>& work) const
{
    const auto numRanges = numRangesFor (n, rangeLength);

    if (numRanges == 0)
        return;

    if (numRanges == 1)
    {
        work (0, 0, n);
        return;
    }

    const auto rangeOf = [&work, n, numRanges] (int range)
    { work (range, n * range / numRanges, n * (range + 1) / numRanges); };

    if (auto* pool = lentPool; pool != nullptr && maxThreads >= pool->getNumThreads())
    {
        // Its jobs are ranges taken in turn, as below; one of them that runs
        // a loop of its own does not find the pool it is running on.
        lentPool = nullptr;
        const auto ran = pool->tryRun (numRanges, rangeOf);
        lentPool = pool;

        if (ran)
            return;
    }

    // Each thread takes the next range until none is left, so a thread that
    // the system holds back delays the call by one range, not by its share.
    std::atomic<int> nextRange { 0 };

    const auto takeRanges = [&nextRange, &rangeOf, numRanges]
    {
        for (auto range = nextRange++; range < numRanges; range = nextRange++)
            rangeOf (range);
    };

    std::vector<std::thread> threads;
    const auto numThreads = juce::jmin (maxThreads, numRanges);

    for (int t = 1; t < numThreads; ++t)
    {
        try
        {
            threads.emplace_back (takeRanges);
        }
        catch (...) // no thread (std::system_error) or no room to keep one
        {
            break; // the threads there are, or the calling thread alone, take every range
        }
    }

    takeRanges();

    for (auto& thread : threads)
        thread.join();
}
