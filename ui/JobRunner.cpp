#include "ui/JobRunner.h"

#include <chrono>
#include <system_error>

namespace
{
/** The flag of the job that runs on this thread, if a runner started it. */
thread_local std::shared_ptr<std::atomic<bool>> thisJobCancelled;
} // namespace

JobRunner::~JobRunner() { cancelAndJoin(); }

void JobRunner::cancelAndJoin()
{
    if (running.empty())
        return;

    cancelRunning();

    if (waitForAll (closingWaitMilliseconds))
        return;

    // A job that will not end is let go rather than blocking the program's
    // exit for ever.
    for (auto& job : running)
        if (job.thread.joinable())
            job.thread.detach();

    running.clear();
}

bool JobRunner::launch (std::function<void()> job)
{
    joinFinished();

    auto cancelled = std::make_shared<std::atomic<bool>> (false);
    auto finished = std::make_shared<std::atomic<bool>> (false);

    {
        const std::scoped_lock held (count->lock);
        ++count->numActive;
    }

    try
    {
        std::thread thread ([shared = count, job = std::move (job), cancelled, finished]() mutable
                            {
                                thisJobCancelled = cancelled;
                                job();
                                // The job's captures go before the runner hears it has ended.
                                job = nullptr;
                                thisJobCancelled = nullptr;
                                finished->store (true);

                                const std::scoped_lock held (shared->lock);
                                --shared->numActive;
                                shared->anyEnded.notify_all(); });

        running.push_back ({ std::move (thread), std::move (cancelled), std::move (finished) });
        return true;
    }
    catch (const std::system_error&)
    {
        const std::scoped_lock held (count->lock);
        --count->numActive;
        return false;
    }
}

void JobRunner::cancelRunning()
{
    for (auto& job : running)
        job.cancelled->store (true);
}

bool JobRunner::waitForAll (int timeoutMilliseconds)
{
    {
        std::unique_lock held (count->lock);

        if (! count->anyEnded.wait_for (held, std::chrono::milliseconds (timeoutMilliseconds), [this]
                                        { return count->numActive == 0; }))
            return false;
    }

    joinFinished();
    return true;
}

int JobRunner::numRunning() const
{
    const std::scoped_lock held (count->lock);
    return count->numActive;
}

std::function<bool()> JobRunner::cancellationOfThisJob()
{
    if (thisJobCancelled == nullptr)
        return []
        { return false; };

    return [flag = thisJobCancelled]
    { return flag->load(); };
}

void JobRunner::joinFinished()
{
    for (auto it = running.begin(); it != running.end();)
    {
        if (it->finished->load())
        {
            // It has returned from its job; only the thread's last steps remain.
            it->thread.join();
            it = running.erase (it);
        }
        else
        {
            ++it;
        }
    }
}
