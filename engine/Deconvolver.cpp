#include "engine/Deconvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace
{
//==============================================================================
// FFTW: single precision, real to complex, in place. Its planner keeps global
// state (the thread count included), so planning and destroying plans go
// through one mutex; executing a plan on new arrays is safe from any thread.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

/** FFTW's parallel loops run on threads of our own that end with the loop, so
    no worker outlives the call that needed it.
*/
void runParallelLoop (void* (*work) (char*), char* jobData, size_t elementSize, int numJobs, void*)
{
    std::vector<std::thread> helpers;
    helpers.reserve ((size_t) juce::jmax (0, numJobs - 1));

    for (int i = 1; i < numJobs; ++i)
    {
        auto* job = jobData + elementSize * (size_t) i;

        try
        {
            helpers.emplace_back ([work, job]
                                  { work (job); });
        }
        catch (...)
        {
            // No thread to be had: this one does the job itself.
            work (job);
        }
    }

    work (jobData);

    for (auto& helper : helpers)
        helper.join();
}

/** Below this size a transform is too short for threads to pay for themselves. */
constexpr int minimumThreadedSize = 1 << 18;

int threadsFor (int fftSize)
{
    if (fftSize < minimumThreadedSize)
        return 1;

    return juce::jlimit (1, 16, (int) std::thread::hardware_concurrency());
}

struct FftwFree
{
    void operator() (float* p) const { fftwf_free (p); }
};

using SampleBlock = std::unique_ptr<float[], FftwFree>;

/** Room for one in-place transform of fftSize real samples (fftSize + 2 floats). */
SampleBlock allocateTransform (int fftSize)
{
    auto* p = static_cast<float*> (fftwf_malloc (sizeof (float) * ((size_t) fftSize + 2)));

    if (p == nullptr)
        throw std::bad_alloc();

    return SampleBlock (p);
}

fftwf_complex* asComplex (float* p) { return reinterpret_cast<fftwf_complex*> (p); }

/** A forward and a backward plan of one size, for in-place arrays from allocateTransform. */
struct TransformPlans
{
    TransformPlans (int fftSize, float* sampleArray)
    {
        static std::once_flag threadsReady;
        std::call_once (threadsReady, []
                        {
            if (fftwf_init_threads() != 0)
                fftwf_threads_set_callback (runParallelLoop, nullptr); });

        const std::lock_guard<std::mutex> guard (plannerLock());
        fftwf_plan_with_nthreads (threadsFor (fftSize));
        forward = fftwf_plan_dft_r2c_1d (fftSize, sampleArray, asComplex (sampleArray), FFTW_ESTIMATE);
        backward = fftwf_plan_dft_c2r_1d (fftSize, asComplex (sampleArray), sampleArray, FFTW_ESTIMATE);

        if (forward == nullptr || backward == nullptr)
        {
            release();
            throw std::bad_alloc();
        }
    }

    ~TransformPlans()
    {
        const std::lock_guard<std::mutex> guard (plannerLock());
        release();
    }

    void release()
    {
        if (forward != nullptr)
            fftwf_destroy_plan (forward);

        if (backward != nullptr)
            fftwf_destroy_plan (backward);

        forward = backward = nullptr;
    }

    void toSpectrum (float* block) const { fftwf_execute_dft_r2c (forward, block, asComplex (block)); }
    void toSignal (float* block) const { fftwf_execute_dft_c2r (backward, asComplex (block), block); }

    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TransformPlans)
};

/** The smallest even size of at least minimum whose only prime factors are 2,
    3, 5 and 7: FFTW is fast on all of them, and they lie far closer above
    any length than the next power of two. 0 when none fits an int.
*/
int goodTransformSize (juce::int64 minimum)
{
    const juce::int64 limit = std::numeric_limits<int>::max();
    minimum = juce::jmax ((juce::int64) 2, minimum);

    if (minimum > limit)
        return 0;

    juce::int64 best = std::numeric_limits<juce::int64>::max();

    for (juce::int64 p7 = 1; p7 < best && p7 <= 2 * minimum; p7 *= 7)
        for (juce::int64 p5 = p7; p5 < best && p5 <= 2 * minimum; p5 *= 5)
            for (juce::int64 p3 = p5; p3 < best && p3 <= 2 * minimum; p3 *= 3)
            {
                auto size = p3 * 2;

                while (size < minimum)
                    size *= 2;

                best = juce::jmin (best, size);
            }

    return best <= limit ? (int) best : 0;
}

//==============================================================================
/** Where the inverse filter sits in the sweep file. */
struct Layout
{
    int preSilence = 0;
    int active = 0;
    int postSilence = 0;
};

bool allFinite (const float* s, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (s[i]))
            return false;

    return true;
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
    const auto candidates = (juce::int64) (highest - lowest + 1);
    const auto stride = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 64, candidates / 8 + 1);
    auto bestScore = -std::numeric_limits<double>::infinity();
    auto best = lowest;

    for (int p = lowest; p <= highest; ++p)
    {
        double score = 0.0;

        for (int j = 0; j < numInverse; j += stride)
            score += (double) sweep[p + j] * (double) inverse[numInverse - 1 - j];

        if (score > bestScore)
        {
            bestScore = score;
            best = p;
        }
    }

    juce::int64 agree = 0, both = 0;

    for (int j = 0; j < numInverse; ++j)
    {
        const auto s = sweep[best + j];
        const auto v = inverse[numInverse - 1 - j];

        if (s != 0.0f && v != 0.0f)
        {
            ++both;
            agree += (s > 0.0f) == (v > 0.0f) ? 1 : 0;
        }
    }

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

    Sums logSums, linSums;

    for (const auto& p : points)
    {
        logSums.add (p.weight, p.time, std::log (p.frequency));
        linSums.add (p.weight, p.time, p.frequency);
    }

    double logA = 0, logB = 0, linA = 0, linB = 0;

    if (! logSums.solve (logA, logB) || ! linSums.solve (linA, linB))
        return "The sweep's frequency range cannot be read from it.";

    // Both residuals relative to the fitted frequency, so they compare.
    double logError = 0.0, linError = 0.0;

    for (const auto& p : points)
    {
        const auto e = std::log (p.frequency) - (logA + logB * p.time);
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
/** How strongly the reference is regularised at frequency f: 0 inside the
    sweep's band, rising as a raised cosine over log frequency to 1 an octave
    outside it.
*/
double outsideBand (double f, double f1, double f2)
{
    auto ramp = [] (double octaves)
    {
        if (octaves <= 0.0)
            return 0.0;

        if (octaves >= 1.0)
            return 1.0;

        return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * octaves);
    };

    if (f < f1)
        return f <= 0.0 ? 1.0 : ramp (std::log2 (f1 / f));

    if (f > f2)
        return ramp (std::log2 (f / f2));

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

juce::String channelName (int channel, int numChannels)
{
    return numChannels == 1 ? juce::String ("The recording") : "Channel " + juce::String (channel + 1);
}

/** A channel counts as noisy when the last tenth of its IR lies within this of its peak. */
constexpr double noisyWithinDb = 40.0;

/** Harmonic orders reported at least (levels), and the most that are ever computed. */
constexpr int reportedHarmonics = 5;
constexpr int mostHarmonics = 16;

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
        return fail ("The recording's sample rate (" + juce::String (recordingRate) + " Hz) differs from the sweep's ("
                     + juce::String (sampleRate) + " Hz).");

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

    if (settings.irSeconds >= 0.0 && std::isfinite (settings.irSeconds))
    {
        const auto wanted = settings.irSeconds * sampleRate;
        numIr = wanted >= (double) available ? available : juce::jmax (1, juce::roundToInt (wanted));

        if (wanted > (double) available + 0.5)
            warnings.add ("The recording holds only " + juce::String ((double) available / sampleRate, 3)
                          + " s after the sweep: the impulse response is cut there.");
    }

    numIr = juce::jlimit (1, available, numIr);

    // Circular results wrap: the positive times of the recording and the
    // negative ones (down to minus the active sweep, where the harmonics lie)
    // must not overlap.
    const auto fftSize = goodTransformSize ((juce::int64) numRecorded + numInverse);

    if (fftSize == 0)
        return fail ("The recording is too long to deconvolve in one piece.");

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

    // The spectra of the sweep X and of the inverse V. The classic IR is y ⊛ v,
    // which the reference R = X·V colours; dividing by R leaves Y / X exactly,
    // whatever envelope the inverse carries. The division is regularised so
    // that it is exact inside the sweep's band and fades into the plain
    // (attenuated) classic result an octave outside it:
    //     G = V·conj (R) / (|R|² + ε),  ε = max |R|² · (1e-10 + outsideBand (f)).
    auto work = allocateTransform (fftSize);
    auto correction = allocateTransform (fftSize);
    const TransformPlans plans (fftSize, work.get());

    std::fill (work.get(), work.get() + fftSize + 2, 0.0f);
    std::copy (sweep, sweep + numSweep, work.get());
    plans.toSpectrum (work.get());

    std::fill (correction.get(), correction.get() + fftSize + 2, 0.0f);
    std::copy (inverse, inverse + numInverse, correction.get());
    plans.toSpectrum (correction.get());

    auto* x = asComplex (work.get());
    auto* g = asComplex (correction.get());
    double largest = 0.0;

    for (int k = 0; k < numBins; ++k)
    {
        // R = X·V, kept in the sweep's array.
        const auto re = (double) x[k][0] * g[k][0] - (double) x[k][1] * g[k][1];
        const auto im = (double) x[k][0] * g[k][1] + (double) x[k][1] * g[k][0];
        x[k][0] = (float) re;
        x[k][1] = (float) im;
        largest = juce::jmax (largest, re * re + im * im);
    }

    // The backward transform's scale, 1/N, goes into G too.
    const auto binHz = sampleRate / fftSize;
    const auto scale = 1.0 / fftSize;

    for (int k = 0; k < numBins; ++k)
    {
        const auto rRe = (double) x[k][0], rIm = (double) x[k][1];
        const auto vRe = (double) g[k][0], vIm = (double) g[k][1];
        const auto epsilon = largest * (1.0e-10 + outsideBand (k * binHz, law.startFrequency, law.endFrequency));
        const auto denominator = rRe * rRe + rIm * rIm + epsilon;
        const auto factor = denominator > 0.0 ? scale / denominator : 0.0;
        g[k][0] = (float) ((vRe * rRe + vIm * rIm) * factor);
        g[k][1] = (float) ((vIm * rRe - vRe * rIm) * factor);
    }

    // One channel at a time through the work array.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* y = recording.getReadPointer (c);
        auto* w = work.get();

        for (int i = 0; i < numRecorded; ++i)
            result.clippedSamples += std::abs (y[i]) >= fullScale ? 1 : 0;

        std::copy (y, y + numRecorded, w);
        std::fill (w + numRecorded, w + fftSize + 2, 0.0f);
        plans.toSpectrum (w);

        auto* spectrum = asComplex (w);

        for (int k = 0; k < numBins; ++k)
        {
            const auto re = spectrum[k][0] * g[k][0] - spectrum[k][1] * g[k][1];
            const auto im = spectrum[k][0] * g[k][1] + spectrum[k][1] * g[k][0];
            spectrum[k][0] = re;
            spectrum[k][1] = im;
        }

        plans.toSignal (w);

        auto* ir = result.impulseResponse.getWritePointer (c);
        std::copy (w, w + numIr, ir);

        // Negative time t lives at fftSize - t.
        auto at = [w, fftSize] (juce::int64 t)
        { return w[(t % fftSize + fftSize) % fftSize]; };
        auto energy = [&at] (juce::int64 from, juce::int64 to)
        {
            double sum = 0.0;

            for (auto t = from; t < to; ++t)
                sum += (double) at (t) * (double) at (t);

            return sum;
        };

        for (size_t h = 0; h < windows.size(); ++h)
        {
            const auto& win = windows[h];
            const auto start = (juce::int64) std::llround (-win.arrival);
            const auto before = (juce::int64) std::llround (win.before);
            const auto after = (juce::int64) std::llround (win.after);
            const auto harmonicEnergy = energy (start - before, start + after);
            const auto linearEnergy = energy (-before, after);
            const auto level = linearEnergy > 0.0 && harmonicEnergy > 0.0
                                   ? 10.0 * std::log10 (harmonicEnergy / linearEnergy)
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
        warnings.insert (0, "The recording is clipped: " + juce::String (result.clippedSamples) + " samples at full scale.");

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
