#include "engine/OctaveFilterBank.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Bandwidth = OctaveFilterBank::Bandwidth;

const double g = std::pow (10.0, 0.3);

/** Class 1 acceptance limits on relative attenuation (IEC 61260), for an
    octave band: in the pass band at Ω = G^(x/b), beyond it at the octave
    filter's Ω = G^x carried to 1/b-octave bands by
    Ω_b = 1 + (G^(1/2b) − 1) / (G^(1/2) − 1) · (G^x − 1); the same below the
    centre at 1/Ω.
*/
struct Limit
{
    double exponent;
    bool stopBand;
    double leastDb, mostDb;
};

const Limit classOne[] = {
    { 0.0, false, -0.3, 0.3 },
    { 1.0 / 8.0, false, -0.3, 0.4 },
    { 1.0 / 4.0, false, -0.3, 0.6 },
    { 3.0 / 8.0, false, -0.3, 1.3 },
    { 1.0 / 2.0, false, 2.0, 5.0 },
    { 1.0, true, 17.5, std::numeric_limits<double>::infinity() },
    { 2.0, true, 42.0, std::numeric_limits<double>::infinity() },
    { 3.0, true, 61.0, std::numeric_limits<double>::infinity() },
    { 4.0, true, 70.0, std::numeric_limits<double>::infinity() },
};

double breakpoint (const Limit& limit, double b)
{
    if (! limit.stopBand)
        return std::pow (g, limit.exponent / b);

    return 1.0 + (std::pow (g, 1.0 / (2.0 * b)) - 1.0) / (std::pow (g, 0.5) - 1.0) * (std::pow (g, limit.exponent) - 1.0);
}

struct Case
{
    Bandwidth bandwidth;
    double sampleRate;
};

const Case cases[] = {
    { Bandwidth::octave, 44100.0 },
    { Bandwidth::octave, 48000.0 },
    { Bandwidth::octave, 96000.0 },
    { Bandwidth::third, 44100.0 },
    { Bandwidth::third, 48000.0 },
    { Bandwidth::third, 96000.0 },
};

double bOf (Bandwidth bandwidth) { return bandwidth == Bandwidth::octave ? 1.0 : 3.0; }
} // namespace

// Every band's filter at every breakpoint, on both sides, and between the
// stop band's breakpoints (where the lower breakpoint's limit holds on) out
// to 1 Hz and to Nyquist, relative to its attenuation at the exact centre.
TEST (OctaveFilterBank, MeetsTheClassOneAttenuationLimits)
{
    for (const auto& c : cases)
    {
        const OctaveFilterBank bank (c.bandwidth, c.sampleRate, 0.0, c.sampleRate);
        const auto b = bOf (c.bandwidth);
        const auto nyquist = 0.5 * c.sampleRate;

        for (int band = 0; band < (int) bank.getBands().size(); ++band)
        {
            const auto fm = bank.getBands()[(size_t) band].centreHz;
            SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, 1/" + juce::String (b) + " octave at " + juce::String (fm, 1) + " Hz");
            const auto reference = bank.attenuationDb (band, fm);
            EXPECT_NEAR (reference, 0.0, 0.05);

            for (const auto& limit : classOne)
            {
                for (const auto side : { 1.0, -1.0 })
                {
                    const auto f = fm * std::pow (breakpoint (limit, b), side);

                    if (f >= nyquist)
                        continue;

                    const auto relative = bank.attenuationDb (band, f) - reference;
                    SCOPED_TRACE ("at " + juce::String (f, 2) + " Hz");
                    EXPECT_GE (relative, limit.leastDb);
                    EXPECT_LE (relative, limit.mostDb);
                }
            }

            for (size_t row = 5; row < std::size (classOne); ++row)
            {
                const auto from = breakpoint (classOne[row], b);
                const auto to = row + 1 < std::size (classOne) ? breakpoint (classOne[row + 1], b) : nyquist / fm;

                for (auto ratio = from; ratio < to; ratio *= std::pow (2.0, 1.0 / 48.0))
                {
                    for (const auto f : { fm * ratio, fm / ratio })
                    {
                        if (f >= nyquist || f < 1.0)
                            continue;

                        EXPECT_GE (bank.attenuationDb (band, f) - reference, classOne[row].leastDb) << "at " << f << " Hz";
                    }
                }
            }
        }
    }
}

// The standard's nominal names, exact centres 1000 · 10^(x/10), edges a half
// band either side, and only the bands that fit the sweep's range.
TEST (OctaveFilterBank, ChoosesTheStandardBandsInsideTheRange)
{
    const double nominalThirds[] = { 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000 };
    const auto thirds = OctaveFilterBank (Bandwidth::third, 48000.0, 20.0, 20000.0).getBands();
    ASSERT_EQ (thirds.size(), std::size (nominalThirds));

    for (size_t i = 0; i < thirds.size(); ++i)
    {
        SCOPED_TRACE (nominalThirds[i]);
        EXPECT_DOUBLE_EQ (thirds[i].nominalHz, nominalThirds[i]);
        EXPECT_NEAR (thirds[i].centreHz, 1000.0 * std::pow (10.0, ((double) i - 13.0) / 10.0), 1e-9);
        EXPECT_NEAR (thirds[i].upperEdgeHz / thirds[i].lowerEdgeHz, std::pow (10.0, 0.1), 1e-12);
        EXPECT_NEAR (thirds[i].lowerEdgeHz * thirds[i].upperEdgeHz, thirds[i].centreHz * thirds[i].centreHz, 1e-6);
    }

    const double nominalOctaves[] = { 63, 125, 250, 500, 1000, 2000, 4000, 8000 };
    const auto octaves = OctaveFilterBank (Bandwidth::octave, 48000.0, 20.0, 20000.0).getBands();
    ASSERT_EQ (octaves.size(), std::size (nominalOctaves));

    for (size_t i = 0; i < octaves.size(); ++i)
        EXPECT_DOUBLE_EQ (octaves[i].nominalHz, nominalOctaves[i]);

    struct Range
    {
        Bandwidth bandwidth;
        double rate, low, high;
        double firstNominal, lastNominal;
    };

    const Range ranges[] = {
        { Bandwidth::octave, 48000.0, 100.0, 5000.0, 250, 2000 },
        { Bandwidth::third, 48000.0, 100.0, 5000.0, 125, 4000 },
        // 10 kHz's upper edge (11.2 kHz) is too close to Nyquist at 22.05 kHz.
        { Bandwidth::third, 22050.0, 20.0, 20000.0, 50, 8000 },
    };

    for (const auto& r : ranges)
    {
        SCOPED_TRACE (juce::String (r.low) + " .. " + juce::String (r.high) + " Hz at " + juce::String (r.rate));
        const auto bands = OctaveFilterBank (r.bandwidth, r.rate, r.low, r.high).getBands();
        ASSERT_FALSE (bands.empty());
        EXPECT_DOUBLE_EQ (bands.front().nominalHz, r.firstNominal);
        EXPECT_DOUBLE_EQ (bands.back().nominalHz, r.lastNominal);
    }
}

// The filter as run, forwards and backwards, passes a steady sine by the
// attenuation its design says: the sections are the ones that run.
TEST (OctaveFilterBank, FiltersASineByItsDesignedAttenuation)
{
    const auto rate = 48000.0;
    const OctaveFilterBank bank (Bandwidth::third, rate, 20.0, 20000.0);
    const auto numSamples = (int) rate * 4;

    for (const auto& [band, frequency] : { std::pair (3, 100.0), std::pair (3, 125.0), std::pair (13, 1000.0), std::pair (13, 1300.0), std::pair (23, 9000.0) })
    {
        std::vector<float> sine ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            sine[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);

        for (const auto reversed : { false, true })
        {
            SCOPED_TRACE (juce::String (frequency) + " Hz through band " + juce::String (band) + (reversed ? " reversed" : ""));
            const auto out = bank.filter (sine.data(), numSamples, band, reversed);
            double power = 0.0;
            const auto from = numSamples / 4, to = 3 * numSamples / 4;

            for (int i = from; i < to; ++i)
                power += out[(size_t) i] * out[(size_t) i];

            const auto measured = -10.0 * std::log10 (power / (to - from) / 0.5);
            EXPECT_NEAR (measured, bank.attenuationDb (band, frequency), 0.05);
        }
    }
}

// Several bands at once, each forwards and backwards in its own lanes, give
// exactly the squares filter() gives one band and one direction at a time,
// with the backward run's sums from each sample to the end and each run's
// largest square: one, two and three bands (a pair and one left over), so
// that a lane mixed up with another or read from the wrong end shows.
TEST (OctaveFilterBank, FiltersBandsTogetherAsOneAtATime)
{
    const auto rate = 48000.0;
    const OctaveFilterBank bank (Bandwidth::third, rate, 20.0, 20000.0);
    const auto numSamples = 3001;
    std::vector<float> input ((size_t) numSamples);
    juce::Random random (11);

    // A decaying noise, louder at its start than at its end, so that a run
    // read backwards differs from one read forwards.
    for (int i = 0; i < numSamples; ++i)
        input[(size_t) i] = (2.0f * random.nextFloat() - 1.0f) * std::exp (-(float) i / 600.0f);

    for (const auto& bands : { std::vector<int> { 13 }, std::vector<int> { 20, 5 }, std::vector<int> { 23, 0, 17 } })
    {
        const auto n = (size_t) numSamples;
        std::vector<std::vector<double>> forwards (bands.size(), std::vector<double> (n)), backwards = forwards;
        std::vector<std::vector<double>> remaining (bands.size(), std::vector<double> (n + 1, -1.0));
        std::vector<OctaveFilterBank::SquaredOutputs> outputs (bands.size());

        for (size_t b = 0; b < bands.size(); ++b)
            outputs[b] = { bands[b], forwards[b].data(), backwards[b].data(), remaining[b].data() };

        bank.filterSquaredBothWays (input.data(), numSamples, outputs.data(), (int) outputs.size());

        for (size_t b = 0; b < bands.size(); ++b)
        {
            SCOPED_TRACE ("band " + juce::String (bands[b]) + " of " + juce::String ((int) bands.size()));
            const auto one = bank.filter (input.data(), numSamples, bands[b], false);
            const auto reversed = bank.filter (input.data(), numSamples, bands[b], true);
            double largestForwards = 0.0, largestBackwards = 0.0, sum = 0.0;
            int mismatches = 0;

            for (auto i = n; i-- > 0;)
            {
                sum += reversed[i] * reversed[i];
                largestForwards = std::max (largestForwards, one[i] * one[i]);
                largestBackwards = std::max (largestBackwards, reversed[i] * reversed[i]);
                mismatches += forwards[b][i] != one[i] * one[i] || backwards[b][i] != reversed[i] * reversed[i] || remaining[b][i] != sum;
            }

            EXPECT_EQ (mismatches, 0);
            EXPECT_EQ (remaining[b][n], 0.0);
            EXPECT_GT (largestForwards, 0.0);
            EXPECT_EQ (outputs[b].largestForwards, largestForwards);
            EXPECT_EQ (outputs[b].largestBackwards, largestBackwards);
        }
    }
}
