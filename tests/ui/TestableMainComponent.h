#pragma once

#include "ui/MainComponent.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

//==============================================================================
/** MainComponent with its background jobs under the test's control: started
    at once as in the program (real), kept until the test starts them (hold),
    or refused as when no thread can be started (fail).
*/
class TestableMainComponent : public MainComponent
{
public:
    enum class Launch
    {
        real,
        hold,
        fail
    };

    Launch launchMode = Launch::real;

    /** Counts the real launches whose job has returned (its completion is
        posted by then). Shared, so that it outlives the component.
    */
    std::shared_ptr<std::atomic<int>> finishedRealJobs = std::make_shared<std::atomic<int>> (0);

    int numHeldJobs() const { return (int) heldJobs.size(); }

    /** Runs a held job on a thread of its own. The returned flag turns true
        once the job has returned, that is after it has posted its completion.
        Works after the component is gone too: the job owns its copies.
    */
    static std::shared_ptr<std::atomic<bool>> startJob (std::function<void()> job)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);

        const auto started = MainComponent::launchThread ([job = std::move (job), done]
                                                          {
                                                       job();
                                                       done->store (true); });

        if (! started)
            done->store (true);

        return done;
    }

    /** Takes a held job out of the component, to be run with startJob. */
    std::function<void()> takeHeldJob (int index)
    {
        return std::exchange (heldJobs.at ((size_t) index), nullptr);
    }

protected:
    bool launchJob (std::function<void()> job) override
    {
        switch (launchMode)
        {
            case Launch::fail:
                return false;

            case Launch::hold:
                heldJobs.push_back (std::move (job));
                return true;

            case Launch::real:
                break;
        }

        return MainComponent::launchJob ([job = std::move (job), finished = finishedRealJobs]
                                         {
                                             job();
                                             finished->fetch_add (1); });
    }

private:
    std::vector<std::function<void()>> heldJobs;
};
