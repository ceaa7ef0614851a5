#include "engine/RepeatAverager.h"

#include "engine/ParallelRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int snippetLength = 4096;

double powerOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    double sum = 0.0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel, start);

        for (int i = 0; i < length; ++i)
            sum += (double) samples[i] * samples[i];
    }

    return sum;
}
}

int RepeatAverager::bestMatch (const float* signal, int signalLength, const float* snippet, int length, int from, int to)
{
    from = juce::jmax (0, from);
    to = juce::jmin (to, signalLength - length);
    auto best = from;
    auto bestScore = -std::numeric_limits<double>::infinity();

    for (int start = from; start <= to; ++start)
    {
        // Eight sums side by side: the compiler keeps them in one vector register.
        float sums[8] = {};
        const auto* at = signal + start;
        int i = 0;

        for (; i + 8 <= length; i += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += at[i + j] * snippet[i + j];

        double score = 0.0;

        for (; i < length; ++i)
            score += (double) at[i] * snippet[i];

        for (const auto sum : sums)
            score += sum;

        if (score > bestScore)
        {
            bestScore = score;
            best = start;
        }
    }

    return best;
}

RepeatAverager::Result RepeatAverager::average (const juce::AudioBuffer<float>& recording, int period, int repeats, int referenceChannel)
{
    Result result;
    const auto total = recording.getNumSamples();
    repeats = juce::jlimit (1, juce::jmax (1, total / juce::jmax (1, period)), repeats);

    for (int k = 0; k < repeats; ++k)
        result.starts.push_back (k * period);

    // The reference hears each repeat at the device's round trip; a period
    // dropped or repeated between two repeats moves the later ones.
    const auto canAlign = referenceChannel >= 0 && referenceChannel < recording.getNumChannels() && period > 2 * snippetLength;

    if (canAlign && repeats > 1)
    {
        const auto* reference = recording.getReadPointer (referenceChannel);
        const auto at = period / 2;

        // Each repeat's search on a thread of its own.
        const ParallelRanges threads (juce::jmin (repeats - 1, ParallelRanges::availableCores()));

        threads.run (repeats - 1, 1, [&] (juce::int64 begin, juce::int64 end)
                     {
            for (auto k = (int) begin + 1; k <= (int) end; ++k)
            {
                const auto expected = k * period + at;
                const auto found = bestMatch (reference, total, reference + at, snippetLength, expected - maxShift, expected + maxShift);
                result.starts[(size_t) k] = juce::jmax (0, found - at);
            } });
    }

    const auto length = total - *std::max_element (result.starts.begin(), result.starts.end());
    const auto channels = recording.getNumChannels();

    // The mean of them all, then each one's difference from the mean of the others.
    juce::AudioBuffer<float> sum (channels, length);
    sum.clear();

    for (const auto start : result.starts)
        for (int channel = 0; channel < channels; ++channel)
            sum.addFrom (channel, 0, recording, channel, start, length);

    const auto level = powerOf (sum, 0, juce::jmin (length, period)) / ((double) repeats * repeats);
    std::vector<double> deviations;

    for (const auto start : result.starts)
    {
        double difference = 0.0;

        if (repeats > 1)
        {
            for (int channel = 0; channel < channels; ++channel)
            {
                const auto* own = recording.getReadPointer (channel, start);
                const auto* all = sum.getReadPointer (channel);

                for (int i = 0; i < juce::jmin (length, period); ++i)
                {
                    const auto others = (all[i] - own[i]) / (double) (repeats - 1);
                    difference += (own[i] - others) * (own[i] - others);
                }
            }
        }

        deviations.push_back (difference);
        result.deviationDb.push_back (difference > 0.0 && level > 0.0 ? 10.0 * std::log10 (difference / level)
                                                                      : -std::numeric_limits<double>::infinity());
    }

    // Which one stands out needs at least three to tell; differences far
    // below the signal (a quiet rig) never count.
    if (repeats >= 3)
    {
        auto sorted = deviations;
        std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
        const auto typical = sorted[sorted.size() / 2];

        for (int k = 0; k < repeats; ++k)
            if (deviations[(size_t) k] > outlierRatio * typical && deviations[(size_t) k] > 1.0e-6 * level)
                result.leftOut.add (k);

        // Never all but one: then nothing tells which is right.
        if (result.leftOut.size() > repeats / 2)
            result.leftOut.clear();
    }

    result.average.setSize (channels, length);
    result.average.clear();
    const auto kept = repeats - result.leftOut.size();

    // Past one period every repeat but the last is followed by the next
    // one's start: there only the last kept repeat is what follows a sweep.
    const auto folded = repeats > 1 ? juce::jmin (length, period) : length;
    auto last = repeats - 1;

    while (result.leftOut.contains (last))
        --last;

    for (int k = 0; k < repeats; ++k)
        if (! result.leftOut.contains (k))
            for (int channel = 0; channel < channels; ++channel)
                result.average.addFrom (channel, 0, recording, channel, result.starts[(size_t) k], folded, 1.0f / (float) kept);

    for (int channel = 0; channel < channels; ++channel)
        result.average.copyFrom (channel, folded, recording, channel, result.starts[(size_t) last] + folded, length - folded);

    return result;
}
