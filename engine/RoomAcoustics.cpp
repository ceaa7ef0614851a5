#include "engine/RoomAcoustics.h"

#include "engine/FftwTransform.h"
#include "engine/ParallelRanges.h"
#include "engine/RegularisedDivision.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace
{
/** ISO 3382-1: the response starts where it first rises to within this of its maximum. */
constexpr double startWithinDb = 20.0;

// Lundeby's method, with the choices its paper leaves open.
constexpr double firstIntervalSeconds = 0.01;
constexpr double noiseShare = 0.1;
constexpr double firstFitAboveNoiseDb = 10.0;
constexpr double intervalsPer10Db = 5.0;
constexpr double shortestIntervalSeconds = 0.001;
constexpr double noiseBelowCrossingDb = 7.5;
constexpr double lateFitAboveNoiseDb = 7.5;
constexpr double lateFitRangeDb = 15.0;
constexpr int maxIterations = 5;

constexpr int maxDecayPoints = 1000;
constexpr size_t maxFitPoints = 4000;

/** ISO 3382-1's start: the first sample whose energy is within 20 dB of the
    largest (largest is that energy, above 0).
*/
template <typename Sample>
size_t startIndex (const Sample* response, size_t n, double largest)
{
    const auto threshold = largest * std::pow (10.0, -startWithinDb / 10.0);
    size_t start = 0;

    while (start + 1 < n && (double) response[start] * (double) response[start] < threshold)
        ++start;

    return start;
}

size_t startIndexOfEnergy (const double* energy, size_t n, double largest)
{
    const auto threshold = largest * std::pow (10.0, -startWithinDb / 10.0);
    size_t start = 0;

    while (start + 1 < n && energy[start] < threshold)
        ++start;

    return start;
}

/** A response's energy from some sample on, with what is left of it from each
    sample to the end (remaining[size] = 0): any interval's energy is then a
    difference, and a sum over the late part stays as exact as the late part
    itself, since it never passes through the early energy.
*/
struct EnergyView
{
    const double* energy = nullptr;
    const double* remaining = nullptr;
    size_t size = 0;

    double sum (size_t from, size_t to) const { return remaining[from] - remaining[to]; }
};

/** remaining[i] = energy[i] + ... + energy[n - 1], remaining[n] = 0, for one
    or two responses at once (their sums are independent chains the processor
    overlaps).
*/
void accumulateRemaining (const double* energyA, double* remainingA, const double* energyB, double* remainingB, size_t n)
{
    double a = 0.0, b = 0.0;
    remainingA[n] = 0.0;

    if (energyB == nullptr)
    {
        for (auto i = n; i-- > 0;)
            remainingA[i] = (a += energyA[i]);

        return;
    }

    remainingB[n] = 0.0;

    for (auto i = n; i-- > 0;)
    {
        a += energyA[i];
        b += energyB[i];
        remainingA[i] = a;
        remainingB[i] = b;
    }
}

double largestOf (const double* energy, size_t n)
{
    // Four running maxima: the order does not change a maximum.
    double m[4] = {};
    size_t i = 0;

    for (; i + 4 <= n; i += 4)
        for (size_t j = 0; j < 4; ++j)
            m[j] = std::max (m[j], energy[i + j]);

    for (; i < n; ++i)
        m[0] = std::max (m[0], energy[i]);

    return std::max (std::max (m[0], m[1]), std::max (m[2], m[3]));
}

/** The response inside lowHz .. highHz, with the deconvolver's ramps out of
    it; the response itself when that is all of it. Out of band a response
    holds nothing measured: a noise-free recording of a nonlinear system
    leaves its products above the sweep's band there, a floor the decay would
    meet long before its noise.
*/
Outcome<std::vector<double>> withinBand (const float* samples, int numSamples, double sampleRate, double lowHz, double highHz)
{
    std::vector<double> response (samples, samples + numSamples);

    if (! (lowHz > 0.0) && ! (highHz < 0.5 * sampleRate))
        return response;

    // Room for the ramps' ringing past the response's end.
    auto made = FftwTransform::create (FftwTransform::goodSize (2 * (juce::int64) numSamples));

    if (! made)
        return made.failure();

    auto& transform = **made;

    if (auto failure = transform.tryPlanBackward())
        return *failure;

    const auto size = transform.getSize();
    const RegularisedDivision band (juce::jmax (0.0, lowHz), juce::jmin (highHz, 0.5 * sampleRate), sampleRate, size);
    auto block = transform.allocate();
    auto* b = block.get();
    std::fill (b, b + size + 2, 0.0f);
    std::copy (samples, samples + numSamples, b);
    transform.toSpectrum (b);

    for (int k = 0; k < transform.getNumBins(); ++k)
    {
        const auto gain = (float) ((1.0 - band.outsideWeight (k * sampleRate / size)) / size);
        b[2 * (size_t) k] *= gain;
        b[2 * (size_t) k + 1] *= gain;
    }

    transform.toSignal (b);
    std::copy (b, b + numSamples, response.begin());
    return response;
}

/** In decibels; through the natural logarithm, which costs half of log10. */
double toDb (double energy) { return (10.0 / 2.302585092994045684) * std::log (energy); }

/** level = intercept + slope · x, least squares, with the correlation coefficient. */
struct Line
{
    double slope = 0.0, intercept = 0.0, correlation = 0.0;
    bool valid = false;
};

template <typename XAt, typename YAt>
Line fitLine (size_t from, size_t to, XAt xAt, YAt yAt)
{
    Line line;

    if (to < from + 2)
        return line;

    const auto n = (double) (to - from);
    double sx = 0.0, sy = 0.0;

    for (auto i = from; i < to; ++i)
    {
        sx += xAt (i);
        sy += yAt (i);
    }

    const auto mx = sx / n, my = sy / n;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;

    for (auto i = from; i < to; ++i)
    {
        const auto dx = xAt (i) - mx, dy = yAt (i) - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }

    if (! (sxx > 0.0))
        return line;

    line.slope = sxy / sxx;
    line.intercept = my - line.slope * mx;
    line.correlation = syy > 0.0 ? sxy / std::sqrt (sxx * syy) : 0.0;
    line.valid = std::isfinite (line.slope) && std::isfinite (line.intercept);
    return line;
}

/** The energy averaged over intervals, in dB, at the intervals' centres (in samples). */
struct Intervals
{
    std::vector<double> centre, levelDb;
};

Intervals averaged (const EnergyView& energy, size_t length, double floorEnergy)
{
    Intervals made;
    const auto count = (energy.size + length - 1) / length;
    made.centre.reserve (count);
    made.levelDb.reserve (count);

    for (size_t start = 0; start < energy.size; start += length)
    {
        const auto end = std::min (energy.size, start + length);
        made.centre.push_back (0.5 * (double) (start + end - 1));
        made.levelDb.push_back (toDb (std::max (energy.sum (start, end) / (double) (end - start), floorEnergy)));
    }

    return made;
}

double meanFrom (const EnergyView& energy, size_t from, double floorEnergy)
{
    from = std::min (from, energy.size - 1);
    return std::max (energy.sum (from, energy.size) / (double) (energy.size - from), floorEnergy);
}

/** Where the decay meets the noise, by Lundeby's iteration, in samples from the start. */
struct Truncation
{
    bool decays = false;
    double crossing = 0.0;
    double noise = 0.0;
    double slopeDbPerSample = 0.0;
    double lineAtCrossingDb = 0.0;
    double peakDb = 0.0;
};

Truncation lundeby (const EnergyView& energy, double sampleRate, double floorEnergy)
{
    Truncation found;
    const auto n = energy.size;
    const auto tailStart = n - std::max ((size_t) 1, (size_t) ((double) n * noiseShare));
    found.noise = meanFrom (energy, tailStart, floorEnergy);
    found.crossing = (double) n;

    auto intervals = averaged (energy, (size_t) std::max (1.0, std::round (firstIntervalSeconds * sampleRate)), floorEnergy);
    auto peak = (size_t) (std::max_element (intervals.levelDb.begin(), intervals.levelDb.end()) - intervals.levelDb.begin());
    found.peakDb = intervals.levelDb[peak];
    const auto noiseDb = toDb (found.noise);
    auto last = peak;

    while (last + 1 < intervals.levelDb.size() && intervals.levelDb[last + 1] > noiseDb + firstFitAboveNoiseDb)
        ++last;

    auto fitIntervals = [&intervals] (size_t from, size_t to)
    { return fitLine (
          from,
          to,
          [&] (size_t i)
          { return intervals.centre[i]; },
          [&] (size_t i)
          { return intervals.levelDb[i]; }); };

    auto line = fitIntervals (peak, last + 1);

    if (! line.valid || line.slope >= 0.0)
        return found;

    auto crossingOf = [n] (const Line& l, double levelDb)
    { return juce::jlimit (0.0, (double) n, (levelDb - l.intercept) / l.slope); };

    auto crossing = crossingOf (line, noiseDb);

    for (int iteration = 0; iteration < maxIterations; ++iteration)
    {
        const auto shortest = std::max (1.0, std::round (shortestIntervalSeconds * sampleRate));
        const auto length = (size_t) juce::jlimit (shortest, std::max (shortest, (double) n / 4.0), std::round (-10.0 / line.slope / intervalsPer10Db));
        intervals = averaged (energy, length, floorEnergy);

        // The noise from a little past the crossing, over at least the last tenth.
        const auto noiseFrom = std::min ((double) tailStart, crossing + noiseBelowCrossingDb / -line.slope);
        const auto noise = meanFrom (energy, (size_t) noiseFrom, floorEnergy);
        const auto newNoiseDb = toDb (noise);

        // The late decay, from a range above the noise up to its lower end.
        const auto top = newNoiseDb + lateFitAboveNoiseDb + lateFitRangeDb;
        const auto bottom = newNoiseDb + lateFitAboveNoiseDb;
        peak = (size_t) (std::max_element (intervals.levelDb.begin(), intervals.levelDb.end()) - intervals.levelDb.begin());
        auto first = peak;

        while (first < intervals.levelDb.size() && intervals.levelDb[first] > top)
            ++first;

        last = first;

        while (last + 1 < intervals.levelDb.size() && intervals.levelDb[last + 1] > bottom)
            ++last;

        if (first >= intervals.levelDb.size())
            break;

        const auto late = fitIntervals (first, last + 1);

        if (! late.valid || late.slope >= 0.0)
            break;

        const auto newCrossing = crossingOf (late, newNoiseDb);
        const auto converged = std::abs (newCrossing - crossing) < (double) length;
        line = late;
        crossing = newCrossing;
        found.noise = noise;

        if (converged)
            break;
    }

    found.decays = true;
    found.crossing = crossing;
    found.slopeDbPerSample = line.slope;
    found.lineAtCrossingDb = line.intercept + line.slope * crossing;
    return found;
}

juce::String decibelText (double db) { return juce::String (db, 1) + " dB"; }

/** A transform of one size, both ways planned, and a block to run it on.
    Its plans come from the ones the process keeps (analyses come in runs,
    channels and both bandwidths, on responses of one length), so only the
    first analysis of a length tabulates them.
*/
struct KeptTransform
{
    std::shared_ptr<FftwTransform> transform;
    FftwTransform::Block block;
};

KeptTransform keptTransform (int size)
{
    auto transform = std::make_shared<FftwTransform> (size);
    transform->planBackward();
    auto block = transform->allocate();
    return { std::move (transform), std::move (block) };
}

/** A band is filtered at the lowest rate (the original over a power of 2,
    at most this) that keeps its upper edge below this share of it: the low
    bands are mostly oversampled, and their filters and integrals then run on
    a fraction of the samples.
*/
constexpr int largestRateFactor = 64;
constexpr double upperEdgeShareOfReducedRate = 0.2;

/** The response at the original rate over 1, 2, 4 ... largestRateFactor:
    band-limited in the frequency domain (a raised-cosine roll-off from 0.35
    to 0.45 of each reduced rate, far above the bands it serves), then every
    factor-th sample, so that nothing aliases and nothing moves in time.
*/
class ReducedRates
{
public:
    ReducedRates (const float* samples, int numSamples, double rate)
        : length (numSamples)
        , sampleRate (rate)
    {
        // Room for the roll-off's ringing either side, and a size every factor divides.
        const auto padded = (juce::int64) numSamples + numSamples / 2 + 1024;
        fftSize = largestRateFactor * FftwTransform::goodSize ((padded + largestRateFactor - 1) / largestRateFactor);
        auto kept = keptTransform (fftSize);
        auto* block = kept.block.get();
        std::fill (block, block + fftSize + 2, 0.0f);
        std::copy (samples, samples + numSamples, block);
        kept.transform->toSpectrum (block);
        spectrum.assign (block, block + fftSize + 2);
    }

    /** The response at the original rate over factor (a power of 2). */
    std::vector<float> at (int factor) const
    {
        const auto size = fftSize / factor;
        auto kept = keptTransform (size);
        auto& block = kept.block;
        const auto bins = size / 2 + 1;
        const auto binHz = sampleRate / fftSize;
        const auto reducedRate = sampleRate / factor;

        for (int k = 0; k < bins; ++k)
        {
            const auto f = k * binHz;
            const auto share = f / reducedRate;

            // Nothing passes above the roll-off.
            if (factor > 1 && share >= 0.45)
            {
                std::fill (block.get() + 2 * (size_t) k, block.get() + size + 2, 0.0f);
                break;
            }

            const auto gain = factor == 1 || share <= 0.35 ? 1.0
                                                           : 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (share - 0.35) / 0.1));
            block[2 * (size_t) k] = (float) (spectrum[2 * (size_t) k] * gain / fftSize);
            block[2 * (size_t) k + 1] = (float) (spectrum[2 * (size_t) k + 1] * gain / fftSize);
        }

        kept.transform->toSignal (block.get());
        const auto reducedLength = (length + factor - 1) / factor;
        return std::vector<float> (block.get(), block.get() + reducedLength);
    }

private:
    int length;
    double sampleRate;
    int fftSize = 0;
    std::vector<float> spectrum;
};

int rateFactorFor (const OctaveFilterBank::Band& band, double sampleRate)
{
    auto factor = 1;

    while (factor < largestRateFactor && band.upperEdgeHz <= upperEdgeShareOfReducedRate * sampleRate / (2 * factor))
        factor *= 2;

    return factor;
}
} // namespace

//==============================================================================
double RoomAcoustics::evaluationEndDb (Parameter decayTime) noexcept
{
    return decayTime == edt ? -10.0 : decayTime == t20 ? -25.0
                                                       : -35.0;
}

double RoomAcoustics::requiredRangeDb (Parameter decayTime) noexcept
{
    return -evaluationEndDb (decayTime) + 10.0;
}

const char* RoomAcoustics::keyOf (Parameter parameter) noexcept
{
    switch (parameter)
    {
        case edt:
            return "edt";
        case t20:
            return "t20";
        case t30:
            return "t30";
        case c50:
            return "c50";
        case c80:
            return "c80";
        case d50:
            return "d50";
        case ts:
            return "ts";
        case numParameters:
            break;
    }

    return "";
}

namespace
{
/** What of a band's parameters to work out: the decay times with their
    curve, the energy ratios and the centre time, or both.
*/
struct Wanted
{
    bool decayTimes = true, energyRatios = true;
};

/** The parameters of one response from its energy (energy[i] = x[i]², n of
    them, largest the greatest) and what remains of it from each sample.
*/
RoomAcoustics::Band analyseEnergy (const double* energyFromZero,
                                   const double* remainingFromZero,
                                   size_t n,
                                   double largest,
                                   double sampleRate,
                                   std::optional<double> startSeconds,
                                   Wanted wanted)
{
    using P = RoomAcoustics::Parameter;
    RoomAcoustics::Band band;

    if (n == 0 || ! (largest > 0.0) || ! std::isfinite (largest))
    {
        for (auto& v : band.values)
            v.reason = "the response is silent";

        return band;
    }

    const auto start = startSeconds ? std::min (n - 1, (size_t) std::llround (juce::jmax (0.0, *startSeconds) * sampleRate))
                                    : startIndexOfEnergy (energyFromZero, n, largest);

    const EnergyView energy { energyFromZero + start, remainingFromZero + start, n - start };
    const auto* e = energy.energy;

    const auto floorEnergy = largest * 1.0e-30;
    const auto truncation = lundeby (energy, sampleRate, floorEnergy);
    const auto noise = truncation.decays ? truncation.noise : 0.0;
    const auto crossingIndex = (size_t) std::llround (truncation.crossing);

    // The decay past the crossing, as the line's continuation: energy E e^(-k m).
    const auto k = -truncation.slopeDbPerSample * std::log (10.0) / 10.0;
    const auto crossingEnergy = truncation.decays && k > 0.0 ? std::pow (10.0, truncation.lineAtCrossingDb / 10.0) : 0.0;
    const auto tail = k > 0.0 ? crossingEnergy / k : 0.0;

    // Schroeder's backward integral, less the noise, plus the tail, from
    // any sample up to the crossing.
    auto rawIntegralAt = [&] (size_t i)
    { return (energy.sum (i, crossingIndex) - noise * (double) (crossingIndex - i)) + tail; };

    const auto total = rawIntegralAt (0);
    const auto smallest = total * 1.0e-30;
    const auto integralSize = crossingIndex + 1;

    auto integralAt = [&] (size_t i)
    { return std::max (rawIntegralAt (i), smallest); };

    auto remainingFrom = [&] (size_t index)
    { return index <= crossingIndex ? integralAt (index) : tail * std::exp (-k * (double) (index - crossingIndex)); };

    band.startSeconds = (double) start / sampleRate;
    band.truncationSeconds = (double) (start + crossingIndex) / sampleRate;
    band.noiseDb = toDb (std::max (truncation.noise, floorEnergy) / largest);
    // The energy the decay starts from is the integral's times its rate
    // (for e^(-k m), E0 = k ∫ e): steadier than any one interval's level.
    const auto startEnergy = k > 0.0 ? k * total : std::pow (10.0, truncation.peakDb / 10.0);
    band.dynamicRangeDb = toDb (startEnergy / std::max (truncation.noise, floorEnergy));

    if (wanted.decayTimes)
    {
        // Decibels only where they are looked at: the view's points and the
        // lines' samples (the curve is smooth, so a few thousand of them fit it
        // as well as every one).
        auto decayDbAt = [&integralAt, total] (size_t i)
        { return toDb (integralAt (i) / total); };
        const auto step = std::max ((size_t) 1, (integralSize + maxDecayPoints - 1) / maxDecayPoints);
        band.decayStepSeconds = (double) step / sampleRate;
        band.decayDb.reserve ((integralSize + step - 1) / step);

        for (size_t i = 0; i < integralSize; i += step)
            band.decayDb.push_back ((float) decayDbAt (i));

        std::vector<double> levels;
        std::optional<std::pair<size_t, size_t>> t20Range;

        // The decay times: a line through the curve from -5 dB (EDT: 0 dB) to the range's end.
        for (auto parameter : { P::edt, P::t20, P::t30 })
        {
            auto& value = band.values[(size_t) parameter];
            const auto topDb = parameter == P::edt ? 0.0 : -5.0;
            const auto endDb = RoomAcoustics::evaluationEndDb (parameter);

            if (band.dynamicRangeDb < RoomAcoustics::requiredRangeDb (parameter))
            {
                value.reason = "the decay is " + decibelText (band.dynamicRangeDb) + " above the noise, "
                               + juce::String (RoomAcoustics::keyOf (parameter)).toUpperCase() + " needs " + decibelText (RoomAcoustics::requiredRangeDb (parameter));
                continue;
            }

            const auto topEnergy = total * std::pow (10.0, topDb / 10.0);
            const auto endEnergy = total * std::pow (10.0, endDb / 10.0);
            size_t from = 0;

            while (from < integralSize && integralAt (from) > topEnergy)
                ++from;

            // T30 starts where T20 does and ends no sooner: its search goes on
            // from T20's end.
            auto to = parameter == P::t30 && t20Range && t20Range->first == from ? t20Range->second : from;

            while (to < integralSize && integralAt (to) > endEnergy)
                ++to;

            if (parameter == P::t20)
                t20Range = std::pair (from, to);

            if (to >= integralSize)
            {
                value.reason = "the decay does not reach " + decibelText (endDb) + " before the noise";
                continue;
            }

            // Each point's level once: the fit passes over them twice.
            const auto stride = std::max ((size_t) 1, (to - from) / maxFitPoints);
            levels.resize ((to - from) / stride + 1);

            for (size_t i = 0; i < levels.size(); ++i)
                levels[i] = decayDbAt (from + i * stride);

            const auto line = fitLine ((size_t) 0, levels.size(), [=] (size_t i)
                                       { return (double) (from + i * stride) / sampleRate; },
                                       [&levels] (size_t i)
                                       { return levels[i]; });

            if (! line.valid || line.slope >= 0.0)
            {
                value.reason = "the response does not decay";
                continue;
            }

            value.value = -60.0 / line.slope;
            band.regressions[(size_t) parameter] = RoomAcoustics::Regression { band.startSeconds + (double) from / sampleRate,
                                                                               band.startSeconds + (double) to / sampleRate,
                                                                               line.slope,
                                                                               line.intercept - line.slope * band.startSeconds,
                                                                               line.correlation };
        }
    }

    if (! wanted.energyRatios)
        return band;

    // Clarity and definition: early against late energy, both from the integral.
    for (auto [parameter, seconds] : { std::pair (P::c50, 0.05), std::pair (P::c80, 0.08), std::pair (P::d50, 0.05) })
    {
        auto& value = band.values[(size_t) parameter];
        const auto split = (size_t) std::llround (seconds * sampleRate);

        if (split >= energy.size)
        {
            value.reason = "the response ends less than " + juce::String (juce::roundToInt (seconds * 1000.0)) + " ms after its start";
            continue;
        }

        const auto late = remainingFrom (split);
        const auto early = total - late;

        if (! (early > 0.0) || ! (late > 0.0))
        {
            value.reason = "the early or the late part holds no energy";
            continue;
        }

        value.value = parameter == P::d50 ? early / total : toDb (early / late);
    }

    // The centre time: the integral's first moment, the tail's included (in
    // four running sums, which the processor overlaps).
    double moments[4] = {};
    size_t i = 0;

    for (; i + 4 <= crossingIndex; i += 4)
        for (size_t j = 0; j < 4; ++j)
            moments[j] += (double) (i + j) * (e[i + j] - noise);

    for (; i < crossingIndex; ++i)
        moments[0] += (double) i * (e[i] - noise);

    auto moment = (moments[0] + moments[1]) + (moments[2] + moments[3]);

    if (k > 0.0)
        moment += crossingEnergy * ((double) crossingIndex / k + 1.0 / (k * k));

    if (moment > 0.0 && total > 0.0)
        band.values[P::ts].value = moment / total / sampleRate;
    else
        band.values[P::ts].reason = "the response holds no energy after its start";

    return band;
}

/** n doubles, not cleared: each is written before it is read. */
std::unique_ptr<double[]> uninitialised (size_t n) { return std::unique_ptr<double[]> (new double[n]); }
} // namespace

RoomAcoustics::Band RoomAcoustics::analyseBand (const std::vector<double>& response, double sampleRate, std::optional<double> startSeconds)
{
    const auto n = response.size();
    std::vector<double> energy (n), remaining (n + 1);

    for (size_t i = 0; i < n; ++i)
        energy[i] = response[i] * response[i];

    accumulateRemaining (energy.data(), remaining.data(), nullptr, nullptr, n);
    return analyseEnergy (energy.data(), remaining.data(), n, largestOf (energy.data(), n), sampleRate, startSeconds, {});
}

Outcome<RoomAcoustics::Analysis> RoomAcoustics::analyse (const float* samples,
                                                         int numSamples,
                                                         double sampleRate,
                                                         OctaveFilterBank::Bandwidth bandwidth,
                                                         double lowHz,
                                                         double highHz)
{
    if (numSamples < 1 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return Failure::badInput ("The impulse response is empty or has no sample rate.");

    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            return Failure::badInput ("The impulse response holds samples that are not numbers.");

    Analysis analysis;
    analysis.bandwidth = bandwidth;

    // The start is the response's own: the band limit's ringing comes before it.
    double largest = 0.0;

    for (int i = 0; i < numSamples; ++i)
        largest = std::max (largest, (double) samples[i] * (double) samples[i]);

    const auto broadbandStart = largest > 0.0 ? std::optional ((double) startIndex (samples, (size_t) numSamples, largest) / sampleRate) : std::nullopt;
    std::optional<Failure> failure;

    auto analyseBroadband = [&]
    {
        auto broadband = withinBand (samples, numSamples, sampleRate, lowHz, highHz);

        if (broadband)
            analysis.broadband = analyseBand (*broadband, sampleRate, broadbandStart);
        else
            failure = broadband.failure();
    };

    const OctaveFilterBank bank (bandwidth, sampleRate, juce::jmax (0.0, lowHz), highHz > 0.0 ? highHz : sampleRate);
    const auto& bands = bank.getBands();
    analysis.bands.resize (bands.size());

    if (bands.empty())
    {
        analyseBroadband();

        if (failure)
            return *failure;

        return analysis;
    }

    try
    {
        // Each rate the bands need, and its filter bank: the same design at that rate.
        const ReducedRates rates (samples, numSamples, sampleRate);
        std::vector<int> factors (bands.size()), distinctFactors;

        for (size_t b = 0; b < bands.size(); ++b)
        {
            factors[b] = rateFactorFor (bands[b], sampleRate);

            if (std::find (distinctFactors.begin(), distinctFactors.end(), factors[b]) == distinctFactors.end())
                distinctFactors.push_back (factors[b]);
        }

        std::vector<std::vector<float>> reduced (largestRateFactor + 1);
        std::vector<std::unique_ptr<OctaveFilterBank>> banks (largestRateFactor + 1);
        std::atomic<bool> outOfMemory { false };
        const ParallelRanges parallel (ParallelRanges::availableCores());

        parallel.run ((juce::int64) distinctFactors.size(), 1, [&] (juce::int64 begin, juce::int64 end)
                      {
            for (auto f = (size_t) begin; f < (size_t) end; ++f)
            {
                const auto factor = (size_t) distinctFactors[f];

                try
                {
                    reduced[factor] = factor == 1 ? std::vector<float> (samples, samples + numSamples) : rates.at ((int) factor);
                    banks[factor] = std::make_unique<OctaveFilterBank> (bandwidth, sampleRate / (double) factor, juce::jmax (0.0, lowHz), highHz > 0.0 ? highHz : sampleRate);
                }
                catch (const std::bad_alloc&)
                {
                    outOfMemory = true;
                }
            } });

        if (outOfMemory)
            throw std::bad_alloc();

        const auto bandsStartSeconds = broadbandStart ? (double) std::min ((size_t) numSamples - 1, (size_t) std::llround (juce::jmax (0.0, *broadbandStart) * sampleRate)) / sampleRate
                                                      : 0.0;

        // Bands of one rate in pairs, which one pass over its signal filters.
        std::vector<std::vector<size_t>> groups;

        for (auto b = bands.size(); b-- > 0;)
        {
            if (! groups.empty() && groups.back().size() < 2 && factors[groups.back().front()] == factors[b])
                groups.back().push_back (b);
            else
                groups.push_back ({ b });
        }

        // The broadband response and the bands are independent: the longest
        // first (the broadband, then the bands at the highest rate), on as
        // many threads as there are cores.
        parallel.run ((juce::int64) groups.size() + 1, 1, [&] (juce::int64 begin, juce::int64 end)
                      {
            for (auto task = (size_t) begin; task < (size_t) end; ++task)
            {
                try
                {
                    if (task == 0)
                    {
                        analyseBroadband();
                        continue;
                    }

                    const auto& group = groups[task - 1];
                    const auto factor = (size_t) factors[group.front()];
                    const auto& signal = reduced[factor];
                    const auto& reducedBank = *banks[factor];
                    const auto& candidates = reducedBank.getBands();
                    const auto rate = sampleRate / (double) factor;
                    const auto n = signal.size();

                    // Per band (one or two), its energy run forwards and
                    // backwards and what remains of each.
                    const auto count = group.size();
                    const auto stride = 4 * n + 2;
                    const auto block = uninitialised (count * stride);
                    OctaveFilterBank::SquaredOutputs outputs[2];
                    double* remainingForwards[2] {};

                    for (size_t g = 0; g < count; ++g)
                    {
                        const auto& band = bands[group[g]];
                        outputs[g].band = (int) (std::find_if (candidates.begin(), candidates.end(), [&] (const OctaveFilterBank::Band& c) { return c.nominalHz == band.nominalHz; }) - candidates.begin());
                        outputs[g].forwards = block.get() + g * stride;
                        outputs[g].backwards = outputs[g].forwards + n;
                        outputs[g].backwardsRemaining = outputs[g].backwards + n;
                        remainingForwards[g] = outputs[g].backwardsRemaining + n + 1;
                    }

                    reducedBank.filterSquaredBothWays (signal.data(), (int) n, outputs, (int) count);

                    if (remainingForwards[0] != nullptr)
                        accumulateRemaining (outputs[0].forwards, remainingForwards[0], outputs[1].forwards, remainingForwards[1], n);

                    for (size_t g = 0; g < count; ++g)
                    {
                        const auto& output = outputs[g];

                        // The decay from the band run backwards, so that the filter's own
                        // ringing stays out of it; the energy ratios from the band run
                        // forwards, from the broadband start delayed as the filter
                        // delays the band: a narrow band's own envelope may linger
                        // about the start's level.
                        auto& result = analysis.bands[group[g]];
                        result = analyseEnergy (output.backwards, output.backwardsRemaining, n, output.largestBackwards, rate, std::nullopt, { true, false });
                        const auto ratios = analyseEnergy (output.forwards, remainingForwards[g], n, output.largestForwards, rate, bandsStartSeconds + reducedBank.groupDelaySeconds (output.band), { false, true });

                        for (auto p : { c50, c80, d50, ts })
                            result.values[(size_t) p] = ratios.values[(size_t) p];

                        result.centreHz = bands[group[g]].centreHz;
                        result.nominalHz = bands[group[g]].nominalHz;
                    }
                }
                catch (const std::bad_alloc&)
                {
                    outOfMemory = true;
                }
            } });

        if (outOfMemory)
            throw std::bad_alloc();
    }
    catch (const std::bad_alloc&)
    {
        return Failure::notEnoughMemory ("Not enough memory to analyse the impulse response in bands.");
    }

    if (failure)
        return *failure;

    return analysis;
}
