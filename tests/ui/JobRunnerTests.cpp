// The window's background jobs: each on a thread of its own that the runner
// joins; cancelled by a flag the job looks at.

#include "engine/Deconvolver.h"
#include "engine/SweepGenerator.h"
#include "ui/JobRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
/** A gate a job waits at until the test opens it. */
struct Gate
{
    juce::WaitableEvent opened { true };
    std::atomic<bool> reached { false };
};
} // namespace

TEST (JobRunner, WaitsForItsJobsWithinTheGivenTime)
{
    JobRunner runner;
    auto gate = std::make_shared<Gate>();
    auto ran = std::make_shared<std::atomic<int>> (0);

    ASSERT_TRUE (runner.launch ([gate, ran]
                                {
                                    gate->reached = true;
                                    gate->opened.wait();
                                    ran->fetch_add (1); }));
    ASSERT_TRUE (runner.launch ([ran]
                                { ran->fetch_add (1); }));

    // Held at the gate: the wait gives up after its time, and says so.
    EXPECT_FALSE (runner.waitForAll (50));
    EXPECT_GE (runner.numRunning(), 1);

    gate->opened.signal();
    EXPECT_TRUE (runner.waitForAll (10000));
    EXPECT_EQ (runner.numRunning(), 0);
    EXPECT_EQ (ran->load(), 2);
}

TEST (JobRunner, CancellingRaisesTheFlagOfRunningJobsOnly)
{
    JobRunner runner;
    auto gate = std::make_shared<Gate>();
    auto sawCancelled = std::make_shared<std::atomic<int>> (-1);

    ASSERT_TRUE (runner.launch ([gate, sawCancelled]
                                {
                                    const auto cancelled = JobRunner::cancellationOfThisJob();
                                    const auto before = cancelled();
                                    gate->reached = true;
                                    gate->opened.wait();
                                    sawCancelled->store (before ? 2 : (cancelled() ? 1 : 0)); }));

    while (! gate->reached)
        juce::Thread::sleep (1);

    runner.cancelRunning();
    gate->opened.signal();
    ASSERT_TRUE (runner.waitForAll (10000));
    // Lowered when it started, raised once cancelled.
    EXPECT_EQ (sawCancelled->load(), 1);

    // A job launched afterwards starts with its own, lowered flag.
    auto later = std::make_shared<std::atomic<int>> (-1);
    ASSERT_TRUE (runner.launch ([later]
                                { later->store (JobRunner::cancellationOfThisJob()() ? 1 : 0); }));
    ASSERT_TRUE (runner.waitForAll (10000));
    EXPECT_EQ (later->load(), 0);

    // Off a job's thread there is nothing to cancel.
    runner.cancelRunning();
    EXPECT_FALSE (JobRunner::cancellationOfThisJob()());
}

TEST (JobRunner, DestroyingItCancelsAndJoinsItsJobs)
{
    auto finished = std::make_shared<std::atomic<bool>> (false);
    auto wasCancelled = std::make_shared<std::atomic<bool>> (false);

    {
        JobRunner runner;
        ASSERT_TRUE (runner.launch ([finished, wasCancelled]
                                    {
                                        const auto cancelled = JobRunner::cancellationOfThisJob();

                                        // Until cancelled, within any test's time.
                                        for (int i = 0; i < 20000 && ! cancelled(); ++i)
                                            juce::Thread::sleep (1);

                                        wasCancelled->store (cancelled());
                                        finished->store (true); }));
    }

    EXPECT_TRUE (finished->load());
    EXPECT_TRUE (wasCancelled->load());
}

TEST (JobRunner, ACancelledDeconvolutionGivesUpWithoutAResult)
{
    SweepParameters parameters;
    parameters.sweepSeconds = 1.0;
    parameters.postSilenceSeconds = 0.5;
    const auto sweep = SweepGenerator::generate (parameters);
    ASSERT_TRUE (sweep.ok());

    for (const auto cancel : { false, true })
    {
        SCOPED_TRACE (cancel ? "cancelled" : "not cancelled");
        Deconvolver::Settings settings;
        settings.isCancelled = [cancel]
        { return cancel; };

        const auto result = Deconvolver::deconvolve (sweep.sweep, parameters.sampleRate, sweep.sweep, sweep.inverse, parameters.sampleRate, settings);
        EXPECT_EQ (result.failure.has_value(), cancel);
        if (cancel && result.failure)
        {
            EXPECT_EQ (result.failure->kind, Failure::Kind::cancelled);
        }
        EXPECT_EQ (result.impulseResponse.getNumSamples() > 0, ! cancel);
    }
}
