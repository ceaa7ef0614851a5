#include "engine/DistortionAnalysis.h"

#include "engine/Deconvolver.h"
#include "engine/FftwTransform.h"
#include "engine/ImpulseResponseAnalysis.h"
#include "engine/RegularisedDivision.h"
#include "engine/SweepLayout.h"

#include <cmath>
#include <new>

namespace
{
/** Bins no wider than 1 / this, so that the lowest 1/12 octaves hold a few. */
constexpr double finestBinSeconds = 2.0;

/** The power spectrum of a stretch of samples, summed bin by bin for band sums. */
class PowerSpectrum
{
public:
    PowerSpectrum (const float* samples, int length, double sampleRate)
    {
        FftwTransform transform (FftwTransform::goodSize (juce::jmax ((juce::int64) length, (juce::int64) (finestBinSeconds * sampleRate))));
        binHz = sampleRate / transform.getSize();
        auto block = transform.allocate();
        std::fill (block.get(), block.get() + transform.getSize() + 2, 0.0f);
        std::copy (samples, samples + length, block.get());
        transform.toSpectrum (block.get());
        cumulative.assign ((size_t) transform.getNumBins() + 1, 0.0);

        for (int k = 0; k < transform.getNumBins(); ++k)
        {
            const auto re = (double) block[2 * (size_t) k], im = (double) block[2 * (size_t) k + 1];
            cumulative[(size_t) k + 1] = cumulative[(size_t) k] + re * re + im * im;
        }
    }

    /** Mean power per bin from lowHz to highHz. */
    double mean (double lowHz, double highHz) const
    {
        const auto last = (int) cumulative.size() - 2;
        const auto first = juce::jlimit (0, last, (int) std::lround (lowHz / binHz));
        const auto end = juce::jlimit (first, last, (int) std::lround (highHz / binHz));
        return (cumulative[(size_t) end + 1] - cumulative[(size_t) first]) / (end - first + 1);
    }

    /** Mean power over the 1/12 octave centred on a frequency. */
    double around (double hz) const
    {
        const auto half = std::pow (2.0, 0.5 / DistortionAnalysis::pointsPerOctave);
        return mean (hz / half, hz * half);
    }

private:
    double binHz = 1.0;
    std::vector<double> cumulative;
};

double toDb (double power) { return 10.0 * std::log10 (power); }

/** Room after a recording for the band limit's ringing (its lowest ramp spans an octave below the band). */
constexpr double bandLimitMarginSeconds = 0.5;

/** Keeps only the sweep's band of every channel, in place, with the
    deconvolver's own ramps out of it. The second deconvolution sees a recording
    with no measurable noise (its quiet parts are the lead's zeros), so it
    divides exactly out of band, where the sweep is faint: a nonlinearity's
    products above the band, or the recording's noise, would come out huge
    there and leak into every window's band.
*/
std::optional<Failure> keepBand (juce::AudioBuffer<float>& buffer, double startHz, double endHz, double sampleRate)
{
    const auto margin = (int) std::lround (bandLimitMarginSeconds * sampleRate);
    auto made = FftwTransform::create (FftwTransform::goodSize ((juce::int64) buffer.getNumSamples() + margin));

    if (! made)
        return made.failure();

    auto& transform = **made;

    if (auto failure = transform.tryPlanBackward())
        return failure;

    const auto size = transform.getSize();
    const RegularisedDivision band (startHz, endHz, sampleRate, size);
    auto block = transform.allocate();

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* b = block.get();
        std::fill (b, b + size + 2, 0.0f);
        std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples(), b);
        transform.toSpectrum (b);

        for (int k = 0; k < transform.getNumBins(); ++k)
        {
            const auto gain = (float) ((1.0 - band.outsideWeight (k * sampleRate / size)) / size);
            b[2 * (size_t) k] *= gain;
            b[2 * (size_t) k + 1] *= gain;
        }

        transform.toSignal (b);
        buffer.copyFrom (c, 0, b, buffer.getNumSamples());
    }

    return std::nullopt;
}

/** The three spectra one harmonic's level and floor need. */
struct Spectra
{
    PowerSpectrum harmonic, linear, noise;

    /** Noise power grows with the window: this brings the noise window's to the harmonic's. */
    double noiseScale = 1.0;
};

DistortionAnalysis::Channel analyseChannel (const float* ir, int numSamples, int onset, double samplesPerNeper, const Deconvolver::Result& law)
{
    DistortionAnalysis::Channel channel;
    const auto rate = law.sampleRate;
    std::vector<std::optional<Spectra>> spectra;

    for (int k = 2; k <= DistortionAnalysis::highestOrder; ++k)
    {
        const auto arrival = onset - (int) std::lround (samplesPerNeper * std::log ((double) k));
        const auto before = (int) std::floor (samplesPerNeper * std::log ((k + 0.5) / k));
        const auto length = before + (int) std::floor (samplesPerNeper * std::log (k / (k - 0.5)));
        // All of the last quarter, for a steady estimate, scaled to the window.
        const auto noiseLength = (numSamples - onset) / 4;

        if ((double) k * law.lowFrequency >= law.highFrequency || arrival - before < 0 || noiseLength < 1 || onset - before + length > numSamples)
        {
            spectra.emplace_back();
            continue;
        }

        spectra.push_back (Spectra { PowerSpectrum (ir + arrival - before, length, rate),
                                     PowerSpectrum (ir + onset - before, length, rate),
                                     PowerSpectrum (ir + numSamples - noiseLength, noiseLength, rate),
                                     (double) length / noiseLength });

        const auto& s = *spectra.back();
        const auto linear = s.linear.mean (k * law.lowFrequency, law.highFrequency);
        const auto noise = s.noise.mean (k * law.lowFrequency, law.highFrequency) * s.noiseScale;

        if (linear > 0.0 && noise > 0.0)
            channel.bandNoiseFloorDb[(size_t) k - 2] = toDb (noise / linear);
    }

    // The highest frequency a harmonic may lie at: the band's end, below Nyquist.
    const auto top = juce::jmin (law.highFrequency, 0.5 * rate);
    const auto first = (int) std::ceil (DistortionAnalysis::pointsPerOctave * std::log2 (juce::jmax (1.0, law.lowFrequency) / 1000.0) - 1.0e-9);

    for (auto i = first;; ++i)
    {
        DistortionAnalysis::Point point;
        point.frequencyHz = 1000.0 * std::pow (2.0, (double) i / DistortionAnalysis::pointsPerOctave);

        if (2.0 * point.frequencyHz > top)
            break;

        double distortion = 0.0, floor = 0.0;

        for (size_t h = 0; h < spectra.size(); ++h)
        {
            const auto at = (double) (h + 2) * point.frequencyHz;

            if (! spectra[h] || at > top)
                continue;

            const auto linear = spectra[h]->linear.around (point.frequencyHz);

            if (! (linear > 0.0))
                continue;

            const auto harmonic = spectra[h]->harmonic.around (at) / linear;
            const auto noise = spectra[h]->noise.around (at) * spectra[h]->noiseScale / linear;

            if (harmonic > 0.0)
                point.harmonicDb[h] = toDb (harmonic);

            if (noise > 0.0)
                point.harmonicNoiseDb[h] = toDb (noise);

            distortion += harmonic;
            floor += noise;
        }

        if (distortion > 0.0)
            point.thdDb = toDb (distortion);

        if (floor > 0.0)
            point.thdNoiseDb = toDb (floor);

        channel.points.push_back (point);
    }

    return channel;
}
} // namespace

double DistortionAnalysis::percentOf (double db) noexcept { return 100.0 * std::pow (10.0, db / 20.0); }

Outcome<std::vector<DistortionAnalysis::Channel>> DistortionAnalysis::analyse (const juce::AudioBuffer<float>& recording,
                                                                               double recordingSampleRate,
                                                                               const juce::AudioBuffer<float>& sweep,
                                                                               const juce::AudioBuffer<float>& inverse,
                                                                               double sweepSampleRate)
{
    try
    {
        // As if played one active sweep's length later: every harmonic, and
        // the time around it, lands after sample 0.
        const auto lead = inverse.getNumSamples();
        juce::AudioBuffer<float> later (recording.getNumChannels(), recording.getNumSamples() + lead);
        later.clear();

        for (int c = 0; c < recording.getNumChannels(); ++c)
            later.copyFrom (c, lead, recording, c, 0, recording.getNumSamples());

        // A sweep that cannot be read is the deconvolution's to refuse.
        if (sweep.getNumChannels() > 0 && inverse.getNumChannels() > 0)
            if (const auto layout = SweepLayout::read (sweep.getReadPointer (0), sweep.getNumSamples(), inverse.getReadPointer (0), inverse.getNumSamples(), sweepSampleRate))
                if (auto failure = keepBand (later, layout->startFrequency, layout->endFrequency, recordingSampleRate))
                    return *failure;

        // The lead and as long again as the response the sweep leaves room
        // for (its trailing silence), or all the recording holds when it has none.
        auto trailing = 0;

        while (sweep.getNumChannels() > 0 && trailing < sweep.getNumSamples() && sweep.getSample (0, sweep.getNumSamples() - 1 - trailing) == 0.0f)
            ++trailing;

        Deconvolver::Settings settings;
        settings.irSeconds = trailing > 0 ? (double) (lead + trailing) / sweepSampleRate : 1.0e9;
        const auto result = Deconvolver::deconvolve (later, recordingSampleRate, sweep, inverse, sweepSampleRate, settings);

        if (result.failure)
            return *result.failure;

        if (! result.exponential)
            return Failure::badInput ("Distortion against frequency needs an exponential sweep: a linear one does not separate the harmonics.");

        if (result.harmonics.empty())
            return Failure::badInput ("Distortion against frequency needs a sweep long enough to hold its second harmonic.");

        const auto& first = result.harmonics.front();
        const auto samplesPerNeper = first.arrivalSeconds * result.sampleRate / std::log ((double) first.order);
        const auto& ir = result.impulseResponse;
        std::vector<Channel> channels;

        for (int c = 0; c < ir.getNumChannels(); ++c)
        {
            // The linear response starts at its direct sound, after the lead.
            juce::AudioBuffer<float> linearPart (1, ir.getNumSamples() - lead);
            linearPart.copyFrom (0, 0, ir, c, lead, linearPart.getNumSamples());
            const auto onset = lead + ImpulseResponseAnalysis::directSound (linearPart, 0, result.sampleRate).index;
            channels.push_back (analyseChannel (ir.getReadPointer (c), ir.getNumSamples(), onset, samplesPerNeper, result));
        }

        return channels;
    }
    catch (const std::bad_alloc&)
    {
        return Failure::notEnoughMemory ("Not enough memory to analyse the distortion.");
    }
}
