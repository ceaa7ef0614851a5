#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

//==============================================================================
/** The owner of a window's background jobs (generation, export,
    deconvolution, the freeing of large buffers): each runs on a thread of its
    own, which the runner joins, so that no job outlives its window.

    A job is never stopped from outside: cancelRunning() raises the flag of
    every running job, and the jobs that look at it (through
    cancellationOfThisJob()) give up at their next check. Jobs hold their own
    copies and hand their outcome back through the message queue.

    launch, cancelRunning and waitForAll are for the message thread;
    cancellationOfThisJob for the jobs' own threads.
*/
class JobRunner
{
public:
    JobRunner() = default;

    /** cancelAndJoin(), unless that was done already. */
    ~JobRunner();

    /** Long enough for the largest sweep's generation or export to end. */
    static constexpr int closingWaitMilliseconds = 10000;

    /** Starts the job on a new thread; false when no thread could be started. */
    bool launch (std::function<void()> job);

    /** Raises the cancellation flag of every job running now; jobs launched
        later start with their own, lowered flag.
    */
    void cancelRunning();

    /** Waits until no job runs, at most this long; true when none does. */
    bool waitForAll (int timeoutMilliseconds);

    /** Cancels the running jobs and waits for them, at most
        closingWaitMilliseconds; a job still running then is let go (it owns
        all it touches). For closing: the runner launches nothing afterwards.
    */
    void cancelAndJoin();

    /** How many jobs run now. */
    int numRunning() const;

    /** For a job to hand on (for instance to the deconvolver): true once its
        runner has cancelled it. Called on a job's thread, it reads that job's
        flag; anywhere else it gives a check that is never true.
    */
    static std::function<bool()> cancellationOfThisJob();

private:
    struct Running
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    /** Joins the threads whose jobs have returned. Message thread. */
    void joinFinished();

    /** What the threads report to; shared, so that a thread let go at
        closing never reaches into a destroyed runner.
    */
    struct Count
    {
        std::mutex lock;
        std::condition_variable anyEnded;
        int numActive = 0;
    };

    std::vector<Running> running;
    std::shared_ptr<Count> count = std::make_shared<Count>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobRunner)
};
