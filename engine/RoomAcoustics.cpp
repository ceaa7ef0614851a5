#include "engine/RoomAcoustics.h"

#include "engine/FftwTransform.h"
#include "engine/ParallelRanges.h"
#include "engine/RegularisedDivision.h"

#include <algorithm>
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

double toDb (double energy) { return 10.0 * std::log10 (energy); }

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

Intervals averaged (const std::vector<double>& energy, size_t length, double floorEnergy)
{
    Intervals made;

    for (size_t start = 0; start < energy.size(); start += length)
    {
        const auto end = std::min (energy.size(), start + length);
        double sum = 0.0;

        for (auto i = start; i < end; ++i)
            sum += energy[i];

        made.centre.push_back (0.5 * (double) (start + end - 1));
        made.levelDb.push_back (toDb (std::max (sum / (double) (end - start), floorEnergy)));
    }

    return made;
}

double meanFrom (const std::vector<double>& energy, size_t from, double floorEnergy)
{
    from = std::min (from, energy.size() - 1);
    double sum = 0.0;

    for (auto i = from; i < energy.size(); ++i)
        sum += energy[i];

    return std::max (sum / (double) (energy.size() - from), floorEnergy);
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

Truncation lundeby (const std::vector<double>& energy, double sampleRate, double floorEnergy)
{
    Truncation found;
    const auto n = energy.size();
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
        FftwTransform transform (fftSize);
        auto block = transform.allocate();
        std::fill (block.get(), block.get() + fftSize + 2, 0.0f);
        std::copy (samples, samples + numSamples, block.get());
        transform.toSpectrum (block.get());
        spectrum.assign (block.get(), block.get() + fftSize + 2);
    }

    /** The response at the original rate over factor (a power of 2). */
    std::vector<float> at (int factor) const
    {
        const auto size = fftSize / factor;
        FftwTransform transform (size);
        transform.planBackward();
        auto block = transform.allocate();
        const auto bins = size / 2 + 1;
        const auto binHz = sampleRate / fftSize;
        const auto reducedRate = sampleRate / factor;

        for (int k = 0; k < bins; ++k)
        {
            const auto f = k * binHz;
            const auto share = f / reducedRate;
            const auto gain = factor == 1     ? 1.0
                              : share <= 0.35 ? 1.0
                              : share >= 0.45 ? 0.0
                                              : 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (share - 0.35) / 0.1));
            block[2 * (size_t) k] = (float) (spectrum[2 * (size_t) k] * gain / fftSize);
            block[2 * (size_t) k + 1] = (float) (spectrum[2 * (size_t) k + 1] * gain / fftSize);
        }

        transform.toSignal (block.get());
        const auto kept = (length + factor - 1) / factor;
        return std::vector<float> (block.get(), block.get() + kept);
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

RoomAcoustics::Band RoomAcoustics::analyseBand (const std::vector<double>& response, double sampleRate, std::optional<double> startSeconds)
{
    Band band;
    const auto n = response.size();
    double largest = 0.0;

    for (auto x : response)
        largest = std::max (largest, x * x);

    if (n == 0 || ! (largest > 0.0) || ! std::isfinite (largest))
    {
        for (auto& v : band.values)
            v.reason = "the response is silent";

        return band;
    }

    const auto start = startSeconds ? std::min (n - 1, (size_t) std::llround (juce::jmax (0.0, *startSeconds) * sampleRate))
                                    : startIndex (response.data(), n, largest);

    std::vector<double> energy (n - start);

    for (size_t i = 0; i < energy.size(); ++i)
        energy[i] = response[start + i] * response[start + i];

    const auto floorEnergy = largest * 1.0e-30;
    const auto truncation = lundeby (energy, sampleRate, floorEnergy);
    const auto noise = truncation.decays ? truncation.noise : 0.0;
    const auto crossingIndex = (size_t) std::llround (truncation.crossing);

    // The decay past the crossing, as the line's continuation: energy E e^(-k m).
    const auto k = -truncation.slopeDbPerSample * std::log (10.0) / 10.0;
    const auto crossingEnergy = truncation.decays && k > 0.0 ? std::pow (10.0, truncation.lineAtCrossingDb / 10.0) : 0.0;
    const auto tail = k > 0.0 ? crossingEnergy / k : 0.0;

    // Schroeder's backward integral, less the noise, plus the tail.
    std::vector<double> integral (crossingIndex + 1);
    integral[crossingIndex] = tail;

    for (auto i = crossingIndex; i-- > 0;)
        integral[i] = integral[i + 1] + energy[i] - noise;

    const auto total = integral[0];
    const auto smallest = total * 1.0e-30;

    for (auto& s : integral)
        s = std::max (s, smallest);

    auto remainingFrom = [&] (size_t index)
    { return index <= crossingIndex ? integral[index] : tail * std::exp (-k * (double) (index - crossingIndex)); };

    band.startSeconds = (double) start / sampleRate;
    band.truncationSeconds = (double) (start + crossingIndex) / sampleRate;
    band.noiseDb = toDb (std::max (truncation.noise, floorEnergy) / largest);
    // The energy the decay starts from is the integral's times its rate
    // (for e^(-k m), E0 = k ∫ e): steadier than any one interval's level.
    const auto startEnergy = k > 0.0 ? k * total : std::pow (10.0, truncation.peakDb / 10.0);
    band.dynamicRangeDb = toDb (startEnergy / std::max (truncation.noise, floorEnergy));

    // Decibels only where they are looked at: the view's points and the
    // lines' samples (the curve is smooth, so a few thousand of them fit it
    // as well as every one).
    auto decayDbAt = [&integral, total] (size_t i)
    { return toDb (integral[i] / total); };
    const auto step = std::max ((size_t) 1, (integral.size() + maxDecayPoints - 1) / maxDecayPoints);
    band.decayStepSeconds = (double) step / sampleRate;

    for (size_t i = 0; i < integral.size(); i += step)
        band.decayDb.push_back ((float) decayDbAt (i));

    // The decay times: a line through the curve from -5 dB (EDT: 0 dB) to the range's end.
    for (auto parameter : { edt, t20, t30 })
    {
        auto& value = band.values[(size_t) parameter];
        const auto topDb = parameter == edt ? 0.0 : -5.0;
        const auto endDb = evaluationEndDb (parameter);

        if (band.dynamicRangeDb < requiredRangeDb (parameter))
        {
            value.reason = "the decay is " + decibelText (band.dynamicRangeDb) + " above the noise, "
                           + juce::String (keyOf (parameter)).toUpperCase() + " needs " + decibelText (requiredRangeDb (parameter));
            continue;
        }

        const auto topEnergy = total * std::pow (10.0, topDb / 10.0);
        const auto endEnergy = total * std::pow (10.0, endDb / 10.0);
        size_t from = 0;

        while (from < integral.size() && integral[from] > topEnergy)
            ++from;

        auto to = from;

        while (to < integral.size() && integral[to] > endEnergy)
            ++to;

        if (to >= integral.size())
        {
            value.reason = "the decay does not reach " + decibelText (endDb) + " before the noise";
            continue;
        }

        const auto stride = std::max ((size_t) 1, (to - from) / maxFitPoints);
        const auto line = fitLine ((size_t) 0, (to - from) / stride + 1, [=] (size_t i)
                                   { return (double) (from + i * stride) / sampleRate; },
                                   [&, from, stride] (size_t i)
                                   { return decayDbAt (from + i * stride); });

        if (! line.valid || line.slope >= 0.0)
        {
            value.reason = "the response does not decay";
            continue;
        }

        value.value = -60.0 / line.slope;
        band.regressions[(size_t) parameter] = Regression { band.startSeconds + (double) from / sampleRate,
                                                            band.startSeconds + (double) to / sampleRate,
                                                            line.slope,
                                                            line.intercept - line.slope * band.startSeconds,
                                                            line.correlation };
    }

    // Clarity and definition: early against late energy, both from the integral.
    for (auto [parameter, seconds] : { std::pair (c50, 0.05), std::pair (c80, 0.08), std::pair (d50, 0.05) })
    {
        auto& value = band.values[(size_t) parameter];
        const auto split = (size_t) std::llround (seconds * sampleRate);

        if (split >= energy.size())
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

        value.value = parameter == d50 ? early / total : toDb (early / late);
    }

    // The centre time: the integral's first moment, the tail's included.
    double moment = 0.0;

    for (size_t i = 0; i < crossingIndex; ++i)
        moment += (double) i * (energy[i] - noise);

    if (k > 0.0)
        moment += crossingEnergy * ((double) crossingIndex / k + 1.0 / (k * k));

    if (moment > 0.0 && total > 0.0)
        band.values[ts].value = moment / total / sampleRate;
    else
        band.values[ts].reason = "the response holds no energy after its start";

    return band;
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
    auto broadband = withinBand (samples, numSamples, sampleRate, lowHz, highHz);

    if (! broadband)
        return broadband.failure();

    // The start is the response's own: the band limit's ringing comes before it.
    double largest = 0.0;

    for (int i = 0; i < numSamples; ++i)
        largest = std::max (largest, (double) samples[i] * (double) samples[i]);

    analysis.broadband = analyseBand (*broadband, sampleRate, largest > 0.0 ? std::optional ((double) startIndex (samples, (size_t) numSamples, largest) / sampleRate) : std::nullopt);

    const OctaveFilterBank bank (bandwidth, sampleRate, juce::jmax (0.0, lowHz), highHz > 0.0 ? highHz : sampleRate);
    const auto& bands = bank.getBands();
    analysis.bands.resize (bands.size());

    if (bands.empty())
        return analysis;

    try
    {
        // Each rate the bands need, and its filter bank: the same design at that rate.
        const ReducedRates rates (samples, numSamples, sampleRate);
        std::vector<int> factors (bands.size());

        for (size_t b = 0; b < bands.size(); ++b)
            factors[b] = rateFactorFor (bands[b], sampleRate);

        std::vector<std::vector<float>> reduced (largestRateFactor + 1);
        std::vector<std::unique_ptr<OctaveFilterBank>> banks (largestRateFactor + 1);

        for (auto factor : factors)
        {
            if (reduced[(size_t) factor].empty())
            {
                reduced[(size_t) factor] = factor == 1 ? std::vector<float> (samples, samples + numSamples) : rates.at (factor);
                banks[(size_t) factor] = std::make_unique<OctaveFilterBank> (bandwidth, sampleRate / factor, juce::jmax (0.0, lowHz), highHz > 0.0 ? highHz : sampleRate);
            }
        }

        // The bands are independent: one range each, on as many threads as there are cores.
        ParallelRanges (ParallelRanges::availableCores()).run ((juce::int64) bands.size(), 1, [&] (juce::int64 begin, juce::int64 end)
                                                               {
            for (auto b = (size_t) begin; b < (size_t) end; ++b)
            {
                const auto factor = (size_t) factors[b];
                const auto& signal = reduced[factor];
                const auto& reducedBank = *banks[factor];
                const auto& candidates = reducedBank.getBands();
                const auto index = (int) (std::find_if (candidates.begin(), candidates.end(), [&] (const OctaveFilterBank::Band& c) { return c.nominalHz == bands[b].nominalHz; }) - candidates.begin());
                const auto rate = sampleRate / (double) factor;

                // The decay from the band run backwards, so that the filter's own
                // ringing stays out of it; the energy ratios from the band run
                // forwards, from the broadband start delayed as the filter
                // delays the band: a narrow band's own envelope may linger
                // about the start's level.
                auto& result = analysis.bands[b];
                result = analyseBand (reducedBank.filter (signal.data(), (int) signal.size(), index, true), rate);
                const auto forwards = analyseBand (reducedBank.filter (signal.data(), (int) signal.size(), index, false), rate, analysis.broadband.startSeconds + reducedBank.groupDelaySeconds (index));

                for (auto p : { c50, c80, d50, ts })
                    result.values[(size_t) p] = forwards.values[(size_t) p];

                result.centreHz = bands[b].centreHz;
                result.nominalHz = bands[b].nominalHz;
            } });
    }
    catch (const std::bad_alloc&)
    {
        return Failure::notEnoughMemory ("Not enough memory to analyse the impulse response in bands.");
    }

    return analysis;
}
