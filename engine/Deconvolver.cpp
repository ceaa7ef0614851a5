#include "engine/Deconvolver.h"

#include "engine/FftwTransform.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>

namespace
{
fftwf_complex* asComplex (float* p) { return reinterpret_cast<fftwf_complex*> (p); }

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

//==============================================================================
/** Where the inverse filter sits in the sweep file. */
struct Layout
{
    int preSilence = 0;
    int active = 0;
    int postSilence = 0;
};

double energyOf (const float* s, int numSamples)
{
    std::mutex reduction;
    double energy = 0.0;

    FftwTransform::parallelFor (numSamples, [&] (int begin, int end)
                                {
        double sum = 0.0;

        for (int i = begin; i < end; ++i)
            sum += (double) s[i] * s[i];

        const std::lock_guard<std::mutex> guard (reduction);
        energy += sum; });

    return energy;
}

float dcOffset (const float* y, int numSamples, int quietEnd, int quietAgain)
{
    double sum = 0.0;
    juce::int64 count = 0;

    for (int i = 0; i < juce::jmin (quietEnd, numSamples); ++i, ++count)
        sum += y[i];

    for (int i = juce::jmax (0, quietAgain); i < numSamples; ++i, ++count)
        sum += y[i];

    return count >= 256 ? (float) (sum / (double) count) : 0.0f;
}

/** x - x is 0 for every finite x and NaN otherwise; eight sums of it run in
    step with the vector units, on every core.
*/
bool allFinite (const float* s, int numSamples)
{
    std::atomic<bool> finite { true };

    FftwTransform::parallelFor (numSamples, [s, &finite] (int begin, int end)
                                {
        float sums[8] = {};
        auto i = begin;

        for (; i + 8 <= end; i += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += s[i + j] - s[i + j];

        for (; i < end; ++i)
            sums[0] += s[i] - s[i];

        for (auto sum : sums)
            if (sum != 0.0f)
                finite = false; });

    return finite;
}

/** Finds the pre-silence P for which the inverse is the reversed active sweep
    s[P .. P + A - 1]. Every non-zero sweep sample must lie in that span, so P
    can only lie between (last non-zero - A + 1) and the first non-zero index;
    of those, the inverse correlates best with the true one. Whatever envelope
    the inverse carries is positive, so at the right offset the two agree in
    sign sample for sample.
*/
juce::String findLayout (const float* sweep, int numSweep, const float* inverse, int numInverse, Layout& layout)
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

    for (int p = lowest; p <= highest; ++p)
    {
        double score = 0.0;
        const auto numTerms = (numInverse + stride - 1) / stride;

        FftwTransform::parallelFor (numTerms, [&] (int begin, int end)
                                    {
            double sum = 0.0;

            for (int t = begin; t < end; ++t)
                sum += (double) sweep[p + t * stride] * (double) inverse[numInverse - 1 - t * stride];

            const std::lock_guard<std::mutex> guard (reduction);
            score += sum; });

        if (score > bestScore)
        {
            bestScore = score;
            best = p;
        }
    }

    std::atomic<juce::int64> agree { 0 }, both { 0 };

    FftwTransform::parallelFor (numInverse, [&] (int begin, int end)
                                {
        juce::int64 sliceAgree = 0, sliceBoth = 0;

        for (int j = begin; j < end; ++j)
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

//==============================================================================
/** The sweep's law and band, read from its own samples. */
struct Law
{
    bool exponential = false;
    double startFrequency = 0.0; // Hz
    double endFrequency = 0.0; // Hz
    double samplesPerNeper = 0.0; // L in samples: the frequency grows by e every L (exponential only)
};

/** Reads the law from the zero crossings of the active sweep, which the fades
    and the level never move: the instantaneous frequency is measured over
    runs of half periods at least 64 samples long, then fitted once as ln f and
    once as f, each a straight line in time. The better fit names the law; its
    line gives f1 at the first active sample and f2 at the last, and for an
    exponential sweep its slope is 1 / L directly, which places the harmonics.
*/
juce::String readLaw (const float* active, int numActive, double sampleRate, Law& law)
{
    std::vector<double> crossings;

    for (int j = 0; j + 1 < numActive; ++j)
    {
        const auto a = active[j];
        const auto b = active[j + 1];

        if (a == 0.0f && (j == 0 || active[j - 1] != 0.0f))
            crossings.push_back ((double) j);
        else if ((a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f))
            crossings.push_back ((double) j + (double) a / ((double) a - (double) b));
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

    for (int round = 0; round < 3; ++round)
    {
        Sums logSums;

        for (const auto& p : points)
            logSums.add (p.weight, p.time, std::log (p.frequency) - (round > 0 ? logBias (p.weight, logB) : 0.0));

        if (! logSums.solve (logA, logB))
            return "The sweep's frequency range cannot be read from it.";
    }

    if (! linSums.solve (linA, linB))
        return "The sweep's frequency range cannot be read from it.";

    // Both residuals relative to the fitted frequency, so they compare.
    double logError = 0.0, linError = 0.0;

    for (const auto& p : points)
    {
        const auto e = std::log (p.frequency) - logBias (p.weight, logB) - (logA + logB * p.time);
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

//==============================================================================
/** 0 inside the sweep's band, rising as a raised cosine to 1 an octave
    outside it: where the regularisation takes over.
*/
double outsideBand (double f, double f1, double f2)
{
    auto ramp = [] (double x)
    { return x >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * x); };

    if (f < f1)
        return ramp ((f1 - f) / (0.5 * f1));

    if (f > f2)
        return ramp ((f - f2) / f2);

    return 0.0;
}

/** Clipping: a sample at full scale or beyond. The top of a 16-bit file reads
    as 32767/32768, so that is full scale for every format.
*/
constexpr float fullScale = 32767.0f / 32768.0f;

double toDb (double ratio)
{
    return ratio > 0.0 ? 20.0 * std::log10 (ratio) : -std::numeric_limits<double>::infinity();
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

/** A channel counts as noisy when the last tenth of its IR lies within this of its peak. */
constexpr double noisyWithinDb = 40.0;

/** Harmonic orders reported at least (levels), and the most that are ever computed. */
constexpr int reportedHarmonics = 5;
constexpr int mostHarmonics = Deconvolver::Settings::maxHarmonicResponses;

Deconvolver::Result fail (const juce::String& message)
{
    Deconvolver::Result result;
    result.errorMessage = message;
    return result;
}

//==============================================================================
Deconvolver::Result run (const juce::AudioBuffer<float>& recording,
                         double recordingRate,
                         const juce::AudioBuffer<float>& sweepBuffer,
                         const juce::AudioBuffer<float>& inverseBuffer,
                         double sampleRate,
                         const Deconvolver::Settings& settings)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return fail ("The sweep's sample rate is not a positive number.");

    if (recordingRate != sampleRate)
        return fail ("The recording's sample rate (" + hertz (recordingRate) + ") differs from the sweep's ("
                     + hertz (sampleRate) + ").");

    if (sweepBuffer.getNumChannels() < 1 || sweepBuffer.getNumSamples() < 1)
        return fail ("The sweep is empty.");

    if (inverseBuffer.getNumChannels() < 1 || inverseBuffer.getNumSamples() < 1)
        return fail ("The inverse filter is empty.");

    const auto numChannels = recording.getNumChannels();
    const auto numRecorded = recording.getNumSamples();
    const auto numSweep = sweepBuffer.getNumSamples();
    const auto numInverse = inverseBuffer.getNumSamples();
    const auto* sweep = sweepBuffer.getReadPointer (0);
    const auto* inverse = inverseBuffer.getReadPointer (0);

    if (numChannels < 1 || numRecorded < 1)
        return fail ("The recording is empty.");

    if (numRecorded < numSweep)
        return fail ("The recording (" + juce::String (numRecorded) + " samples) is shorter than the sweep ("
                     + juce::String (numSweep) + " samples).");

    // IR sample n draws on the recording up to the sweep's last sample plus n,
    // so only that much of it is transformed: the default length (the
    // trailing silence) needs no more than the sweep file's length. Circular
    // results wrap: the positive times and the negative ones (down to minus
    // the active sweep, where the harmonics lie) must not overlap. The plan is
    // made for this bound before the layout is known, and again in the rare
    // case that the layout needs more (a sweep file with no trailing silence).
    const auto wantedIr = settings.irSeconds >= 0.0 ? std::ceil (settings.irSeconds * sampleRate) : (double) numSweep;
    const auto usedBound = (int) juce::jmin ((double) numRecorded, (double) numSweep + wantedIr);
    auto fftSize = FftwTransform::goodSize ((juce::int64) usedBound + numInverse);

    if (fftSize == 0)
        return fail ("The recording is too long to deconvolve in one piece.");

    // Planning tabulates twiddle factors, as long as a transform takes: the
    // forward plan is made while the inputs are checked and read, the
    // backward one while the forward transforms run.
    auto planForward = runAside ([fftSize]
                                 { return std::make_unique<FftwTransform> (fftSize); });

    if (! allFinite (sweep, numSweep) || ! allFinite (inverse, numInverse))
        return fail ("The sweep or the inverse filter contains samples that are not finite numbers.");

    for (int c = 0; c < numChannels; ++c)
        if (! allFinite (recording.getReadPointer (c), numRecorded))
            return fail ("The recording contains samples that are not finite numbers.");

    Layout layout;

    if (auto error = findLayout (sweep, numSweep, inverse, numInverse, layout); error.isNotEmpty())
        return fail (error);

    Law law;

    if (auto error = readLaw (sweep + layout.preSilence, layout.active, sampleRate, law); error.isNotEmpty())
        return fail (error);

    // The IR's length: the trailing silence, or what was asked for, and never
    // more than the recording holds after the sweep's last sample.
    const auto available = numRecorded - layout.preSilence - layout.active + 1;
    juce::StringArray warnings;
    int numIr = layout.postSilence > 0 ? layout.postSilence : available;

    if (settings.irSeconds >= 0.0)
    {
        const auto wanted = settings.irSeconds * sampleRate;
        numIr = wanted >= (double) available ? available : juce::jmax (1, juce::roundToInt (wanted));

        if (wanted > (double) available + 0.5)
            warnings.add ("The recording holds only " + juce::String ((double) available / sampleRate, 3)
                          + " s after the sweep: the impulse response is cut there.");
    }

    numIr = juce::jlimit (1, available, numIr);
    const auto numUsed = (int) juce::jmin ((juce::int64) numRecorded, (juce::int64) layout.preSilence + layout.active + numIr);

    if ((juce::int64) numUsed + numInverse > fftSize)
    {
        fftSize = FftwTransform::goodSize ((juce::int64) numUsed + numInverse);

        if (fftSize == 0)
            return fail ("The recording is too long to deconvolve in one piece.");

        planForward.wait();
        planForward = runAside ([fftSize]
                                { return std::make_unique<FftwTransform> (fftSize); });
    }

    const auto numBins = fftSize / 2 + 1;

    // Harmonic k of an exponential sweep arrives L ln k before time zero. Each
    // owns the time from the geometric middle to its higher neighbour up to
    // the middle to its lower one; orders without band left (k f1 >= f2) or
    // beyond the sweep's reach are skipped.
    struct HarmonicWindow
    {
        int order;
        double arrival, before, after; // samples
    };

    std::vector<HarmonicWindow> windows;

    if (law.exponential)
    {
        const auto l = law.samplesPerNeper;
        const auto wantedOrders = juce::jlimit (reportedHarmonics, mostHarmonics, settings.harmonicResponses);

        for (int k = 2; k <= wantedOrders; ++k)
        {
            const auto arrival = l * std::log ((double) k);
            const auto before = l * std::log ((k + 0.5) / k);
            const auto after = l * std::log (k / (k - 0.5));

            if ((double) k * law.startFrequency >= law.endFrequency
                || arrival + before >= (double) (layout.preSilence + layout.active - 1))
                break;

            windows.push_back ({ k, arrival, before, after });
        }
    }

    Deconvolver::Result result;
    result.sampleRate = sampleRate;
    result.lowFrequency = law.startFrequency;
    result.highFrequency = law.endFrequency;
    result.exponential = law.exponential;
    result.impulseResponse.setSize (numChannels, numIr);

    for (const auto& w : windows)
    {
        Deconvolver::Harmonic h;
        h.order = w.order;
        h.arrivalSeconds = w.arrival / sampleRate;

        if (w.order <= settings.harmonicResponses)
            h.response.setSize (numChannels, juce::jlimit (1, numIr, (int) std::floor (w.after)));

        result.harmonics.push_back (std::move (h));
    }

    // The classic IR is y ⊛ v, coloured by the reference r = x ⊛ v (fades, the
    // sweep's own spectrum, the inverse's envelope). Dividing by it leaves
    // Y·V / (X·V) = Y / X wherever V is not zero: the inverse cancels, so we
    // divide by the sweep's spectrum X itself, which keeps a weak inverse
    // (a linear sweep's, with or without an envelope) from weakening the band.
    // The division is regularised, H = Y·conj (X) / (|X|² + ε):
    //  - everywhere by the rounding noise of the transforms (below);
    //  - outside the band (fading in over an octave) by 0.1 |Y|² / g², g²
    //    being the system's power gain in the band. There |H| stays below
    //    1.6 g whatever the recording holds that the sweep cannot explain
    //    (noise, harmonics above f2, a DC offset), while a clean system keeps
    //    0.91 of its gain: its band limit is shallow, so little of its ringing
    //    falls before sample 0, where the IR starts, or into the band.
    auto transform = planForward.get();
    auto& plans = *transform;
    auto planBackward = runAside ([&plans]
                                  { plans.planBackward(); });
    auto work = plans.allocate();
    auto sweepSpectrum = plans.allocate();

    // Copies, fills and per-bin arithmetic run on the cores as the transforms do.
    auto load = [fftSize] (float* block, const float* samples, int numSamples, float offset)
    {
        FftwTransform::parallelFor (fftSize + 2, [=] (int begin, int end)
                                    {
            const auto copied = juce::jlimit (begin, end, numSamples);

            if (offset == 0.0f)
                std::copy (samples + begin, samples + copied, block + begin);
            else
                for (int i = begin; i < copied; ++i)
                    block[i] = samples[i] - offset;

            std::fill (block + copied, block + end, 0.0f); });
    };

    load (sweepSpectrum.get(), sweep, numSweep, 0.0f);
    plans.toSpectrum (sweepSpectrum.get());

    const auto* x = asComplex (sweepSpectrum.get());
    const auto binHz = sampleRate / fftSize;
    // The system's gain is measured inside 2 f1 .. f2 / 2, clear of the fades,
    // or across the whole band of a sweep narrower than two octaves.
    const auto wide = 4.0 * law.startFrequency < law.endFrequency;
    const auto gainLow = wide ? 2.0 * law.startFrequency : law.startFrequency;
    const auto gainHigh = wide ? 0.5 * law.endFrequency : law.endFrequency;
    const auto bandFirst = juce::jlimit (0, numBins - 1, (int) std::ceil (gainLow / binHz));
    const auto bandLast = juce::jlimit (bandFirst, numBins - 1, (int) std::floor (gainHigh / binHz));
    // Rounding: a float transform of a signal of energy E leaves each bin an
    // error of variance about 2^-48 log2 (N) E. Dividing by bins of X below a
    // hundred times that (the sweep's and the recording's, referred to the
    // sweep) would only amplify it.
    const auto roundingPerEnergy = 100.0 * std::ldexp (1.0, -48) * std::log2 ((double) fftSize);
    const auto sweepEnergy = energyOf (sweep, numSweep);

    // The harmonics' windows share one transform, of the longest (the second's),
    // planned once the backward plan is done with the planner.
    std::unique_ptr<FftwTransform> windowTransform;
    FftwTransform::Block block;

    // One channel at a time through the work array.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* y = recording.getReadPointer (c);
        auto* w = work.get();

        std::atomic<juce::int64> clipped { 0 };

        FftwTransform::parallelFor (numRecorded, [y, &clipped] (int begin, int end)
                                    {
            juce::int64 count = 0;

            for (int i = begin; i < end; ++i)
                count += std::abs (y[i]) >= fullScale ? 1 : 0;

            clipped += count; });

        result.clippedSamples += clipped;
        // A DC offset is a step as long as the recording, whose edges leak
        // into the band; it is measured where the system cannot answer the
        // sweep (before its first sample, and after the IR's end) and taken
        // off. Without 256 such samples it stays.
        const auto offset = dcOffset (y, numRecorded, layout.preSilence, layout.preSilence + layout.active - 1 + numIr);
        load (w, y, numUsed, offset);
        plans.toSpectrum (w);

        auto* spectrum = asComplex (w);
        double recorded = 0.0, swept = 0.0;

        for (int k = bandFirst; k <= bandLast; ++k)
        {
            recorded += (double) spectrum[k][0] * spectrum[k][0] + (double) spectrum[k][1] * spectrum[k][1];
            swept += (double) x[k][0] * x[k][0] + (double) x[k][1] * x[k][1];
        }

        const auto unexplainedWeight = recorded > 0.0 ? 0.1 * swept / recorded : 0.0;
        const auto floorTerm = roundingPerEnergy * (sweepEnergy + (recorded > 0.0 ? energyOf (y, numUsed) * swept / recorded : 0.0));

        // The backward transform's scale, 1/N, rides along.
        const auto scale = 1.0 / fftSize;

        FftwTransform::parallelFor (numBins, [&] (int begin, int end)
                                    {
            for (int k = begin; k < end; ++k)
            {
                const auto xRe = (double) x[k][0], xIm = (double) x[k][1];
                const auto yRe = (double) spectrum[k][0], yIm = (double) spectrum[k][1];
                const auto outside = outsideBand (k * binHz, law.startFrequency, law.endFrequency);
                const auto denominator = xRe * xRe + xIm * xIm + floorTerm + outside * (yRe * yRe + yIm * yIm) * unexplainedWeight;
                const auto factor = denominator > 0.0 ? scale / denominator : 0.0;
                spectrum[k][0] = (float) ((yRe * xRe + yIm * xIm) * factor);
                spectrum[k][1] = (float) ((yIm * xRe - yRe * xIm) * factor);
            } });

        if (planBackward.valid())
            planBackward.get();

        plans.toSignal (w);

        if (windowTransform == nullptr && ! windows.empty())
        {
            juce::int64 longest = 0;

            for (const auto& win : windows)
                longest = juce::jmax (longest, (juce::int64) std::llround (win.before) + (juce::int64) std::llround (win.after));

            windowTransform = std::make_unique<FftwTransform> (FftwTransform::goodSize (longest));
            block = windowTransform->allocate();
        }

        auto* ir = result.impulseResponse.getWritePointer (c);
        std::copy (w, w + numIr, ir);

        // Negative time t lives at fftSize - t.
        auto at = [w, fftSize] (juce::int64 t)
        { return w[(t % fftSize + fftSize) % fftSize]; };
        // Levels compare power inside the harmonic's own band, k f1 .. f2, over
        // windows of equal length: that is the ratio of the two magnitude
        // responses averaged over the band, blind to the harmonic's phase and
        // to the slow products (the DC of x², say) below its band.
        for (size_t h = 0; h < windows.size(); ++h)
        {
            const auto& win = windows[h];
            const auto start = (juce::int64) std::llround (-win.arrival);
            const auto before = (juce::int64) std::llround (win.before);
            const auto length = (int) (before + (juce::int64) std::llround (win.after));
            const auto windowBinHz = sampleRate / windowTransform->getSize();
            const auto lowBin = (int) std::ceil (win.order * law.startFrequency / windowBinHz);
            const auto highBin = juce::jmin (windowTransform->getNumBins() - 1, (int) std::floor (law.endFrequency / windowBinHz));

            auto bandPower = [&] (juce::int64 from)
            {
                std::fill (block.get(), block.get() + windowTransform->getSize() + 2, 0.0f);

                for (int i = 0; i < length; ++i)
                    block[(size_t) i] = at (from + i);

                windowTransform->toSpectrum (block.get());
                double sum = 0.0;

                for (int k = lowBin; k <= highBin; ++k)
                    sum += (double) block[2 * (size_t) k] * block[2 * (size_t) k] + (double) block[2 * (size_t) k + 1] * block[2 * (size_t) k + 1];

                return sum;
            };

            const auto harmonicPower = bandPower (start - before);
            const auto linearPower = bandPower (-before);
            const auto level = linearPower > 0.0 && harmonicPower > 0.0
                                   ? 10.0 * std::log10 (harmonicPower / linearPower)
                                   : -std::numeric_limits<double>::infinity();
            result.harmonics[h].levelDb.push_back (level);

            auto& response = result.harmonics[h].response;

            for (int i = 0; i < response.getNumSamples(); ++i)
                response.setSample (c, i, at (start + i));
        }

        // Peak, silence and the noise floor.
        int peakIndex = 0;
        float peak = 0.0f;

        for (int i = 0; i < numIr; ++i)
        {
            if (std::abs (ir[i]) > peak)
            {
                peak = std::abs (ir[i]);
                peakIndex = i;
            }
        }

        result.peakSample.push_back (peakIndex);
        result.peakDbfs.push_back (toDb (peak));

        const auto tailStart = numIr - juce::jmax (1, numIr / 10);
        double tail = 0.0;

        for (int i = tailStart; i < numIr; ++i)
            tail += (double) ir[i] * ir[i];

        const auto tailDb = toDb (std::sqrt (tail / (numIr - tailStart))) - toDb (peak);
        result.tailDb.push_back (peak > 0.0f ? tailDb : -std::numeric_limits<double>::infinity());

        if (std::all_of (y, y + numRecorded, [] (float s)
                         { return s == 0.0f; }))
            warnings.add (channelName (c, numChannels) + " is silent: its impulse response is zero.");
        else if (peak > 0.0f && tailDb > -noisyWithinDb)
            warnings.add (channelName (c, numChannels) + ": the last tenth of the impulse response is only "
                          + juce::String (-tailDb, 1) + " dB below its peak (noise, or a decay longer than the response).");
    }

    if (result.clippedSamples > 0)
        warnings.insert (0, "The recording is clipped: " + juce::String (result.clippedSamples) + " samples at or beyond full scale.");

    result.warnings = warnings;
    result.success = true;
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
    try
    {
        return run (recording, recordingSampleRate, sweep, inverse, sweepSampleRate, settings);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("Not enough memory to deconvolve a recording of this length.");
    }
}
