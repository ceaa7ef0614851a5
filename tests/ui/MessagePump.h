#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

//==============================================================================
/** Runs the message loop of the calling (message) thread for the tests. */
namespace MessagePump
{
/** Generous on purpose: a loaded two-core machine, or a sanitizer build,
        may take many seconds for what is quick elsewhere.
    */
inline constexpr int defaultTimeoutMs = 60000;

/** Pumps the message loop until the condition holds; false when it still
        does not hold after the timeout.
    */
template <typename Condition>
bool until (Condition&& condition, int timeoutMs = defaultTimeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Runs every message posted before this call (the queue is first in,
        first out): pending clicks, notifications and completions included.
    */
inline bool flush (int timeoutMs = defaultTimeoutMs)
{
    auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached]
                                     { reached->store (true); });
    return until ([reached]
                  { return reached->load(); },
                  timeoutMs);
}

/** Keeps the loop running for a while, for checks that something does not happen. */
inline void runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
}
