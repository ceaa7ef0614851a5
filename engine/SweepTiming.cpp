/*
 * Turns durations into whole sample counts an int can hold; fitsInInt has to hold before a
 * SweepTiming is built, because the constructor converts first and asserts afterwards.
 */
#include "engine/SweepTiming.h"

#include <limits>

namespace
{
// juce::roundToInt sends halves to even, so this is the smallest product
// whose count no longer fits in an int.
constexpr double firstCountBeyondInt = 2147483647.5;
}

bool SweepTiming::isCountable (double sampleRate, double seconds)
{
    // A NaN product fails both comparisons and infinity fails the upper one, so neither is
    // countable.
    const auto product = sampleRate * seconds;
    return product >= 0.0 && product < firstCountBeyondInt;
}

int SweepTiming::toSamples (double sampleRate, double seconds)
{
    jassert (isCountable (sampleRate, seconds));
    return juce::roundToInt (sampleRate * seconds);
}

bool SweepTiming::fitsInInt (const SweepParameters& p)
{
    const auto rate = p.sampleRate;

    if (! isCountable (rate, p.preSilenceSeconds) || ! isCountable (rate, p.sweepSeconds) || ! isCountable (rate, p.postSilenceSeconds))
        return false;

    // Summed in 64 bits, because three counts that each fit an int can together exceed it, and
    // totalSamples() adds them as ints.
    const auto total = (juce::int64) toSamples (rate, p.preSilenceSeconds)
                       + (juce::int64) toSamples (rate, p.sweepSeconds)
                       + (juce::int64) toSamples (rate, p.postSilenceSeconds);

    return total <= (juce::int64) std::numeric_limits<int>::max();
}

SweepTiming::SweepTiming (const SweepParameters& p)
    : preSilenceSamples (toSamples (p.sampleRate, p.preSilenceSeconds))
    , sweepSamples (toSamples (p.sampleRate, p.sweepSeconds))
    , postSilenceSamples (toSamples (p.sampleRate, p.postSilenceSeconds))
{
    jassert (fitsInInt (p));
}
