#include "engine/ParallelRanges.h"

#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
    #include <sched.h>
#endif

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

int ParallelRanges::numRangesFor (juce::int64 n, juce::int64 minLength) const noexcept
{
    if (n <= 0)
        return 0;

    const auto byLength = n / juce::jmax ((juce::int64) 1, minLength);
    return (int) juce::jlimit ((juce::int64) 1, (juce::int64) maxThreads, byLength);
}

void ParallelRanges::run (juce::int64 n, juce::int64 minLength, const std::function<void (juce::int64, juce::int64)>& work) const
{
    run (n, minLength, std::function<void (int, juce::int64, juce::int64)> ([&work] (int, juce::int64 begin, juce::int64 end)
                                                                            { work (begin, end); }));
}

void ParallelRanges::run (juce::int64 n, juce::int64 minLength, const std::function<void (int, juce::int64, juce::int64)>& work) const
{
    const auto numRanges = numRangesFor (n, minLength);

    if (numRanges == 0)
        return;

    const auto beginOf = [n, numRanges] (int range)
    { return n * range / numRanges; };
    std::vector<std::thread> threads;
    std::vector<int> leftOver;

    for (int range = 1; range < numRanges; ++range)
    {
        try
        {
            threads.emplace_back (work, range, beginOf (range), beginOf (range + 1));
        }
        catch (const std::system_error&)
        {
            leftOver.push_back (range);
        }
    }

    work (0, 0, beginOf (1));

    for (auto range : leftOver)
        work (range, beginOf (range), beginOf (range + 1));

    for (auto& thread : threads)
        thread.join();
}
