#include "engine/OctaveFilterBank.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
/** The octave ratio of base-10 bands. */
const double octaveRatio = std::pow (10.0, 0.3);

/** Nominal mid-band frequencies of one decade of thirds (IEC 61260-1 Annex E). */
constexpr double nominalThirds[] = { 1000.0, 1250.0, 1600.0, 2000.0, 2500.0, 3150.0, 4000.0, 5000.0, 6300.0, 8000.0 };

/** The standard's range of room-acoustic bands, as base-10 third indices. */
constexpr int lowestThird = -13; // 50 Hz
constexpr int highestThird = 10; // 10 kHz
constexpr int lowestOctave = -4; // 63 Hz
constexpr int highestOctave = 3; // 8 kHz

/** Above this share of the rate the bilinear transform bends a band too much. */
constexpr double highestEdgeShareOfRate = 0.45;
} // namespace

//==============================================================================
OctaveFilterBank::Band OctaveFilterBank::bandFor (Bandwidth width, int index)
{
    const auto thirdIndex = width == Bandwidth::octave ? 3 * index : index;
    const auto halfBand = width == Bandwidth::octave ? 0.5 : 1.0 / 6.0;

    Band band;
    band.centreHz = 1000.0 * std::pow (10.0, thirdIndex / 10.0);
    band.lowerEdgeHz = band.centreHz * std::pow (octaveRatio, -halfBand);
    band.upperEdgeHz = band.centreHz * std::pow (octaveRatio, halfBand);

    const auto decade = (int) std::floor (thirdIndex / 10.0);
    const auto step = thirdIndex - 10 * decade;
    band.nominalHz = nominalThirds[step] * std::pow (10.0, decade);

    // 63 Hz is named so although its decade's row says 63.1 rounded.
    if (band.nominalHz < 100.0)
        band.nominalHz = std::round (band.nominalHz);

    return band;
}

std::vector<OctaveFilterBank::Band> OctaveFilterBank::standardBands (Bandwidth width)
{
    std::vector<Band> all;
    const auto first = width == Bandwidth::octave ? lowestOctave : lowestThird;
    const auto last = width == Bandwidth::octave ? highestOctave : highestThird;

    for (int index = first; index <= last; ++index)
        all.push_back (bandFor (width, index));

    return all;
}

OctaveFilterBank::OctaveFilterBank (Bandwidth width, double rate, double lowHz, double highHz)
    : bandwidth (width)
    , sampleRate (rate)
{
    // A little slack: a sweep from 20 Hz read back from its zero crossings may say 19.99.
    constexpr double slack = 0.995;

    for (const auto& band : standardBands (width))
    {
        if (band.lowerEdgeHz * slack >= lowHz && band.upperEdgeHz <= highHz / slack
            && band.upperEdgeHz < highestEdgeShareOfRate * sampleRate)
        {
            bands.push_back (band);
            sections.push_back (design (band, sampleRate));
        }
    }
}

std::vector<OctaveFilterBank::Section> OctaveFilterBank::design (const Band& band, double rate)
{
    using Complex = std::complex<double>;

    // Prewarped edges: the digital filter's -3 dB points land on the band's edges.
    const auto k = 2.0 * rate;
    const auto lower = k * std::tan (juce::MathConstants<double>::pi * band.lowerEdgeHz / rate);
    const auto upper = k * std::tan (juce::MathConstants<double>::pi * band.upperEdgeHz / rate);
    const auto width = upper - lower;
    const auto centreSquared = lower * upper;

    std::vector<Section> made;

    for (int i = 0; i < prototypeOrder; ++i)
    {
        // The prototype's poles on the left half of the unit circle.
        const auto angle = juce::MathConstants<double>::pi * (2.0 * i + prototypeOrder + 1) / (2.0 * prototypeOrder);
        const Complex p (std::cos (angle), std::sin (angle));

        // Low-pass to band-pass: each prototype pole gives two; the upper
        // half-plane ones with their conjugates make the sections.
        const auto root = std::sqrt (p * p * width * width - 4.0 * centreSquared);

        for (const auto& s : { 0.5 * (p * width + root), 0.5 * (p * width - root) })
        {
            if (s.imag() <= 0.0)
                continue;

            // B s / ((s - a)(s - a*)) through the bilinear transform s = k (z - 1) / (z + 1).
            const auto minus = std::norm (Complex (k) - s);
            const auto plus = std::norm (Complex (k) + s);
            Section section;
            section.b0 = width * k / minus;
            section.b1 = 0.0;
            section.b2 = -section.b0;
            section.a1 = -2.0 * (k * k - std::norm (s)) / minus;
            section.a2 = plus / minus;
            made.push_back (section);
        }
    }

    return made;
}

double OctaveFilterBank::attenuationDb (int band, double frequencyHz) const
{
    using Complex = std::complex<double>;
    const auto z = std::polar (1.0, 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate);
    Complex response (1.0);

    for (const auto& s : sections[(size_t) band])
        response *= (s.b0 * z * z + s.b1 * z + s.b2) / (z * z + s.a1 * z + s.a2);

    return -20.0 * std::log10 (std::abs (response));
}

double OctaveFilterBank::groupDelaySeconds (int band) const
{
    using Complex = std::complex<double>;

    // -dφ/dω by a central difference, a thousandth of the centre either side.
    auto phaseAt = [&] (double hz)
    {
        const auto z = std::polar (1.0, 2.0 * juce::MathConstants<double>::pi * hz / sampleRate);
        Complex response (1.0);

        for (const auto& s : sections[(size_t) band])
            response *= (s.b0 * z * z + s.b1 * z + s.b2) / (z * z + s.a1 * z + s.a2);

        return std::arg (response);
    };

    const auto centre = bands[(size_t) band].centreHz;
    const auto step = 0.001 * centre;
    auto difference = phaseAt (centre + step) - phaseAt (centre - step);

    while (difference > juce::MathConstants<double>::pi)
        difference -= 2.0 * juce::MathConstants<double>::pi;

    while (difference < -juce::MathConstants<double>::pi)
        difference += 2.0 * juce::MathConstants<double>::pi;

    return -difference / (2.0 * juce::MathConstants<double>::pi * 2.0 * step);
}

std::vector<double> OctaveFilterBank::filter (const float* input, int numSamples, int band, bool timeReversed) const
{
    std::vector<double> signal ((size_t) juce::jmax (0, numSamples));
    std::copy (input, input + signal.size(), signal.begin());

    if (timeReversed)
        std::reverse (signal.begin(), signal.end());

    // Transposed direct form II, in double (the lowest bands' poles sit close
    // to the unit circle), every section per sample: a sample's later
    // sections overlap the next sample's earlier ones.
    const auto& cascade = sections[(size_t) band];
    const auto n = cascade.size();
    std::vector<double> z1 (n, 0.0), z2 (n, 0.0);

    for (auto& sample : signal)
    {
        auto x = sample;

        for (size_t k = 0; k < n; ++k)
        {
            const auto& s = cascade[k];
            const auto y = s.b0 * x + z1[k];
            z1[k] = s.b1 * x - s.a1 * y + z2[k];
            z2[k] = s.b2 * x - s.a2 * y;
            x = y;
        }

        sample = x;
    }

    if (timeReversed)
        std::reverse (signal.begin(), signal.end());

    return signal;
}

namespace
{
/** Two or four doubles that one instruction adds or multiplies where the
    compiler can: each band's forward run in an even lane, its backward run
    in the odd one after it.
*/
#if defined(__GNUC__)
using Pair = double __attribute__ ((vector_size (16)));
using Quad = double __attribute__ ((vector_size (32)));
#else
template <size_t numLanes>
struct Lanes
{
    double v[numLanes] = {};

    double& operator[] (size_t i) { return v[i]; }
    double operator[] (size_t i) const { return v[i]; }

    template <typename Op>
    friend Lanes apply (Lanes a, Lanes b, Op op)
    {
        for (size_t i = 0; i < numLanes; ++i)
            a.v[i] = op (a.v[i], b.v[i]);

        return a;
    }

    friend Lanes operator+ (Lanes a, Lanes b)
    {
        return apply (a, b, [] (double x, double y)
                      { return x + y; });
    }
    friend Lanes operator- (Lanes a, Lanes b)
    {
        return apply (a, b, [] (double x, double y)
                      { return x - y; });
    }
    friend Lanes operator* (Lanes a, Lanes b)
    {
        return apply (a, b, [] (double x, double y)
                      { return x * y; });
    }
    friend Lanes operator- (Lanes a)
    {
        return apply (Lanes {}, a, [] (double, double y)
                      { return -y; });
    }
};

using Pair = Lanes<2>;
using Quad = Lanes<4>;
#endif

/** numBands bands of one input, each run forwards and backwards, in the same
    arithmetic as OctaveFilterBank::filter(): a band-pass section has b1 = 0
    and b2 = -b0, so b0 x is its only product with the input.
*/
template <typename Vector, size_t numBands, size_t numSections>
#if defined(__GNUC__)
__attribute__ ((always_inline))
#endif
inline void
    runBothWays (const float* input, int numSamples, const OctaveFilterBank::Section* const* cascades, OctaveFilterBank::SquaredOutputs* outputs)
{
    Vector b0[numSections], a1[numSections], a2[numSections], z1[numSections], z2[numSections];
    double largestForwards[numBands], largestBackwards[numBands], remaining[numBands];

    for (size_t k = 0; k < numSections; ++k)
    {
        for (size_t b = 0; b < numBands; ++b)
        {
            const auto& s = cascades[b][k];
            jassert (s.b1 == 0.0 && s.b2 == -s.b0);

            for (auto lane : { 2 * b, 2 * b + 1 })
            {
                b0[k][lane] = s.b0;
                a1[k][lane] = s.a1;
                a2[k][lane] = s.a2;
                z1[k][lane] = 0.0;
                z2[k][lane] = 0.0;
            }
        }
    }

    for (size_t b = 0; b < numBands; ++b)
    {
        largestForwards[b] = largestBackwards[b] = remaining[b] = 0.0;
        outputs[b].backwardsRemaining[numSamples] = 0.0;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        Vector x;

        for (size_t b = 0; b < numBands; ++b)
        {
            x[2 * b] = (double) input[i];
            x[2 * b + 1] = (double) input[numSamples - 1 - i];
        }

        for (size_t k = 0; k < numSections; ++k)
        {
            const auto t = b0[k] * x;
            const auto y = t + z1[k];
            z1[k] = z2[k] - a1[k] * y;
            z2[k] = -t - a2[k] * y;
            x = y;
        }

        const auto squared = x * x;

        for (size_t b = 0; b < numBands; ++b)
        {
            const auto forwards = squared[2 * b], backwards = squared[2 * b + 1];
            largestForwards[b] = std::max (largestForwards[b], forwards);
            largestBackwards[b] = std::max (largestBackwards[b], backwards);
            remaining[b] += backwards;
            outputs[b].forwards[i] = forwards;
            outputs[b].backwards[numSamples - 1 - i] = backwards;
            outputs[b].backwardsRemaining[numSamples - 1 - i] = remaining[b];
        }
    }

    for (size_t b = 0; b < numBands; ++b)
    {
        outputs[b].largestForwards = largestForwards[b];
        outputs[b].largestBackwards = largestBackwards[b];
    }
}

void runTwoBandsPlain (const float* input, int numSamples, const OctaveFilterBank::Section* const* cascades, OctaveFilterBank::SquaredOutputs* outputs)
{
    runBothWays<Quad, 2, (size_t) OctaveFilterBank::prototypeOrder> (input, numSamples, cascades, outputs);
}

// Where the processor has them, the four lanes of two bands in one AVX
// register. FMA is left out so that both versions round alike. Chosen on
// the first call rather than by the loader (an ifunc, as target_clones
// makes), whose resolver runs before a sanitizer's runtime is up.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
__attribute__ ((target ("avx"))) void runTwoBandsAvx (const float* input, int numSamples, const OctaveFilterBank::Section* const* cascades, OctaveFilterBank::SquaredOutputs* outputs)
{
    runBothWays<Quad, 2, (size_t) OctaveFilterBank::prototypeOrder> (input, numSamples, cascades, outputs);
}

void runTwoBands (const float* input, int numSamples, const OctaveFilterBank::Section* const* cascades, OctaveFilterBank::SquaredOutputs* outputs)
{
    static const auto hasAvx = __builtin_cpu_supports ("avx") != 0;
    (hasAvx ? runTwoBandsAvx : runTwoBandsPlain) (input, numSamples, cascades, outputs);
}
#else
void runTwoBands (const float* input, int numSamples, const OctaveFilterBank::Section* const* cascades, OctaveFilterBank::SquaredOutputs* outputs)
{
    runTwoBandsPlain (input, numSamples, cascades, outputs);
}
#endif
} // namespace

void OctaveFilterBank::filterSquaredBothWays (const float* input, int numSamples, SquaredOutputs* outputs, int numOutputs) const
{
    for (int first = 0; first < numOutputs; first += 2)
    {
        const Section* cascades[2] {};
        const auto numBands = juce::jmin (2, numOutputs - first);

        for (int b = 0; b < numBands; ++b)
        {
            const auto& cascade = sections[(size_t) outputs[first + b].band];
            jassert (cascade.size() == (size_t) prototypeOrder);
            cascades[b] = cascade.data();
        }

        if (numBands == 2)
            runTwoBands (input, numSamples, cascades, outputs + first);
        else
            runBothWays<Pair, 1, (size_t) prototypeOrder> (input, numSamples, cascades, outputs + first);
    }
}
