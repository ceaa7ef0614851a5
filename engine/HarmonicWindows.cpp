/*
 * Places harmonic windows by logarithms of their order, in samples relative to the onset that
 * onsetOf() finds with a peak scan and then a threshold scan.
 */
#include "engine/HarmonicWindows.h"

#include <algorithm>
#include <cmath>

HarmonicWindows HarmonicWindows::place (double l, double startHz, double endHz, int highestOrder, juce::int64 earliest)
{
    HarmonicWindows placed;

    // Written as a negation so that NaN is refused too; both lists stay empty.
    if (! (l > 0.0) || ! std::isfinite (l))
        return placed;

    for (int k = 2; k <= highestOrder && (double) k * startHz < endHz; ++k)
    {
        Window w;
        w.order = k;
        w.arrival = l * std::log ((double) k);
        // Borders lie at half orders. With l = 1000, order 2 arrives 693 early, with before 223
        // and after 288: start -916, length 511.
        const auto before = l * std::log ((k + 0.5) / k);
        const auto after = l * std::log (k / (k - 0.5));
        w.before = (juce::int64) std::llround (before);
        w.start = (juce::int64) std::llround (-w.arrival) - w.before;
        w.length = (int) juce::jlimit ((juce::int64) 1, (juce::int64) std::numeric_limits<int>::max(), w.before + (juce::int64) std::llround (after));
        w.responseLength = (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), std::floor (after));

        // Once one order starts too early, the higher ones follow it, so windows holds an unbroken
        // run from 2.
        if (w.start < earliest || ! placed.inseparable.empty())
            placed.inseparable.push_back (k);
        else
            placed.windows.push_back (w);
    }

    return placed;
}

int HarmonicWindows::onsetOf (const float* response, int numSamples) noexcept
{
    float lanes[8] = {};
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] = juce::jmax (lanes[j], std::abs (response[i + j]));

    auto peak = *std::max_element (lanes, lanes + 8);

    // The remainder: of 19 samples, the lanes took 16 and this takes 3.
    for (; i < numSamples; ++i)
        peak = juce::jmax (peak, std::abs (response[i]));

    for (i = 0; i < numSamples; ++i)
        if (std::abs (response[i]) >= 0.1f * peak && peak > 0.0f)
            return i;

    return 0;
}
