#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

//==============================================================================
/** Threads kept for the life of one object, for loops short enough that
    starting a thread for each would cost more than the loop: they wait
    between loops and are joined when the pool goes. The calling thread works
    too.
*/
class WorkerPool
{
public:
    /** numThreads in all, the caller included: numThreads - 1 threads of its
        own, as many as can be had.
    */
    explicit WorkerPool (int numThreads);
    ~WorkerPool();

    /** Calls work (i) once for every i in [0, numJobs), on the pool's threads
        and this one, and returns when every call has. Runs nothing and
        returns false while another thread's loop has the pool. work must not
        throw.
    */
    bool tryRun (int numJobs, const std::function<void (int)>& work);

    int getNumThreads() const noexcept { return (int) threads.size() + 1; }

private:
    void serve();
    void takeJobs();

    std::mutex caller;
    std::mutex state;
    std::condition_variable wake, finished;
    const std::function<void (int)>* job = nullptr;
    int numJobs = 0;
    std::atomic<int> nextJob { 0 };
    int stillWorking = 0;
    juce::uint64 round = 0;
    bool quitting = false;
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE (WorkerPool)
};
