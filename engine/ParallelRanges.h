#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class WorkerPool;

//==============================================================================
/** Runs a loop over [0, n) as contiguous ranges on threads that exist only for
    the call: every thread is joined before run() returns, so nothing is left
    running (or on the threads of a pool this thread has lent it, see
    UsePool). The calling thread works too; each thread takes the next range
    that is left until none is.

    For loops whose iterations are independent; which thread computes a range
    must not change what it computes.
*/
class ParallelRanges
{
public:
    /** At most maxThreads ranges at once, the calling thread included; 1 or
        less runs everything on the calling thread.
    */
    explicit ParallelRanges (int maxThreads) noexcept;

    /** The cores this process may run on (its affinity, where the system says). */
    static int availableCores();

    /** Calls work (begin, end) over ranges of about rangeLength items that
        cover [0, n) once (so a loop no longer than that is one call on the
        calling thread, and one thread makes it one call). A thread that
        cannot be started leaves its ranges to the others. work must not
        throw.
    */
    void run (juce::int64 n, juce::int64 rangeLength, const std::function<void (juce::int64, juce::int64)>& work) const;

    /** The same, telling work also which range it has: 0 to numRangesFor() − 1,
        in the order of the ranges.
    */
    void run (juce::int64 n, juce::int64 rangeLength, const std::function<void (int, juce::int64, juce::int64)>& work) const;

    /** The number of ranges run() makes of a loop of n items. */
    int numRangesFor (juce::int64 n, juce::int64 rangeLength) const noexcept;

    /** While one lives, the loops this thread runs through a ParallelRanges of
        at least the pool's threads run on the pool's threads rather than on
        threads started for each: for a call made of many short loops, where
        starting fifteen threads a loop costs as much as the loop. A loop run
        from inside one of them starts its own, as does one while the pool is
        busy with another thread's.
    */
    class UsePool
    {
    public:
        explicit UsePool (WorkerPool& pool) noexcept;
        ~UsePool();

        /** The pool this thread lent its loops, or null. */
        static WorkerPool* current() noexcept;

    private:
        WorkerPool* previous;

        JUCE_DECLARE_NON_COPYABLE (UsePool)
    };

private:
    int maxThreads;
};
