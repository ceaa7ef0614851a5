#include "engine/RoomAcoustics.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <random>

namespace
{
using Bandwidth = OctaveFilterBank::Bandwidth;
constexpr double rate = 48000.0;

/** A diffuse room: white noise under e^(-3 ln 10 · t / T) from onsetSeconds
    on (so its energy falls 60 dB in T), with its noise-free twin.
*/
struct Room
{
    std::vector<float> noisy, clean;
};

Room makeRoom (double reverberationSeconds, double noiseBelowDb, double seconds = 3.0, double onsetSeconds = 0.01, unsigned seed = 1)
{
    std::mt19937 generator (seed);
    std::normal_distribution<double> gauss;
    const auto numSamples = (size_t) (seconds * rate);
    const auto onset = (size_t) (onsetSeconds * rate);
    const auto noiseRms = std::pow (10.0, -noiseBelowDb / 20.0);
    Room room;
    room.noisy.resize (numSamples);
    room.clean.resize (numSamples);

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto t = ((double) i - (double) onset) / rate;
        const auto decaying = i >= onset ? gauss (generator) * std::pow (10.0, -3.0 * t / reverberationSeconds) : 0.0;
        room.clean[i] = (float) (0.5 * decaying);
        room.noisy[i] = (float) (0.5 * (decaying + noiseRms * gauss (generator)));
    }

    return room;
}

RoomAcoustics::Analysis analyse (const std::vector<float>& ir, Bandwidth bandwidth = Bandwidth::octave)
{
    auto outcome = RoomAcoustics::analyse (ir.data(), (int) ir.size(), rate, bandwidth, 20.0, 20000.0);
    EXPECT_TRUE (outcome.ok());
    return outcome.ok() ? std::move (*outcome) : RoomAcoustics::Analysis {};
}

double valueOf (const RoomAcoustics::Band& band, RoomAcoustics::Parameter p)
{
    const auto& v = band.values[(size_t) p];
    EXPECT_TRUE (v.value.has_value()) << RoomAcoustics::keyOf (p) << ": " << v.reason;
    return v.value.value_or (std::nan (""));
}

std::vector<OctaveFilterBank::Band> bandsOf (Bandwidth bandwidth) { return OctaveFilterBank (bandwidth, rate, 20.0, 20000.0).getBands(); }

/** Energy ratios of an exponential decay e^(-k t), k = 6 ln 10 / T. */
double clarityDb (double t, double split) { return 10.0 * std::log10 (std::exp (6.0 * std::log (10.0) * split / t) - 1.0); }
double definition (double t, double split) { return 1.0 - std::exp (-6.0 * std::log (10.0) * split / t); }

/** A room of one mode per band: a decaying sinusoid at each band's centre
    with that band's reverberation time, amplitudes as a white spectrum's
    (power in proportion to the bandwidth), and white noise noiseBelowDb under
    every band's start. A single decay of noise fluctuates by several percent
    band by band however long it is; these decays are known exactly.
*/
std::vector<float> makeModalRoom (const std::vector<OctaveFilterBank::Band>& bands, const std::vector<double>& times, double noiseBelowDb, double seconds = 3.0)
{
    std::mt19937 generator (7);
    std::normal_distribution<double> gauss;
    std::vector<float> ir ((size_t) (seconds * rate));
    const auto widest = bands.back().upperEdgeHz - bands.back().lowerEdgeHz;
    // Band power a² / 2 against the noise's σ² · 2 B / rate, the same in every band.
    const auto sigma = std::sqrt (0.5 * 0.01 / widest * rate / 2.0 * std::pow (10.0, -noiseBelowDb / 10.0));

    for (size_t i = 0; i < ir.size(); ++i)
    {
        const auto t = (double) i / rate;
        double sum = sigma * gauss (generator);

        for (size_t b = 0; b < bands.size(); ++b)
        {
            const auto amplitude = 0.1 * std::sqrt ((bands[b].upperEdgeHz - bands[b].lowerEdgeHz) / widest);
            sum += amplitude * std::pow (10.0, -3.0 * t / times[b]) * std::cos (2.0 * juce::MathConstants<double>::pi * bands[b].centreHz * t);
        }

        ir[i] = (float) sum;
    }

    return ir;
}
} // namespace

// Rooms whose reverberation time changes from band to band, with the noise
// 50 dB under each band's start: the decay times within 5 % (the
// just-noticeable difference) of each band's, octaves and thirds.
TEST (RoomAcousticsThreaded, MeasuresEachBandsDecayTime)
{
    for (const auto bandwidth : { Bandwidth::octave, Bandwidth::third })
    {
        const auto bands = OctaveFilterBank (bandwidth, rate, 20.0, 20000.0).getBands();
        std::vector<double> times;

        // 2.4 s at the lowest band down to 0.6 s at the highest.
        for (size_t b = 0; b < bands.size(); ++b)
            times.push_back (2.4 * std::pow (0.25, (double) b / (double) (bands.size() - 1)));

        const auto analysis = analyse (makeModalRoom (bands, times, 50.0), bandwidth);
        ASSERT_EQ (analysis.bands.size(), bands.size());

        for (size_t b = 0; b < bands.size(); ++b)
        {
            SCOPED_TRACE (juce::String (bands[b].nominalHz) + " Hz, T " + juce::String (times[b], 2) + " s");

            for (const auto p : { RoomAcoustics::edt, RoomAcoustics::t20, RoomAcoustics::t30 })
            {
                SCOPED_TRACE (RoomAcoustics::keyOf (p));
                EXPECT_NEAR (valueOf (analysis.bands[b], p), times[b], 0.05 * times[b]);
                ASSERT_TRUE (analysis.bands[b].regressions[(size_t) p].has_value());
                EXPECT_LT (analysis.bands[b].regressions[(size_t) p]->correlation, -0.995);
            }

            EXPECT_NEAR (analysis.bands[b].dynamicRangeDb, 50.0, 3.0);
        }
    }
}

// Diffuse rooms of three reverberation times, the noise 50 dB down: every
// figure, broadband and per band, as the noise-free twin of the same decay
// gives it (decay times within 5 % where the band holds enough of the decay's
// fluctuations, see below; C50 and C80 within 0.3 dB, D50 within
// 0.01), and the broadband energy ratios as the decay's theory says.
TEST (RoomAcousticsThreaded, MeasuresDiffuseRoomsThroughTheirNoiseFloor)
{
    int decayTimes = 0, absent = 0;

    for (const auto t : { 0.5, 1.0, 2.0 })
    {
        const auto room = makeRoom (t, 50.0);

        for (const auto bandwidth : { Bandwidth::octave, Bandwidth::third })
        {
            const auto noisy = analyse (room.noisy, bandwidth);
            const auto clean = analyse (room.clean, bandwidth);
            ASSERT_EQ (noisy.bands.size(), bandwidth == Bandwidth::octave ? 8u : 24u);
            ASSERT_EQ (clean.bands.size(), noisy.bands.size());

            for (size_t b = 0; b <= noisy.bands.size(); ++b)
            {
                const auto& measured = b < noisy.bands.size() ? noisy.bands[b] : noisy.broadband;
                const auto& reference = b < noisy.bands.size() ? clean.bands[b] : clean.broadband;
                SCOPED_TRACE ("T " + juce::String (t) + " s, " + (b < noisy.bands.size() ? juce::String (measured.nominalHz) + " Hz" : juce::String ("broadband")));

                // A narrow band's single decay may start a few dB low: its
                // T20 or T30 may then lack the range, and must say so.
                for (const auto p : { RoomAcoustics::edt, RoomAcoustics::t20, RoomAcoustics::t30 })
                {
                    SCOPED_TRACE (RoomAcoustics::keyOf (p));
                    const auto expected = valueOf (reference, p);
                    ++decayTimes;

                    if (p != RoomAcoustics::edt && ! measured.values[(size_t) p].value)
                    {
                        EXPECT_LT (measured.dynamicRangeDb, RoomAcoustics::requiredRangeDb (p));
                        EXPECT_TRUE (measured.values[(size_t) p].reason.contains ("needs " + juce::String (RoomAcoustics::requiredRangeDb (p), 1) + " dB"));
                        ++absent;
                        continue;
                    }

                    // A single decay in a narrow band is a handful of
                    // independent fluctuations (bandwidth × T of them), which
                    // the noise moves more: 5 % where there are 100 or more.
                    const auto width = b < noisy.bands.size() ? bandsOf (bandwidth)[b].upperEdgeHz - bandsOf (bandwidth)[b].lowerEdgeHz : 20000.0;
                    EXPECT_NEAR (valueOf (measured, p), expected, (width * t >= 100.0 ? 0.05 : 0.15) * expected);
                }

                for (const auto p : { RoomAcoustics::c50, RoomAcoustics::c80 })
                    EXPECT_NEAR (valueOf (measured, p), valueOf (reference, p), 0.3) << RoomAcoustics::keyOf (p);

                EXPECT_NEAR (valueOf (measured, RoomAcoustics::d50), valueOf (reference, RoomAcoustics::d50), 0.01);
                EXPECT_NEAR (valueOf (measured, RoomAcoustics::ts), valueOf (reference, RoomAcoustics::ts), 0.05 * valueOf (reference, RoomAcoustics::ts));
            }

            const auto& broadband = noisy.broadband;
            EXPECT_NEAR (broadband.startSeconds, 0.01, 0.001);

            for (const auto p : { RoomAcoustics::edt, RoomAcoustics::t20, RoomAcoustics::t30 })
                EXPECT_NEAR (valueOf (broadband, p), t, 0.05 * t) << RoomAcoustics::keyOf (p);

            EXPECT_NEAR (valueOf (broadband, RoomAcoustics::c80), clarityDb (t, 0.08), 0.3);
            EXPECT_NEAR (valueOf (broadband, RoomAcoustics::c50), clarityDb (t, 0.05), 0.3);
            EXPECT_NEAR (valueOf (broadband, RoomAcoustics::d50), definition (t, 0.05), 0.01);
            EXPECT_NEAR (valueOf (broadband, RoomAcoustics::ts), t / (6.0 * std::log (10.0)), 0.05 * t / (6.0 * std::log (10.0)));

            // Lundeby's truncation: where the decay meets the noise, 50 dB
            // under its start, so 50/60 T after it; the noise's level re the
            // largest sample's energy.
            EXPECT_NEAR (broadband.truncationSeconds - broadband.startSeconds, t * 50.0 / 60.0, 0.1 * t);
            const auto largest = std::pow ((double) *std::max_element (room.noisy.begin(), room.noisy.end(), [] (float x, float y)
                                                                       { return std::abs (x) < std::abs (y); }),
                                           2.0);
            EXPECT_NEAR (broadband.noiseDb, 10.0 * std::log10 (0.25 * std::pow (10.0, -5.0) / largest), 1.0);
        }
    }

    EXPECT_LT (absent, decayTimes / 20);
}

// Too little range above the noise: the decay times that need more are
// absent with their reason, the rest are still given.
TEST (RoomAcousticsThreaded, LeavesOutWhatTheRangeAboveTheNoiseCannotGive)
{
    struct Case
    {
        double noiseBelowDb;
        bool edt, t20, t30;
    };

    const Case cases[] = {
        { 60.0, true, true, true },
        { 40.0, true, true, false },
        { 28.0, true, false, false },
        { 12.0, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("noise " + juce::String (c.noiseBelowDb) + " dB down");
        const auto bands = OctaveFilterBank (Bandwidth::octave, rate, 20.0, 20000.0).getBands();
        const auto analysis = analyse (makeModalRoom (bands, std::vector<double> (bands.size(), 1.0), c.noiseBelowDb));

        for (const auto* band : { &analysis.bands[1], &analysis.bands[4], &analysis.bands[7] })
        {
            for (const auto& [p, expected] : { std::pair (RoomAcoustics::edt, c.edt), std::pair (RoomAcoustics::t20, c.t20), std::pair (RoomAcoustics::t30, c.t30) })
            {
                const auto& v = band->values[(size_t) p];
                SCOPED_TRACE (RoomAcoustics::keyOf (p));
                EXPECT_EQ (v.value.has_value(), expected) << v.reason;
                EXPECT_EQ (v.reason.isEmpty(), expected);

                if (expected)
                    EXPECT_NEAR (*v.value, 1.0, 0.05);
                else
                    EXPECT_TRUE (v.reason.contains ("needs " + juce::String (RoomAcoustics::requiredRangeDb (p), 1) + " dB")) << v.reason;
            }
        }
    }
}

// The start is where the energy first comes within 20 dB of its maximum: a
// weak early arrival (30 dB down) is not the start, one 10 dB down is.
TEST (RoomAcousticsThreaded, StartsWhereTheEnergyComesWithinTwentyDecibelsOfItsMaximum)
{
    for (const auto& [earlyDb, expectedSeconds] : { std::pair (-30.0, 0.05), std::pair (-10.0, 0.02) })
    {
        SCOPED_TRACE (earlyDb);
        auto room = makeRoom (1.0, 60.0, 2.0, 0.05);
        room.noisy[(size_t) (0.02 * rate)] = (float) std::pow (10.0, earlyDb / 20.0) * 2.0f;
        room.noisy[(size_t) (0.05 * rate)] = 2.0f;
        const auto analysis = analyse (room.noisy);
        EXPECT_NEAR (analysis.broadband.startSeconds, expectedSeconds, 1.0 / rate);
    }
}

// Nothing to measure: a silent channel, a response shorter than 80 ms, and
// inputs that are no response at all.
TEST (RoomAcousticsThreaded, RefusesOrLeavesOutWhatCannotBeMeasured)
{
    const std::vector<float> silent (48000, 0.0f);
    const auto quiet = analyse (silent);

    for (const auto& v : quiet.broadband.values)
    {
        EXPECT_FALSE (v.value.has_value());
        EXPECT_EQ (v.reason, "the response is silent");
    }

    auto shortRoom = makeRoom (0.05, 80.0, 0.07, 0.0);
    const auto brief = analyse (shortRoom.noisy);
    EXPECT_FALSE (brief.broadband.values[RoomAcoustics::c80].value.has_value());
    EXPECT_EQ (brief.broadband.values[RoomAcoustics::c80].reason, "the response ends less than 80 ms after its start");
    EXPECT_TRUE (brief.broadband.values[RoomAcoustics::c50].value.has_value());

    std::vector<float> broken (4800, 0.1f);
    broken[100] = std::numeric_limits<float>::quiet_NaN();
    const auto refused = RoomAcoustics::analyse (broken.data(), (int) broken.size(), rate, Bandwidth::octave, 20.0, 20000.0);
    ASSERT_FALSE (refused.ok());
    EXPECT_EQ (refused.failure().kind, Failure::Kind::badInput);
    EXPECT_FALSE (RoomAcoustics::analyse (broken.data(), 0, rate, Bandwidth::octave, 20.0, 20000.0).ok());
    EXPECT_FALSE (RoomAcoustics::analyse (silent.data(), 100, 0.0, Bandwidth::octave, 20.0, 20000.0).ok());
}

// The decay curve the view draws starts at 0 dB and falls through -35 dB by
// the truncation point; the regression lines lie on it.
TEST (RoomAcousticsThreaded, GivesTheDecayCurveAndItsRegressionLines)
{
    const auto room = makeRoom (1.0, 50.0);
    const auto analysis = analyse (room.noisy);
    const auto& band = analysis.bands[4];
    ASSERT_FALSE (band.decayDb.empty());
    EXPECT_FLOAT_EQ (band.decayDb.front(), 0.0f);
    EXPECT_LT (band.decayDb.back(), -35.0f);
    EXPECT_LE (band.decayDb.size(), 1000u);
    EXPECT_NEAR (band.startSeconds + (double) band.decayDb.size() * band.decayStepSeconds, band.truncationSeconds, band.decayStepSeconds + 1.0 / rate);

    const auto& line = band.regressions[RoomAcoustics::t30];
    ASSERT_TRUE (line.has_value());
    EXPECT_NEAR (line->slopeDbPerSecond, -60.0, 3.0);

    for (const auto seconds : { line->fromSeconds, 0.5 * (line->fromSeconds + line->toSeconds), line->toSeconds })
    {
        const auto index = (size_t) ((seconds - band.startSeconds) / band.decayStepSeconds);
        ASSERT_LT (index, band.decayDb.size());
        EXPECT_NEAR (line->interceptDb + line->slopeDbPerSecond * seconds, band.decayDb[index], 1.5);
    }
}

// Out of the sweep's band a response holds nothing measured (what a
// nonlinearity puts above the band, divided exactly in a noise-free
// recording): a steady 23 kHz tone 40 dB under the room's start floors the
// broadband decay when the band is unknown, and is no floor once the band is
// 20 Hz to 20 kHz. The start stays the response's own.
TEST (RoomAcousticsThreaded, TakesBroadbandOverTheSweepsBand)
{
    const auto room = makeRoom (0.6, 120.0, 2.0, 0.05);
    auto toned = room.clean;

    for (size_t i = 0; i < toned.size(); ++i)
        toned[i] += (float) (0.5 * 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 23000.0 * (double) i / rate));

    const auto within = RoomAcoustics::analyse (toned.data(), (int) toned.size(), rate, Bandwidth::octave, 20.0, 20000.0);
    const auto unknown = RoomAcoustics::analyse (toned.data(), (int) toned.size(), rate, Bandwidth::octave, 0.0, 0.5 * rate);
    const auto clean = RoomAcoustics::analyse (room.clean.data(), (int) room.clean.size(), rate, Bandwidth::octave, 20.0, 20000.0);
    ASSERT_TRUE (within.ok() && unknown.ok() && clean.ok());

    EXPECT_FALSE (unknown->broadband.values[RoomAcoustics::t30].value.has_value());

    for (const auto p : { RoomAcoustics::edt, RoomAcoustics::t20, RoomAcoustics::t30 })
    {
        SCOPED_TRACE (RoomAcoustics::keyOf (p));
        EXPECT_NEAR (valueOf (within->broadband, p), 0.6, 0.03);
        EXPECT_NEAR (valueOf (within->broadband, p), valueOf (clean->broadband, p), 0.01);
    }

    EXPECT_NEAR (valueOf (within->broadband, RoomAcoustics::c80), valueOf (clean->broadband, RoomAcoustics::c80), 0.1);
    EXPECT_DOUBLE_EQ (within->broadband.startSeconds, clean->broadband.startSeconds);
}
