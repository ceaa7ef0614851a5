#include "engine/SweepGenerator.h"

#include "engine/LogText.h"
#include "engine/ParallelRanges.h"
#include "engine/SweepLaw.h"
#include "engine/SweepTiming.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__linux__)
    #include <sys/mman.h>
#endif

namespace
{
using Index = juce::int64;

// The lengths of the ranges the threads take: synthesis costs some 20 ns a
// sample, a pass over memory well under 1 ns. Short loops stay one range on
// the calling thread.
constexpr Index synthesisRange = 16384;
constexpr Index memoryRange = 1 << 18;

/** Writes the raw sine of the sweep law for sweep samples [begin, end), from
    t = 0 at out[0].
*/
void synthesise (const SweepLaw& law, float* out, Index begin, Index end)
{
    // Every phase comes straight from its index, so nothing drifts over long
    // sweeps. The arithmetic runs a block ahead of the calls to exp and sin,
    // so that its divisions overlap instead of each one stalling its sample.
    constexpr int blockSize = 256;
    double block[blockSize];

    for (auto first = begin; first < end; first += blockSize)
    {
        const auto n = (int) juce::jmin ((Index) blockSize, end - first);

        if (law.isExponential())
        {
            for (int j = 0; j < n; ++j)
                block[j] = law.exponentAt (first + j);

            for (int j = 0; j < n; ++j)
                out[first + j] = (float) std::sin (law.phaseOfExponential (std::exp (block[j])));
        }
        else
        {
            for (int j = 0; j < n; ++j)
                block[j] = law.linearPhaseAt (first + j);

            for (int j = 0; j < n; ++j)
                out[first + j] = (float) std::sin (block[j]);
        }
    }
}

bool haveOppositeSigns (float a, float b) { return (a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f); }

/** The highest j in [low, high) at which the downward scan stops: s[j] is
    exactly 0, or s[j] and s[j - 1] have strictly opposite signs; or -1.
*/
Index findStop (const float* s, Index low, Index high)
{
    // A zero at j - 1 is no crossing at j; the scan stops at it one step later.
    for (auto j = high - 1; j >= low; --j)
        if (s[j] == 0.0f || haveOppositeSigns (s[j], s[j - 1]))
            return j;

    return -1;
}

/** The index of the last active sample: the sweep must end on a zero, and
    the zero goes where the signal last crosses it, on the sample nearer to it.
*/
int findCut (const ParallelRanges& workers, const float* s, int firstSample, int numSamples)
{
    const auto last = (Index) firstSample + numSamples - 1;

    // The scan from the end usually stops within a few samples. Only a sweep
    // that hardly crosses zero needs the rest, where the highest stop of all
    // the ranges is the one a single scan would have found.
    const auto nearEnd = juce::jmax ((Index) firstSample + 1, last + 1 - synthesisRange);
    auto stop = findStop (s, nearEnd, last + 1);

    if (stop < 0)
    {
        const auto below = nearEnd - (firstSample + 1);
        const auto numRanges = workers.numRangesFor (below, memoryRange);
        std::vector<Index> stops ((size_t) juce::jmax (1, numRanges), -1);

        workers.run (below, memoryRange, [s, &stops, low = (Index) firstSample + 1] (int range, Index begin, Index end)
                     { stops[(size_t) range] = findStop (s, low + begin, low + end); });

        for (auto rangeStop : stops)
            stop = juce::jmax (stop, rangeStop);
    }

    if (stop < 0)
        return s[firstSample] == 0.0f ? firstSample : (int) last;

    const auto j = (int) stop;

    if (s[j] == 0.0f)
        return j;

    // A crossing: the sample nearer to zero is the cut, the later one on a tie.
    return std::abs (s[j - 1]) >= std::abs (s[j]) ? j : j - 1;
}

void clear (const ParallelRanges& workers, float* s, Index numSamples)
{
    workers.run (numSamples, memoryRange, [s] (Index begin, Index end)
                 { juce::FloatVectorOperations::clear (s + begin, (int) (end - begin)); });
}

/** The largest magnitude of the buffer; minimum and maximum combine in any
    order, so the ranges give what one pass gives.
*/
float findPeak (const ParallelRanges& workers, const float* s, Index numSamples)
{
    const auto numRanges = workers.numRangesFor (numSamples, memoryRange);
    juce::HeapBlock<float> peaks ((size_t) juce::jmax (1, numRanges), true);

    workers.run (numSamples, memoryRange, [s, &peaks] (int slot, Index begin, Index end)
                 {
                     const auto range = juce::FloatVectorOperations::findMinAndMax (s + begin, (int) (end - begin));
                     peaks[slot] = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd())); });

    auto peak = 0.0f;

    for (int r = 0; r < numRanges; ++r)
        peak = juce::jmax (peak, peaks[r]);

    return peak;
}

/** Scales the buffer to the level's peak; returns the largest magnitude after
    scaling, which is the peak's own product (rounding is monotonic).
*/
float normalise (const ParallelRanges& workers, float* s, Index numSamples, double levelDbfs)
{
    const auto peak = findPeak (workers, s, numSamples);

    // An all-silent buffer stays silent rather than becoming NaN.
    if (! (peak > 0.0f))
        return 0.0f;

    const auto target = SweepLaw::peakLevel (levelDbfs);
    const auto gain = target / peak;

    if (std::isfinite (gain))
    {
        workers.run (numSamples, memoryRange, [s, gain] (Index begin, Index end)
                     { juce::FloatVectorOperations::multiply (s + begin, gain, (int) (end - begin)); });

        return peak * gain;
    }

    // The peak is so far below the target that a float gain overflows; in
    // double the peak still lands on the target, not on infinity.
    const auto wideGain = (double) target / (double) peak;

    workers.run (numSamples, memoryRange, [s, wideGain] (Index begin, Index end)
                 {
                     for (auto k = begin; k < end; ++k)
                         s[k] = (float) ((double) s[k] * wideGain); });

    return (float) ((double) peak * wideGain);
}

/** The active sweep reversed in time; an exponential sweep's also under a
    decaying envelope whose decay follows the trimmed length. A linear sweep
    has a flat spectrum, so its reversal alone is its inverse.
*/
void makeInverse (const ParallelRanges& workers, const SweepLaw& law, const float* active, float* v, int numActive)
{
    const auto* last = active + numActive - 1;

    if (! law.isExponential())
    {
        workers.run (numActive, memoryRange, [last, v] (Index begin, Index end)
                     {
                         for (auto i = begin; i < end; ++i)
                             v[i] = last[-i]; });
        return;
    }

    const auto decay = law.inverseDecaySamples (numActive);

    // Reversal and envelope in one pass: the same float products as two.
    workers.run (numActive, synthesisRange, [last, v, decay] (Index begin, Index end)
                 {
                     for (auto i = begin; i < end; ++i)
                         v[i] = SweepLaw::inverseGain (i, decay) * last[-i]; });
}

/** Asks the system to back a large buffer with huge pages where it can: tens
    of thousands of page faults become a few dozen. The samples do not change.
*/
void adviseHugePages (float* samples, int numSamples)
{
#if defined(__linux__)
    constexpr size_t hugePage = (size_t) 2 << 20;
    auto* bytes = reinterpret_cast<char*> (samples);
    const auto numBytes = (size_t) numSamples * sizeof (float);
    const auto toBoundary = (hugePage - (size_t) reinterpret_cast<std::uintptr_t> (bytes) % hugePage) % hugePage;

    // Only whole huge pages inside the buffer; the advice is a hint, and its
    // failure changes nothing.
    if (numBytes > toBoundary + hugePage)
        madvise (bytes + toBoundary, (numBytes - toBoundary) & ~(hugePage - 1), MADV_HUGEPAGE);
#else
    juce::ignoreUnused (samples, numSamples);
#endif
}

/** A one-channel buffer of numSamples, or false when the memory is not there.
    Only the machine's memory is asked first: a buffer larger than it would be
    handed out by an overcommitting system and fail only when touched.
*/
bool allocate (juce::AudioBuffer<float>& buffer, int numSamples, Index bytesStillNeeded)
{
    const auto physicalBytes = (Index) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;

    if (physicalBytes > 0 && bytesStillNeeded > physicalBytes)
        return false;

    try
    {
        buffer = juce::AudioBuffer<float> (1, numSamples);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    if (buffer.getNumChannels() != 1 || buffer.getReadPointer (0) == nullptr)
        return false;

    adviseHugePages (buffer.getWritePointer (0), numSamples);
    return true;
}

SweepGenerator::Result failure (double sampleRate, Failure why)
{
    SweepGenerator::Result result;
    result.sampleRate = sampleRate;
    result.failure = std::move (why);
    return result;
}
}

//==============================================================================
SweepGenerator::Result SweepGenerator::generate (const SweepParameters& parameters)
{
    return generate (parameters, ParallelRanges::availableCores());
}

SweepGenerator::Result SweepGenerator::generate (const SweepParameters& parameters, int numThreads)
{
    return generate (parameters, numThreads, []
                     { return false; });
}

SweepGenerator::Result SweepGenerator::generate (const SweepParameters& parameters, int numThreads, const std::function<bool()>& cancelled)
{
    const SweepTiming timing (parameters);
    const SweepLaw law (parameters);
    const ParallelRanges workers (numThreads);

    const auto numPre = timing.preSilenceSamples;
    const auto numSweep = timing.sweepSamples;
    const auto numTotal = timing.totalSamples();
    const auto sweepEnd = numPre + numSweep;

    // The sweep buffer now, the inverse (at most the nominal sweep) later.
    juce::AudioBuffer<float> sweep;

    if (! allocate (sweep, numTotal, ((Index) numTotal + numSweep) * (Index) sizeof (float)))
        return failure (parameters.sampleRate, Failure::notEnoughMemory (LogText::notEnoughMemory (numTotal)));

    // Only the silences need clearing: synthesis writes every sample between them.
    auto* s = sweep.getWritePointer (0);
    clear (workers, s, numPre);
    clear (workers, s + sweepEnd, numTotal - sweepEnd);

    workers.run (numSweep, synthesisRange, [&law, &cancelled, out = s + numPre] (Index begin, Index end)
                 {
                     if (! cancelled())
                         synthesise (law, out, begin, end); });

    if (cancelled())
        return failure (parameters.sampleRate, Failure::cancelled (LogText::generationCancelled()));

    // The trim judges the raw sine; the fade-out then ends exactly at the cut.
    // The post-silence behind the nominal sweep is clear already.
    const auto cut = findCut (workers, s, numPre, numSweep);
    clear (workers, s + cut, sweepEnd - cut);
    const auto numActive = cut - numPre + 1;

    applyFades (parameters, sweep, numPre, numActive);
    const auto peakAfter = normalise (workers, s, numTotal, parameters.levelDbfs);

    juce::AudioBuffer<float> inverse;

    if (! allocate (inverse, numActive, (Index) numActive * (Index) sizeof (float)))
        return failure (parameters.sampleRate, Failure::notEnoughMemory (LogText::notEnoughMemory (numTotal)));

    if (cancelled())
        return failure (parameters.sampleRate, Failure::cancelled (LogText::generationCancelled()));

    makeInverse (workers, law, s + numPre, inverse.getWritePointer (0), numActive);

    Result result;
    result.sweep = std::move (sweep);
    result.inverse = std::move (inverse);
    result.preSilenceSamples = numPre;
    result.activeSamples = numActive;
    result.postSilenceSamples = timing.postSilenceSamples + (numSweep - numActive);
    result.sampleRate = parameters.sampleRate;
    result.trimmedSamples = numSweep - numActive;

    // Reported rather than refused by validation: whether any sample survives
    // is known only once the trim has seen the samples, which validation,
    // run on every change of a control, cannot afford to compute.
    if (! (peakAfter > 0.0f))
        result.failure = Failure::badInput (LogText::silentSweep());

    return result;
}

void SweepGenerator::applyFades (const SweepParameters& parameters,
                                 juce::AudioBuffer<float>& buffer,
                                 int startSample,
                                 int numSamples)
{
    if (numSamples <= 0)
        return;

    // Negative or absurd lengths from a record that was never validated fade
    // nothing or the whole region.
    const auto fadeLength = [&] (double seconds)
    {
        if (! (parameters.sampleRate * seconds > 0.0))
            return 0;

        if (! SweepTiming::isCountable (parameters.sampleRate, seconds))
            return numSamples;

        return juce::jmin (SweepTiming::toSamples (parameters.sampleRate, seconds), numSamples);
    };

    const auto numIn = fadeLength (parameters.fadeInSeconds);
    const auto numOut = fadeLength (parameters.fadeOutSeconds);
    const auto tukey = parameters.fadeShape == SweepParameters::FadeShape::Tukey;
    const auto pi = juce::MathConstants<float>::pi;
    auto* s = buffer.getWritePointer (0);

    // Gains in float throughout: a Tukey fade is half a cosine period, the
    // fade-out being the fade-in reversed and moved on by one sample.
    if (numIn >= 1)
    {
        auto* in = s + startSample;
        const auto n = (float) numIn;

        for (int i = 0; i < numIn; ++i)
        {
            const auto gain = tukey ? (1.0f - std::cos (((float) i * pi) / n)) * 0.5f
                                    : (float) i / n;
            in[i] = gain * in[i];
        }
    }

    if (numOut >= 1)
    {
        auto* out = s + startSample + numSamples - numOut;
        const auto n = (float) numOut;

        for (int i = 0; i < numOut; ++i)
        {
            const auto gain = tukey ? (std::cos (((float) i * pi) / n) + 1.0f) * 0.5f
                                    : 1.0f - (float) i / n;
            out[i] = gain * out[i];
        }
    }
}
