#include "engine/Deconvolver.h"

#include "engine/FftwTransform.h"
#include "engine/HarmonicWindows.h"
#include "engine/MemoryBudget.h"
#include "engine/ParallelRanges.h"
#include "engine/RegularisedDivision.h"
#include "engine/SampleScan.h"
#include "engine/SweepLayout.h"
#include "engine/WorkerPool.h"
#include "engine/facts/SignalLimitsData.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <new>
#include <system_error>

namespace
{
/** Starts work on a thread of its own, or defers it to get() when no thread
    can be had. The future waits for the thread however the call ends.
*/
template <typename Work>
auto runAside (Work work)
{
    try
    {
        return std::async (std::launch::async, work);
    }
    catch (const std::system_error&)
    {
        return std::async (std::launch::deferred, work);
    }
}

const ParallelRanges& cores()
{
    static const ParallelRanges ranges (juce::jmin (16, ParallelRanges::availableCores()));
    return ranges;
}

/** Loops shorter than this run on the calling thread. */
constexpr juce::int64 rangeLength = 1 << 18;

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

/** Clipping in an integer file: a sample at full scale or beyond. The top of
    a 16-bit file reads as 32767/32768, so that is full scale for every depth.
*/
constexpr float fullScale = (float) SignalLimitsData::clipLevel;

/** Equal samples at the peak that show a floating-point recording clipped. */
constexpr int clippedRun = 3;

/** A channel counts as noisy when the last tenth of its IR lies within this of its peak. */
constexpr double noisyWithinDb = 40.0;

/** A harmonic this close to its noise floor is no measurement. */
constexpr double noiseMarginDb = 6.0;

/** A harmonic is measured from this far above order × f1: below it lies the
    sweep's faded start, and the step that x² makes of it.
*/
const double fadedRatio = std::pow (2.0, 1.0 / 6.0);

/** Below this share kept at time zero the band is too narrow for its first
    sample to tell the ringing it lost.
*/
constexpr double minKeptAtZero = 0.05;

/** The harmonics of one channel measured at once, each through a block of its own. */
constexpr int harmonicThreads = 4;

/** Harmonic orders reported at least (levels), and the most that are ever computed. */
constexpr int reportedHarmonics = 5;
constexpr int mostHarmonics = Deconvolver::Settings::maxHarmonicResponses;

double toDb (double ratio)
{
    return ratio > 0.0 ? 20.0 * std::log10 (ratio) : minusInfinity;
}

/** "48000 Hz", or with as many decimals as a fractional rate needs (up to 3). */
juce::String hertz (double rate)
{
    if (rate == std::floor (rate) && std::abs (rate) < 1.0e15)
        return juce::String ((juce::int64) rate) + " Hz";

    return juce::String (rate, 3).trimCharactersAtEnd ("0") + " Hz";
}

juce::String channelName (int channel, int numChannels)
{
    return numChannels == 1 ? juce::String ("The recording") : "Channel " + juce::String (channel + 1);
}

Failure outOfRange()
{
    return Failure::badInput ("The recording is too loud for the sweep: its impulse response would lie beyond the range of "
                              "floating-point numbers.");
}

//==============================================================================
/** The checks that need no layout: rates, emptiness, finite samples. */
std::optional<Failure> checkInputs (const juce::AudioBuffer<float>& recording,
                                    double recordingRate,
                                    const juce::AudioBuffer<float>& sweep,
                                    const juce::AudioBuffer<float>& inverse,
                                    double sampleRate)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return Failure::badInput ("The sweep's sample rate is not a positive number.");

    if (recordingRate != sampleRate)
        return Failure::badInput ("The recording's sample rate (" + hertz (recordingRate) + ") differs from the sweep's ("
                                  + hertz (sampleRate) + ").");

    if (sweep.getNumChannels() < 1 || sweep.getNumSamples() < 1)
        return Failure::badInput ("The sweep is empty.");

    if (inverse.getNumChannels() < 1 || inverse.getNumSamples() < 1)
        return Failure::badInput ("The inverse filter is empty.");

    if (recording.getNumChannels() < 1 || recording.getNumSamples() < 1)
        return Failure::badInput ("The recording is empty.");

    if (recording.getNumSamples() < sweep.getNumSamples())
        return Failure::badInput ("The recording (" + juce::String (recording.getNumSamples()) + " samples) is shorter than the sweep ("
                                  + juce::String (sweep.getNumSamples()) + " samples).");

    for (int c = 0; c < recording.getNumChannels(); ++c)
        if (! SampleScan::allFinite (recording.getReadPointer (c), recording.getNumSamples()))
            return Failure::badInput ("The recording contains samples that are not finite numbers.");

    return std::nullopt;
}

//==============================================================================
/** How far before time zero the harmonics' windows read (their noise windows
    included, which fall back to the IR's tail below earliest).
*/
juce::int64 reachBefore (const HarmonicWindows& reach, juce::int64 earliest)
{
    if (reach.windows.empty())
        return 0;

    auto deepest = (juce::int64) 0;

    for (const auto& w : reach.windows)
    {
        const auto noiseFrom = reach.windows.back().start - w.length;
        deepest = juce::jmin (deepest, w.start, -w.before, noiseFrom >= earliest ? noiseFrom : (juce::int64) 0);
    }

    return -deepest;
}

/** Room for the band limit's ringing beside what is read: the recording is
    cut where its use ends, and that edge rings into the times after it, which
    wrap to the earliest ones read. Four periods of the lowest frequency the
    division still passes (half the start frequency) leave it far below the
    rounding.
*/
juce::int64 bandRinging (const SweepLayout& layout, double sampleRate)
{
    const auto lowest = juce::jmax (1.0, 0.5 * layout.startFrequency);
    return juce::jmax ((juce::int64) Deconvolver::minQuietSamples, (juce::int64) std::ceil (4.0 * sampleRate / lowest));
}

//==============================================================================
/** How much of the recording is used, how long the IR is, and the transform. */
struct Sizes
{
    int numIr = 0;
    int numUsed = 0;
    int fftSize = 0;
};

/** The IR's length is the trailing silence, or what was asked for, and never
    more than the recording holds after the sweep's last sample. IR sample n
    draws on the recording up to the sweep's last sample plus n, so only that
    much of it is transformed. Circular results wrap: y ⊛ x⁻¹ spans minus the
    sweep up to the samples used, and only the times read (minus reach up to
    the IR's end) must stay clear of what wraps onto them. So the transform
    holds the samples used and the reach before time zero, not the whole
    sweep twice: what lies earlier wraps onto positive times past the IR.
*/
Outcome<Sizes> sizesFor (int numRecorded, const SweepLayout& layout, double sampleRate, double irSeconds, juce::int64 reach, juce::StringArray& warnings)
{
    const auto available = numRecorded - layout.preSilence - layout.active + 1;
    auto numIr = layout.postSilence > 0 ? layout.postSilence : available;

    if (irSeconds >= 0.0)
    {
        const auto wanted = irSeconds * sampleRate;
        numIr = wanted >= (double) available ? available : juce::jmax (1, juce::roundToInt (wanted));

        if (wanted > (double) available + 0.5)
            warnings.add ("The recording holds only " + juce::String ((double) available / sampleRate, 3)
                          + " s after the sweep: the impulse response is cut there.");
    }

    Sizes sizes;
    sizes.numIr = juce::jlimit (1, available, numIr);
    sizes.numUsed = (int) juce::jmin ((juce::int64) numRecorded, (juce::int64) layout.preSilence + layout.active + sizes.numIr);
    const auto before = juce::jlimit ((juce::int64) 0, (juce::int64) layout.preSilence + layout.active, reach + bandRinging (layout, sampleRate));
    sizes.fftSize = FftwTransform::goodSize (juce::jmax ((juce::int64) sizes.numUsed + before, (juce::int64) sizes.numIr + layout.active));

    if (sizes.fftSize == 0)
        return Failure::badInput ("The recording is too long to deconvolve in one piece.");

    return sizes;
}

//==============================================================================
/** Integer files: samples at full scale or beyond. Floating-point files may
    go past 1.0 unharmed; there only runs of equal samples at the peak show a
    converter or a gain stage that clipped.
*/
juce::int64 countClipped (const float* y, int numSamples, bool floatingPoint)
{
    if (! floatingPoint)
    {
        std::atomic<juce::int64> clipped { 0 };

        cores().run (numSamples, rangeLength, [y, &clipped] (juce::int64 begin, juce::int64 end)
                     {
            juce::int64 count = 0;

            for (auto i = begin; i < end; ++i)
                count += std::abs (y[i]) >= fullScale ? 1 : 0;

            clipped += count; });

        return clipped;
    }

    const auto peak = SampleScan::peakMagnitude (y, numSamples);

    if (peak == 0.0f)
        return 0;

    juce::int64 clipped = 0;

    for (int i = 0; i < numSamples;)
    {
        if (std::abs (y[i]) != peak)
        {
            ++i;
            continue;
        }

        auto j = i + 1;

        while (j < numSamples && y[j] == y[i])
            ++j;

        if (j - i >= clippedRun)
            clipped += j - i;

        i = j;
    }

    return clipped;
}

/** A DC offset is a step as long as the recording, whose edges leak into the
    band; it is measured where the system cannot answer the sweep (before its
    first sample, and after the IR's end). Without enough such samples it stays.
*/
double dcOffset (const float* y, int numSamples, int quietEnd, int quietAgain)
{
    double sum = 0.0;
    juce::int64 count = 0;

    for (int i = 0; i < juce::jmin (quietEnd, numSamples); ++i, ++count)
        sum += y[i];

    for (int i = juce::jmax (0, quietAgain); i < numSamples; ++i, ++count)
        sum += y[i];

    return count >= Deconvolver::minQuietSamples ? sum / (double) count : 0.0;
}

/** The recording's noise power per sample where the system cannot answer the
    sweep (as for the DC offset); 0 without enough such samples.
*/
double noiseVariance (const float* y, int numSamples, int quietEnd, int quietAgain, double offset)
{
    double sum = 0.0;
    juce::int64 count = 0;

    auto add = [&] (int from, int to)
    {
        for (int i = from; i < to; ++i, ++count)
            sum += ((double) y[i] - offset) * ((double) y[i] - offset);
    };

    add (0, juce::jmin (quietEnd, numSamples));
    add (juce::jmax (0, quietAgain), numSamples);
    return count >= Deconvolver::minQuietSamples ? sum / (double) count : 0.0;
}

/** Copies (samples - offset) × gain into block and zeroes the rest. */
void load (float* block, int blockLength, const float* samples, int numSamples, double offset, double gain)
{
    cores().run (blockLength, rangeLength, [=] (juce::int64 begin, juce::int64 end)
                 {
        const auto copied = juce::jlimit (begin, end, (juce::int64) numSamples);

        for (auto i = begin; i < copied; ++i)
            block[i] = (float) (((double) samples[i] - offset) * gain);

        std::fill (block + copied, block + end, 0.0f); });
}

//==============================================================================
/** Power inside a band over windows of one length, through one transform.
    The harmonics' windows are tapered at their edges: a noise-free recording
    is divided exactly up to Nyquist, and a rectangular window would spread
    what a nonlinearity leaves above the band (or noise outside it) into the
    band's own bins.
*/
class BandPower
{
public:
    BandPower (FftwTransform& transformToUse, double sampleRate, bool taperEdges)
        : transform (transformToUse)
        , block (transform.allocate())
        , rate (sampleRate)
        , tapered (taperEdges)
    {
    }

    /** The power between lowHz and highHz of length samples of a circle of
        circleLength (w [from mod circleLength] on).
    */
    double measure (const float* w, juce::int64 circleLength, juce::int64 from, int length, double lowHz, double highHz)
    {
        const auto size = transform.getSize();
        const auto binHz = rate / size;
        const auto lowBin = juce::jmax (0, (int) std::ceil (lowHz / binHz));
        const auto highBin = juce::jmin (transform.getNumBins() - 1, (int) std::floor (highHz / binHz));
        auto* b = block.get();
        const auto used = juce::jmin (length, size);
        std::fill (b + used, b + size + 2, 0.0f);

        // The window in runs that do not wrap round the circle.
        auto start = (from % circleLength + circleLength) % circleLength;

        for (int i = 0; i < used;)
        {
            const auto run = (int) juce::jmin ((juce::int64) (used - i), circleLength - start);
            std::copy (w + start, w + start + run, b + i);
            i += run;
            start = 0;
        }

        if (tapered)
        {
            const auto ramp = juce::jmax (1, (int) std::lround (taperFraction * used));
            shapeEdges (used, ramp);

            for (int i = 0; i < juce::jmin (ramp, used); ++i)
            {
                b[i] = (float) (edges[(size_t) i] * b[i]);

                if (used - 1 - i >= ramp)
                    b[used - 1 - i] = (float) (edges[(size_t) i] * b[used - 1 - i]);
            }
        }

        transform.toSpectrum (b);
        double sum = 0.0;

        for (auto k = lowBin; k <= highBin; ++k)
            sum += (double) b[2 * (size_t) k] * b[2 * (size_t) k] + (double) b[2 * (size_t) k + 1] * b[2 * (size_t) k + 1];

        return sum;
    }

private:
    /** Each end's share of a tapered window. */
    static constexpr double taperFraction = 0.25;

    /** A raised cosine over ramp samples at each end, 1 between: edges [i]
        for the i-th sample from either end, made once for each length.
    */
    void shapeEdges (int length, int ramp)
    {
        if (length == edgesLength)
            return;

        edges.resize ((size_t) ramp);

        for (int i = 0; i < ramp; ++i)
        {
            const auto fromEdge = juce::jmin (i, length - 1 - i);
            edges[(size_t) i] = fromEdge >= ramp ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (fromEdge + 0.5) / ramp);
        }

        edgesLength = length;
    }

    FftwTransform& transform;
    FftwTransform::Block block;
    double rate;
    bool tapered;
    std::vector<double> edges;
    int edgesLength = -1;
};

/** The RMS inside the band of the IR's last tenth, relative to its peak, in dB. */
Outcome<double> inBandTailDb (const float* ir, int numIr, float peak, double lowHz, double highHz, double sampleRate)
{
    if (! (peak > 0.0f))
        return minusInfinity;

    const auto tailLength = juce::jmax (1, numIr / 10);
    auto transform = FftwTransform::create (FftwTransform::goodSize (tailLength));

    if (! transform)
        return transform.failure();

    BandPower power (**transform, sampleRate, false);
    const auto* tail = ir + numIr - tailLength;
    // Parseval: the band's bins hold half its energy (times the size).
    const auto energy = 2.0 * power.measure (tail, tailLength, 0, tailLength, lowHz, highHz) / (*transform)->getSize();
    return toDb (std::sqrt (energy / tailLength)) - toDb (peak);
}

//==============================================================================
/** The band limit is zero-phase: an impulse at time zero keeps the share kept
    of itself in sample 0 and rings on both sides. Cutting off the half before
    zero takes (1 - kept) / 2 off the real part of the whole band, evenly, as
    the in-band sum of that ringing is a constant; its imaginary part is odd
    and cannot be had back in positive time. So a response that starts at
    sample 0 gets that constant back there, in proportion to its first sample;
    a later one has nothing before zero to lose and is left as it is.
*/
void restoreRingingBeforeZero (float* ir, int numIr, double kept) noexcept
{
    if (numIr < 1 || ! (kept > minKeptAtZero) || kept >= 1.0 || HarmonicWindows::onsetOf (ir, numIr) != 0)
        return;

    ir[0] = (float) ((double) ir[0] * (1.0 + (1.0 - kept) / (2.0 * kept)));
}

//==============================================================================
/** Measures every harmonic of one channel from its circular response w (the
    linear IR ir its first numIr samples), and copies out the responses asked for.
*/
void separateHarmonics (const float* w,
                        int fftSize,
                        const float* ir,
                        int numIr,
                        const HarmonicWindows& reach,
                        juce::int64 earliest,
                        const SweepLayout& layout,
                        double sampleRate,
                        FftwTransform& windowTransform,
                        int channel,
                        std::vector<Deconvolver::Harmonic>& harmonics)
{
    struct Powers
    {
        double harmonic = 0.0, linear = 0.0, noise = 0.0;
    };

    std::vector<Powers> levels (reach.windows.size());
    // Levels compare power inside the harmonic's own band, a sixth of an
    // octave above k f1 .. f2, over windows of equal length and taper: that
    // is the ratio of the two magnitude responses averaged over the band,
    // blind to the harmonic's phase and to the slow products (the DC of x²,
    // say) below its band. They are placed from where the linear response
    // starts, wherever that is. Negative time t lives at fftSize - t.
    const auto onset = (juce::int64) HarmonicWindows::onsetOf (ir, numIr);
    const auto quietEnd = reach.windows.empty() ? 0 : onset + reach.windows.back().start;
    const auto numWindows = (int) reach.windows.size();

    // Each harmonic on a thread of its own, through a block of its own.
    const ParallelRanges threads (juce::jmin (numWindows, harmonicThreads, ParallelRanges::availableCores()));

    threads.run (numWindows, 1, [&] (juce::int64 begin, juce::int64 end)
                 {
        for (auto h = (size_t) begin; h < (size_t) end; ++h)
        {
            const auto& win = reach.windows[h];
            BandPower power (windowTransform, sampleRate, true);
            const auto low = win.order * layout.startFrequency * fadedRatio;
            const auto high = layout.endFrequency;
            const auto harmonicPower = power.measure (w, fftSize, onset + win.start, win.length, low, high);
            const auto linearPower = power.measure (w, fftSize, onset - win.before, win.length, low, high);
            // Where no harmonic is: just before the highest one's window, or
            // the IR's own tail when the recording does not reach that far.
            auto noiseFrom = quietEnd - win.length;
            auto noiseKnown = true;

            if (noiseFrom < earliest)
            {
                noiseFrom = (juce::int64) numIr - win.length;
                noiseKnown = noiseFrom > onset;
            }

            const auto noisePower = noiseKnown ? power.measure (w, fftSize, noiseFrom, win.length, low, high) : 0.0;
            levels[h] = { harmonicPower, linearPower, noisePower };
        } });

    for (size_t h = 0; h < reach.windows.size(); ++h)
    {
        const auto& win = reach.windows[h];
        const auto [harmonicPower, linearPower, noisePower] = levels[h];

        auto ratioDb = [linearPower = linearPower] (double p)
        { return linearPower > 0.0 && p > 0.0 ? 10.0 * std::log10 (p / linearPower) : minusInfinity; };

        auto& harmonic = harmonics[h];
        const auto level = ratioDb (harmonicPower);
        const auto floor = ratioDb (noisePower);
        harmonic.levelDb.push_back (level);
        harmonic.noiseFloorDb.push_back (floor);
        harmonic.belowNoiseFloor.push_back (! (level >= floor + noiseMarginDb));

        // Its response from its arrival on, in runs that do not wrap.
        auto* out = harmonic.response.getNumSamples() > 0 ? harmonic.response.getWritePointer (channel) : nullptr;
        auto t = ((onset - (juce::int64) std::llround (win.arrival)) % fftSize + fftSize) % fftSize;

        for (int i = 0; i < harmonic.response.getNumSamples();)
        {
            const auto run = (int) juce::jmin ((juce::int64) (harmonic.response.getNumSamples() - i), (juce::int64) fftSize - t);
            std::copy (w + t, w + t + run, out + i);
            i += run;
            t = 0;
        }
    }
}

/** The warning naming the harmonics up to highestReported that could not be
    separated; empty when there are none.
*/
juce::String inseparableWarning (const HarmonicWindows& reach, int highestReported)
{
    juce::StringArray orders;

    for (auto order : reach.inseparable)
        if (order <= highestReported)
            orders.add (juce::String (order));

    if (orders.isEmpty())
        return {};

    return (orders.size() == 1 ? "Harmonic " : "Harmonics ") + orders.joinIntoString (", ")
           + " cannot be separated from the linear response: the sweep file's silence before the sweep is too short.";
}

/** Everything is asked for at once: the result, both blocks and the plans;
    plans kept from earlier calls go before the call is refused for them.
*/
std::optional<Failure> reserveMemory (int numChannels, int numIr, int fftSize, const HarmonicWindows& reach, int harmonicResponses)
{
    const auto keptBytes = FftwTransform::planBytes (fftSize);
    auto bytes = MemoryBudget::bytesForSamples ((juce::uint64) numChannels, (juce::uint64) numIr)
                 + 2 * MemoryBudget::bytesForSamples (1, (juce::uint64) fftSize + 2) + keptBytes;

    for (const auto& w : reach.windows)
        if (w.order <= harmonicResponses)
            bytes += MemoryBudget::bytesForSamples ((juce::uint64) numChannels, (juce::uint64) juce::jmin (numIr, w.responseLength));

    if (! MemoryBudget::canAllocate (bytes))
    {
        FftwTransform::releaseKeptPlans();
        bytes += FftwTransform::planBytes (fftSize) - keptBytes;

        if (! MemoryBudget::canAllocate (bytes))
            return Failure::notEnoughMemory ("Not enough memory to deconvolve a recording of this length.");
    }

    return std::nullopt;
}

/** The result's buffers, sized, and the harmonics' arrivals. */
Deconvolver::Result emptyResult (const SweepLayout& layout, double sampleRate, int numChannels, int numIr, int fftSize, const HarmonicWindows& reach, int harmonicResponses)
{
    Deconvolver::Result result;
    result.sampleRate = sampleRate;
    result.lowFrequency = layout.startFrequency;
    result.highFrequency = layout.endFrequency;
    result.exponential = layout.exponential;
    result.transformSize = fftSize;
    result.impulseResponse.setSize (numChannels, numIr);

    for (const auto& w : reach.windows)
    {
        Deconvolver::Harmonic h;
        h.order = w.order;
        h.arrivalSeconds = w.arrival / sampleRate;

        if (w.order <= harmonicResponses)
            h.response.setSize (numChannels, juce::jmin (numIr, w.responseLength));

        result.harmonics.push_back (std::move (h));
    }

    return result;
}

/** A channel's peak, its silence and its noise floor, and their warnings. */
std::optional<Failure> noteLevels (const float* ir,
                                   int numIr,
                                   bool silent,
                                   const SweepLayout& layout,
                                   double sampleRate,
                                   int c,
                                   int numChannels,
                                   Deconvolver::Result& result,
                                   juce::StringArray& warnings)
{
    const auto peakAt = std::max_element (ir, ir + numIr, [] (float a, float b)
                                          { return std::abs (a) < std::abs (b); });
    const auto peak = std::abs (*peakAt);

    // Its samples need their 24 bits above the smallest normal float.
    if (! silent && peak < std::ldexp (std::numeric_limits<float>::min(), 24))
        return Failure::badInput ("The recording is too quiet for the sweep: its impulse response would lie below the range of "
                                  "floating-point numbers.");

    result.peakSample.push_back ((int) (peakAt - ir));
    result.peakDbfs.push_back (toDb (peak));

    auto tailDb = inBandTailDb (ir, numIr, peak, layout.startFrequency, layout.endFrequency, sampleRate);

    if (! tailDb)
        return tailDb.failure();

    result.tailDb.push_back (*tailDb);

    if (silent)
        warnings.add (channelName (c, numChannels) + " is silent: its impulse response is zero.");
    else if (peak > 0.0f && *tailDb > -noisyWithinDb)
        warnings.add (channelName (c, numChannels) + ": the last tenth of the impulse response is only "
                      + juce::String (-*tailDb, 1) + " dB below its peak (noise, or a decay longer than the response).");

    return std::nullopt;
}

//==============================================================================
/** Lends this thread's loops a pool of this many threads (none for one),
    in place of the one it had.
*/
void shareThreads (int threads, std::optional<WorkerPool>& pool, std::optional<ParallelRanges::UsePool>& lent)
{
    lent.reset();
    pool.reset();

    if (threads > 1)
    {
        pool.emplace (threads);
        lent.emplace (*pool);
    }
}

//==============================================================================
/** The deconvolution itself, every stage in turn; its result has no failure. */
Outcome<Deconvolver::Result> run (const juce::AudioBuffer<float>& recording,
                                  double recordingRate,
                                  const juce::AudioBuffer<float>& sweepBuffer,
                                  const juce::AudioBuffer<float>& inverseBuffer,
                                  double sampleRate,
                                  const Deconvolver::Settings& settings)
{
    if (auto failure = checkInputs (recording, recordingRate, sweepBuffer, inverseBuffer, sampleRate))
        return *failure;

    // A call runs a score of loops and the transforms' own, which share
    // threads kept for it: as many as the transforms run on, which the
    // recording's length tells until the transform's size is known.
    std::optional<WorkerPool> pool;
    std::optional<ParallelRanges::UsePool> lent;
    auto sharedThreads = FftwTransform::threadsFor (FftwTransform::goodSize (recording.getNumSamples()));
    shareThreads (sharedThreads, pool, lent);

    const auto numChannels = recording.getNumChannels();
    const auto numRecorded = recording.getNumSamples();
    const auto numSweep = sweepBuffer.getNumSamples();
    const auto* sweep = sweepBuffer.getReadPointer (0);

    auto layoutRead = SweepLayout::read (sweep, numSweep, inverseBuffer.getReadPointer (0), inverseBuffer.getNumSamples(), sampleRate);

    if (! layoutRead)
        return layoutRead.failure();

    const auto& layout = *layoutRead;

    if (settings.isCancelled != nullptr && settings.isCancelled())
        return Failure::cancelled ("The deconvolution was cancelled.");

    // Harmonic windows, with room for those of a response that starts late.
    const auto wantedOrders = juce::jlimit (reportedHarmonics, mostHarmonics, settings.harmonicResponses);
    const auto earliest = -(juce::int64) (layout.preSilence + layout.active - 1);
    const auto reach = layout.exponential
                           ? HarmonicWindows::place (layout.samplesPerNeper, layout.startFrequency, layout.endFrequency, wantedOrders, earliest)
                           : HarmonicWindows();

    juce::StringArray warnings;
    auto sized = sizesFor (numRecorded, layout, sampleRate, settings.irSeconds, reachBefore (reach, earliest), warnings);

    if (! sized)
        return sized.failure();

    const auto [numIr, numUsed, fftSize] = *sized;

    if (FftwTransform::threadsFor (fftSize) != sharedThreads)
    {
        sharedThreads = FftwTransform::threadsFor (fftSize);
        shareThreads (sharedThreads, pool, lent);
    }

    if (auto failure = reserveMemory (numChannels, numIr, fftSize, reach, settings.harmonicResponses))
        return *failure;

    auto planned = FftwTransform::create (fftSize);

    if (! planned)
        return planned.failure();

    auto& plans = **planned;
    // Planning tabulates twiddle factors, as long as a transform takes: for
    // large sizes the backward plan is made while the forward transforms run.
    const auto planAside = FftwTransform::threadsFor (fftSize) > 1;
    auto planBackward = runAside ([&plans]
                                  { return plans.tryPlanBackward(); });

    if (! planAside)
        if (auto failure = planBackward.get())
            return *failure;

    auto result = emptyResult (layout, sampleRate, numChannels, numIr, fftSize, reach, settings.harmonicResponses);

    // The classic IR is y ⊛ v, coloured by the reference r = x ⊛ v (fades, the
    // sweep's own spectrum, the inverse's envelope). Dividing by it leaves
    // Y·V / (X·V) = Y / X wherever V is not zero: the inverse cancels, so we
    // divide by the sweep's spectrum X itself, which keeps a weak inverse
    // (a linear sweep's, with or without an envelope) from weakening the band.
    // Both signals are brought to a peak of 1 first, so that no extreme level
    // (a sweep of 1e-40, a recording of 3e38) under- or overflows on the way.
    auto work = plans.allocate();
    auto sweepSpectrum = plans.allocate();

    const auto sweepPeak = (double) SampleScan::peakMagnitude (sweep, numSweep);
    load (sweepSpectrum.get(), fftSize + 2, sweep, numSweep, 0.0, 1.0 / sweepPeak);
    const auto sweepEnergy = SampleScan::energy (sweepSpectrum.get(), numSweep);
    plans.toSpectrum (sweepSpectrum.get());

    const RegularisedDivision division (layout.startFrequency, layout.endFrequency, sampleRate, fftSize);
    // Rounding: a float transform of a signal of energy E leaves each bin an
    // error of variance about 2^-48 log2 (N) E. Dividing by bins of X below a
    // hundred times that (the sweep's and the recording's, referred to the
    // sweep) would only amplify it.
    const auto roundingPerEnergy = 100.0 * std::ldexp (1.0, -48) * std::log2 ((double) fftSize);

    // The harmonics' windows share one transform, of the longest (the second's).
    // They are measured side by side, each on one thread: loops of their own
    // inside would only start threads (and their allocators' arenas) by the dozen.
    std::unique_ptr<FftwTransform> windowTransform;

    if (! reach.windows.empty())
    {
        auto made = FftwTransform::create (FftwTransform::goodSize (reach.windows.front().length), 1);

        if (! made)
            return made.failure();

        windowTransform = std::move (*made);
    }

    // One channel at a time through the work array.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* y = recording.getReadPointer (c);
        auto* w = work.get();
        result.clippedSamples += countClipped (y, numRecorded, settings.floatingPointRecording);

        const auto quietAgain = layout.preSilence + layout.active - 1 + numIr;
        const auto offset = dcOffset (y, numRecorded, layout.preSilence, quietAgain);
        const auto noise = noiseVariance (y, numRecorded, layout.preSilence, quietAgain, offset);
        const auto recordedPeak = (double) SampleScan::peakMagnitude (y, numUsed);
        const auto silent = recordedPeak == 0.0;
        const auto recordedScale = silent ? 1.0 : 1.0 / recordedPeak;
        load (w, fftSize + 2, y, numUsed, offset, recordedScale);
        const auto recordedEnergy = SampleScan::energy (w, numUsed);
        plans.toSpectrum (w);

        const auto gain = division.powerGain (w, sweepSpectrum.get());
        const auto floorTerm = roundingPerEnergy * (sweepEnergy + (gain > 0.0 ? recordedEnergy / gain : 0.0));
        // The backward transform's 1/N and the levels' own scale ride along.
        const auto scale = (recordedPeak / sweepPeak) / fftSize;
        const auto kept = division.divide (w, sweepSpectrum.get(), noise * recordedScale * recordedScale * numUsed, floorTerm, scale, cores());

        if (planBackward.valid())
            if (auto failure = planBackward.get())
                return *failure;

        plans.toSignal (w);

        if (! SampleScan::allFinite (w, fftSize))
            return outOfRange();

        auto* ir = result.impulseResponse.getWritePointer (c);
        std::copy (w, w + numIr, ir);
        restoreRingingBeforeZero (ir, numIr, kept);

        if (windowTransform != nullptr)
            separateHarmonics (w, fftSize, ir, numIr, reach, earliest, layout, sampleRate, *windowTransform, c, result.harmonics);

        if (auto failure = noteLevels (ir, numIr, silent, layout, sampleRate, c, numChannels, result, warnings))
            return *failure;
    }

    if (auto warning = inseparableWarning (reach, juce::jmax (reportedHarmonics, settings.harmonicResponses)); warning.isNotEmpty())
        warnings.add (warning);

    if (result.clippedSamples > 0)
        warnings.insert (0, "The recording is clipped: " + juce::String (result.clippedSamples) + " samples at or beyond full scale.");

    result.warnings = warnings;
    return result;
}
}

//==============================================================================
Deconvolver::Result Deconvolver::deconvolve (const juce::AudioBuffer<float>& recording,
                                             double recordingSampleRate,
                                             const juce::AudioBuffer<float>& sweep,
                                             const juce::AudioBuffer<float>& inverse,
                                             double sweepSampleRate,
                                             const Settings& settings)
{
    auto refused = [] (Failure failure)
    {
        Result result;
        result.failure = std::move (failure);
        return result;
    };

    try
    {
        auto outcome = run (recording, recordingSampleRate, sweep, inverse, sweepSampleRate, settings);
        return outcome ? std::move (*outcome) : refused (outcome.failure());
    }
    catch (const std::bad_alloc&)
    {
        return refused (Failure::notEnoughMemory ("Not enough memory to deconvolve a recording of this length."));
    }
}
