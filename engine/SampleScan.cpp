#include "engine/SampleScan.h"

#include "engine/ParallelRanges.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace
{
/** Long enough that a thread pays for itself. */
constexpr juce::int64 rangeLength = 1 << 18;

const ParallelRanges& cores()
{
    // Built once, on the first call, which C++ makes thread-safe; at most 16 cores.
    static const ParallelRanges ranges (juce::jmin (16, ParallelRanges::availableCores()));
    return ranges;
}
}

bool SampleScan::allFinite (const float* s, juce::int64 numSamples)
{
    std::atomic<bool> finite { true };

    // x - x is 0 for every finite x and NaN otherwise; eight sums of it run
    // in step with the vector units.
    cores().run (numSamples, rangeLength, [s, &finite] (juce::int64 begin, juce::int64 end)
                 {
        float sums[8] = {};
        auto i = begin;

        for (; i + 8 <= end; i += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += s[i + j] - s[i + j];

        // Of 19 samples, two blocks of eight go above and the last three here.
        for (; i < end; ++i)
            sums[0] += s[i] - s[i];

        // A NaN persists in its sum and compares unequal to 0; ranges only clear the flag, so
        // their order is irrelevant.
        for (auto sum : sums)
            if (sum != 0.0f)
                finite = false; });

    return finite;
}

float SampleScan::peakMagnitude (const float* s, juce::int64 numSamples)
{
    std::mutex reduction;
    float peak = 0.0f;

    cores().run (numSamples, rangeLength, [&] (juce::int64 begin, juce::int64 end)
                 {
        // Eight maxima in step with the vector units; the order of a maximum does not matter.
        float lanes[8] = {};
        auto i = begin;

        for (; i + 8 <= end; i += 8)
            for (int j = 0; j < 8; ++j)
                lanes[j] = std::max (lanes[j], std::abs (s[i + j]));

        auto local = *std::max_element (lanes, lanes + 8);

        for (; i < end; ++i)
            local = std::max (local, std::abs (s[i]));

        const std::lock_guard<std::mutex> guard (reduction);
        peak = std::max (peak, local); });

    return peak;
}

double SampleScan::energy (const float* s, juce::int64 numSamples)
{
    std::mutex reduction;
    double total = 0.0;

    cores().run (numSamples, rangeLength, [&] (juce::int64 begin, juce::int64 end)
                 {
        double sum = 0.0;

        // Squared in double: 1e-30 gives 1e-60, which a float would round to 0.
        for (auto i = begin; i < end; ++i)
            sum += (double) s[i] * s[i];

        const std::lock_guard<std::mutex> guard (reduction);
        total += sum; });

    return total;
}
