/*
 * Shares a loop between kept threads and the caller: tryRun publishes the job under state and
 * raises round, the threads wake, and everyone draws indices from nextJob until they run out. The
 * caller mutex is held for the whole loop, state only around the shared fields and never while
 * work runs.
 */
#include "engine/WorkerPool.h"

WorkerPool::WorkerPool (int numThreads)
{
    for (int t = 1; t < numThreads; ++t)
    {
        try
        {
            threads.emplace_back ([this]
                                  { serve(); });
        }
        catch (...) // no thread (std::system_error) or no room to keep one
        {
            break; // the ones there are share the loops
        }
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard<std::mutex> hold (state);
        quitting = true;
    }

    wake.notify_all();

    for (auto& thread : threads)
        thread.join();
}

bool WorkerPool::tryRun (int count, const std::function<void (int)>& work)
{
    const std::unique_lock<std::mutex> only (caller, std::try_to_lock);

    if (! only.owns_lock())
        return false;

    if (threads.empty() || count <= 1)
    {
        for (int i = 0; i < count; ++i)
            work (i);

        return true;
    }

    {
        const std::lock_guard<std::mutex> hold (state);
        job = &work;
        numJobs = count;
        nextJob = 0;
        // Counts threads, not jobs: even one that wakes to find no index left must report back, or
        // it could still be reading job when the next loop replaces it.
        stillWorking = (int) threads.size();
        ++round;
    }

    wake.notify_all();
    takeJobs();

    // Every thread is done with this loop before the next may start.
    std::unique_lock<std::mutex> hold (state);
    finished.wait (hold, [this]
                   { return stillWorking == 0; });
    job = nullptr;
    return true;
}

void WorkerPool::takeJobs()
{
    // The atomic increment hands out each index once. Everyone's last draw overshoots: 3 jobs
    // shared by 2 threads and the caller leave nextJob at 6.
    for (auto i = nextJob++; i < numJobs; i = nextJob++)
        (*job) (i);
}

void WorkerPool::serve()
{
    juce::uint64 seen = 0;

    for (;;)
    {
        {
            std::unique_lock<std::mutex> hold (state);
            wake.wait (hold, [this, seen]
                       { return quitting || round != seen; });

            if (quitting)
                return;

            // Remembering the round stops a thread from serving one loop twice, and lets it notice
            // a loop published before it began to wait.
            seen = round;
        }

        takeJobs();

        const std::lock_guard<std::mutex> hold (state);

        if (--stillWorking == 0)
            finished.notify_one();
    }
}
