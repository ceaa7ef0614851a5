#include "engine/DropoutDetector.h"

#include "engine/ParallelRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace
{
/** Samples of the prediction one thread takes at a time. */
constexpr int samplesPerRange = 1 << 16;

struct BlockPowers
{
    std::vector<double> signal;
    std::vector<double> error;
};

/** Per block: the recording's power (or the prediction's, whichever is
    larger: a block lost to silence has none of its own) and the power of
    its difference from the played signal through the response's samples
    centre +- halfWidth.
*/
BlockPowers comparePerBlock (const float* played,
                             int playedLength,
                             const float* recorded,
                             int block,
                             int blocks,
                             const float* response,
                             int responseLength,
                             int centre,
                             int halfWidth)
{
    const auto first = juce::jmax (0, centre - halfWidth);
    const auto last = juce::jmin (responseLength - 1, centre + halfWidth);
    const auto length = blocks * block;
    BlockPowers powers { std::vector<double> ((size_t) blocks, 0.0), std::vector<double> ((size_t) blocks, 0.0) };

    // The prediction one tap at a time, which vectorises, over runs of whole
    // blocks on every core: each sample sums its taps in the same order.
    std::vector<float> predicted ((size_t) length, 0.0f);
    const ParallelRanges cores (ParallelRanges::availableCores());

    cores.run (blocks, juce::jmax (1, samplesPerRange / juce::jmax (1, block)), [&] (juce::int64 firstBlock, juce::int64 endBlock)
               {
        const auto begin = (int) firstBlock * block, end = (int) endBlock * block;

        for (int k = first; k <= last; ++k)
        {
            const auto from = juce::jmax (begin, k);
            const auto to = (int) juce::jmin ((juce::int64) end, (juce::int64) k + playedLength);

            if (to > from)
                juce::FloatVectorOperations::addWithMultiply (predicted.data() + from, played + (from - k), response[k], to - from);
        }

        for (int n = begin; n < end; ++n)
        {
            const double p = predicted[(size_t) n];
            const double error = recorded[n] - p;
            const auto b = (size_t) (n / block);
            powers.signal[b] += juce::jmax ((double) recorded[n] * recorded[n], p * p);
            powers.error[b] += error * error;
        } });

    return powers;
}
}

std::optional<double> DropoutDetector::findBreakInReference (const float* played,
                                                             int playedLength,
                                                             const float* recorded,
                                                             int recordedLength,
                                                             const float* referenceResponse,
                                                             int responseLength,
                                                             int impulse,
                                                             double sampleRate)
{
    const auto block = juce::jmax (1, juce::roundToInt (blockSeconds * sampleRate));
    const auto blocks = recordedLength / block;
    const auto main = comparePerBlock (played, playedLength, recorded, block, blocks, referenceResponse, responseLength, impulse, impulseHalfWidth);

    double loudest = 0.0;

    for (const auto power : main.signal)
        loudest = juce::jmax (loudest, power);

    // Blocks 40 dB below the loudest (silences, the sweep's fades) say nothing.
    std::vector<size_t> heard;
    std::vector<double> ratios;

    for (size_t b = 0; b < main.signal.size(); ++b)
    {
        if (main.signal[b] > 1.0e-4 * loudest)
        {
            heard.push_back (b);
            ratios.push_back (main.error[b] / main.signal[b]);
        }
    }

    if (heard.empty())
        return std::nullopt;

    auto sorted = ratios;
    std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
    const auto typical = sorted[sorted.size() / 2];
    auto broken = false;

    for (const auto ratio : ratios)
        broken = broken || ratio > breakRatio || (ratio > quietBreakRatio && ratio > outlierRatio * typical);

    if (! broken)
        return std::nullopt;

    const auto centreOf = [&] (size_t b)
    { return ((double) b + 0.5) * block / sampleRate; };

    // Where: the other arrival a break leaves in the reference's response (the
    // part of the sweep before it, or after it, whichever the peak is not)
    // predicts the blocks on its side of the break better.
    auto other = -1;

    for (int t = juce::jmax (0, impulse - maxShift); t <= juce::jmin (responseLength - 1, impulse + maxShift); ++t)
        if (std::abs (t - impulse) > impulseHalfWidth && (other < 0 || std::abs (referenceResponse[t]) > std::abs (referenceResponse[other])))
            other = t;

    if (other >= 0)
    {
        const auto second = comparePerBlock (played, playedLength, recorded, block, blocks, referenceResponse, responseLength, other, impulseHalfWidth);
        // The split that explains the blocks best: one arrival before it, the other after.
        const auto count = heard.size();
        std::vector<double> mainCost (count), secondCost (count);

        for (size_t i = 0; i < count; ++i)
        {
            mainCost[i] = main.error[heard[i]] / main.signal[heard[i]];
            secondCost[i] = second.error[heard[i]] / main.signal[heard[i]];
        }

        auto bestCost = std::numeric_limits<double>::infinity();
        size_t bestSplit = 0;

        for (const auto secondFirst : { true, false })
        {
            double before = 0.0;
            double after = 0.0;

            for (size_t i = 0; i < count; ++i)
                after += secondFirst ? mainCost[i] : secondCost[i];

            for (size_t split = 1; split < count; ++split)
            {
                before += secondFirst ? secondCost[split - 1] : mainCost[split - 1];
                after -= secondFirst ? mainCost[split - 1] : secondCost[split - 1];

                if (before + after < bestCost)
                {
                    bestCost = before + after;
                    bestSplit = split;
                }
            }
        }

        // Only when the two arrivals explain the blocks better than one does.
        const auto mainTotal = std::accumulate (mainCost.begin(), mainCost.end(), 0.0);

        if (bestSplit > 0 && bestCost < 0.5 * mainTotal)
            return centreOf (heard[bestSplit]) - 0.5 * blockSeconds;
    }

    // A block lost to silence leaves no second arrival: the first that fails.
    for (size_t i = 0; i < heard.size(); ++i)
        if (ratios[i] > breakRatio || (ratios[i] > quietBreakRatio && ratios[i] > outlierRatio * typical))
            return centreOf (heard[i]);

    return centreOf (heard[0]);
}

bool DropoutDetector::hasEnergyBeforeOnset (const float* response, int length, int onset, double sampleRate)
{
    const auto end = onset - juce::roundToInt (onsetGuardSeconds * sampleRate);

    if (end < 16 || length < 10)
        return false;

    double peak = 0.0;

    for (int i = 0; i < length; ++i)
        peak = juce::jmax (peak, (double) std::abs (response[i]));

    double before = 0.0;

    for (int i = 0; i < end; ++i)
        before = juce::jmax (before, (double) std::abs (response[i]));

    const auto tailStart = length - length / 10;
    double tail = 0.0;

    for (int i = tailStart; i < length; ++i)
        tail += (double) response[i] * response[i];

    const auto tailRms = std::sqrt (tail / juce::jmax (1, length - tailStart));

    return peak > 0.0 && before > peak * std::pow (10.0, -30.0 / 20.0) && before > tailRms * 10.0;
}
