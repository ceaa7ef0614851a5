#include "engine/SweepLayout.h"

#include "engine/ParallelRanges.h"
#include "engine/SampleScan.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
/** Long enough that a thread pays for itself. */
constexpr juce::int64 rangeLength = 1 << 18;

/** Offsets of the sweep scored in one pass. */
constexpr int offsetsTogether = 8;

/** Points of the law's fit, each a few logarithms. */
constexpr juce::int64 pointRange = 1 << 13;

/** Finds the pre-silence P for which the inverse is the reversed active sweep
    s[P .. P + A - 1]. Every non-zero sweep sample must lie in that span, so P
    can only lie between (last non-zero - A + 1) and the first non-zero index;
    of those, the inverse correlates best with the true one. Whatever envelope
    the inverse carries is positive, so at the right offset the two agree in
    sign sample for sample.
*/
juce::String findLayout (const float* sweep, int numSweep, const float* inverse, int numInverse, SweepLayout& layout)
{
    if (numInverse < 2)
        return "The inverse filter has fewer than two samples.";

    if (numInverse > numSweep)
        return "The inverse filter (" + juce::String (numInverse) + " samples) is longer than the sweep ("
               + juce::String (numSweep) + " samples): the two do not belong together.";

    int first = 0;

    while (first < numSweep && sweep[first] == 0.0f)
        ++first;

    if (first == numSweep)
        return "The sweep is silent.";

    int last = numSweep - 1;

    while (sweep[last] == 0.0f)
        --last;

    const auto lowest = juce::jmax (0, last - numInverse + 1);
    const auto highest = juce::jmin (first, numSweep - numInverse);

    if (lowest > highest)
        return "The sweep's active part (" + juce::String (last - first + 1) + " samples) is longer than the inverse filter ("
               + juce::String (numInverse) + " samples): the two do not belong together.";

    // Usually two or three offsets; a heavily quantised file may leave more,
    // which are ranked on every stride-th sample only.
    const auto candidates = (juce::int64) highest - lowest + 1;
    const auto stride = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 64, candidates / 8 + 1);
    auto bestScore = -std::numeric_limits<double>::infinity();
    auto best = lowest;

    std::mutex reduction;
    const ParallelRanges cores (ParallelRanges::availableCores());

    const auto numTerms = (numInverse + stride - 1) / stride;
    // A few offsets are scored in one pass over the samples, each range's
    // sums kept per offset; many, one pass each.
    const auto together = (int) juce::jmin (candidates, (juce::int64) offsetsTogether);

    for (int from = lowest; from <= highest; from += together)
    {
        const auto count = juce::jmin (together, highest - from + 1);
        std::vector<double> scores ((size_t) count, 0.0);

        cores.run (numTerms, rangeLength, [&] (juce::int64 begin, juce::int64 end)
                   {
            double sums[offsetsTogether] = {};

            for (auto t = begin; t < end; ++t)
            {
                const auto v = (double) inverse[numInverse - 1 - t * stride];
                const auto* s = sweep + from + t * stride;

                for (int c = 0; c < count; ++c)
                    sums[c] += (double) s[c] * v;
            }

            const std::lock_guard<std::mutex> guard (reduction);

            for (int c = 0; c < count; ++c)
                scores[(size_t) c] += sums[c]; });

        for (int c = 0; c < count; ++c)
        {
            if (scores[(size_t) c] > bestScore)
            {
                bestScore = scores[(size_t) c];
                best = from + c;
            }
        }
    }

    std::atomic<juce::int64> agree { 0 }, both { 0 };

    cores.run (numInverse, rangeLength, [&] (juce::int64 begin, juce::int64 end)
               {
        juce::int64 sliceAgree = 0, sliceBoth = 0;

        for (auto j = begin; j < end; ++j)
        {
            const auto s = sweep[best + j];
            const auto v = inverse[numInverse - 1 - j];

            if (s != 0.0f && v != 0.0f)
            {
                ++sliceBoth;
                sliceAgree += (s > 0.0f) == (v > 0.0f) ? 1 : 0;
            }
        }

        agree += sliceAgree;
        both += sliceBoth; });

    if (both == 0 || (double) agree < 0.95 * (double) both)
        return "The inverse filter is not the time-reversed sweep: the two do not belong together.";

    layout.preSilence = best;
    layout.active = numInverse;
    layout.postSilence = numSweep - best - numInverse;
    return {};
}

/** Reads the law from the zero crossings of the active sweep, which the fades
    and the level never move: the instantaneous frequency is measured over
    runs of half periods at least 64 samples long, then fitted once as ln f and
    once as f, each a straight line in time. The better fit names the law; its
    line gives f1 at the first active sample and f2 at the last, and for an
    exponential sweep its slope is 1 / L directly, which places the harmonics.
*/
juce::String readLaw (const float* active, int numActive, double sampleRate, SweepLayout& law)
{
    // Found range by range on every core, and joined in order.
    const ParallelRanges cores (ParallelRanges::availableCores());
    const auto numPairs = juce::jmax (0, numActive - 1);
    std::vector<std::vector<double>> found ((size_t) cores.numRangesFor (numPairs, rangeLength));

    cores.run (numPairs, rangeLength, [&] (int range, juce::int64 begin, juce::int64 end)
               {
        auto& here = found[(size_t) range];

        for (auto j = (int) begin; j < (int) end; ++j)
        {
            const auto a = active[j];
            const auto b = active[j + 1];

            if (a == 0.0f && (j == 0 || active[j - 1] != 0.0f))
                here.push_back ((double) j);
            else if ((a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f))
                here.push_back ((double) j + (double) a / ((double) a - (double) b));
        } });

    std::vector<double> crossings;

    for (auto& part : found)
    {
        crossings.insert (crossings.end(), part.begin(), part.end());
        std::vector<double>().swap (part);
    }

    constexpr double minimumRun = 64.0;

    struct Sums
    {
        double w = 0, t = 0, tt = 0, y = 0, ty = 0;

        void add (double weight, double time, double value)
        {
            w += weight;
            t += weight * time;
            tt += weight * time * time;
            y += weight * value;
            ty += weight * time * value;
        }

        bool solve (double& intercept, double& slope) const
        {
            const auto det = w * tt - t * t;

            if (! (det > 0.0))
                return false;

            slope = (w * ty - t * y) / det;
            intercept = (y - slope * t) / w;
            return true;
        }
    };

    struct Point
    {
        double time, frequency, weight;
    };

    std::vector<Point> points;

    for (size_t m = 0; m + 1 < crossings.size();)
    {
        auto n = m + 1;

        while (n + 1 < crossings.size() && crossings[n] - crossings[m] < minimumRun)
            ++n;

        const auto span = crossings[n] - crossings[m];

        if (span > 0.0)
            points.push_back ({ 0.5 * (crossings[m] + crossings[n]), (double) (n - m) / (2.0 * span), span });

        m = n;
    }

    if (points.size() < 8)
        return "The sweep is too short to read its frequency range from.";

    Sums linSums;

    for (const auto& p : points)
        linSums.add (p.weight, p.time, p.frequency);

    // A run's crossing count gives its mean frequency. Under the linear law
    // that is the frequency at its middle; under the exponential one it is
    // sinh (u) / u times that, u = span / 2L, which matters for the long half
    // periods of a low start. Two rounds of correction from the fitted L.
    auto logBias = [] (double span, double slope)
    {
        const auto u = 0.5 * span * slope;
        return u > 1.0e-4 ? std::log (std::sinh (u) / u) : u * u / 6.0;
    };

    double logA = 0, logB = 0, linA = 0, linB = 0;
    const auto numPoints = (juce::int64) points.size();
    std::vector<double> logFrequency (points.size()), bias (points.size(), 0.0);

    // The logarithms on every core; the sums in order, as they always were.
    auto biasesFor = [&] (double slope)
    {
        cores.run (numPoints, pointRange, [&] (juce::int64 begin, juce::int64 end)
                   {
            for (auto i = (size_t) begin; i < (size_t) end; ++i)
                bias[i] = logBias (points[i].weight, slope); });
    };

    cores.run (numPoints, pointRange, [&] (juce::int64 begin, juce::int64 end)
               {
        for (auto i = (size_t) begin; i < (size_t) end; ++i)
            logFrequency[i] = std::log (points[i].frequency); });

    for (int round = 0; round < 3; ++round)
    {
        Sums logSums;

        if (round > 0)
            biasesFor (logB);

        for (size_t i = 0; i < points.size(); ++i)
            logSums.add (points[i].weight, points[i].time, logFrequency[i] - (round > 0 ? bias[i] : 0.0));

        if (! logSums.solve (logA, logB))
            return "The sweep's frequency range cannot be read from it.";
    }

    if (! linSums.solve (linA, linB))
        return "The sweep's frequency range cannot be read from it.";

    // Both residuals relative to the fitted frequency, so they compare.
    double logError = 0.0, linError = 0.0;
    biasesFor (logB);

    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        const auto e = logFrequency[i] - bias[i] - (logA + logB * p.time);
        const auto fitted = linA + linB * p.time;
        const auto l = fitted > 0.0 ? (p.frequency - fitted) / fitted : 1.0;
        logError += p.weight * e * e;
        linError += p.weight * l * l;
    }

    const auto end = (double) (numActive - 1);
    law.exponential = logError <= linError && logB > 0.0;

    if (law.exponential)
    {
        law.startFrequency = std::exp (logA) * sampleRate;
        law.endFrequency = std::exp (logA + logB * end) * sampleRate;
        law.samplesPerNeper = 1.0 / logB;
    }
    else
    {
        law.startFrequency = linA * sampleRate;
        law.endFrequency = (linA + linB * end) * sampleRate;
    }

    const auto nyquist = 0.5 * sampleRate;
    law.startFrequency = juce::jlimit (0.0, nyquist, law.startFrequency);
    law.endFrequency = juce::jlimit (0.0, nyquist, law.endFrequency);

    if (! (law.endFrequency > law.startFrequency))
        return "The sweep does not rise in frequency.";

    return {};
}
}

//==============================================================================
Outcome<SweepLayout> SweepLayout::read (const float* sweep, int numSweep, const float* inverse, int numInverse, double sampleRate)
{
    if (numSweep < 1 || sweep == nullptr)
        return Failure::badInput ("The sweep is empty.");

    if (numInverse < 1 || inverse == nullptr)
        return Failure::badInput ("The inverse filter is empty.");

    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return Failure::badInput ("The sweep's sample rate is not a positive number.");

    if (! SampleScan::allFinite (sweep, numSweep) || ! SampleScan::allFinite (inverse, numInverse))
        return Failure::badInput ("The sweep or the inverse filter contains samples that are not finite numbers.");

    SweepLayout layout;

    if (auto error = findLayout (sweep, numSweep, inverse, numInverse, layout); error.isNotEmpty())
        return Failure::badInput (error);

    if (auto error = readLaw (sweep + layout.preSilence, layout.active, sampleRate, layout); error.isNotEmpty())
        return Failure::badInput (error);

    return layout;
}
