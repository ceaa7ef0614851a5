// The spectrogram against known signals: tone bursts where and when they
// sound, a decay at its slope, the framing for each rate.

#include "engine/TimeFrequencyMap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

/** A sine burst added to a channel, from and to a time in ms. */
void addBurst (juce::AudioBuffer<float>& ir, double hz, double fromMs, double toMs, double gain)
{
    for (auto n = (int) (fromMs * rate / 1000.0); n < (int) (toMs * rate / 1000.0); ++n)
        ir.addSample (0, n, (float) (gain * std::sin (juce::MathConstants<double>::twoPi * hz * n / rate)));
}

/** The frame and bin of the loudest level within a band of bins. */
std::pair<int, int> loudestIn (const TimeFrequencyMap& s, int lowBin, int highBin)
{
    std::pair<int, int> best { 0, lowBin };

    for (int frame = 0; frame < s.numFrames; ++frame)
        for (int bin = lowBin; bin <= highBin; ++bin)
            if (s.levelDb (frame, bin) > s.levelDb (best.first, best.second))
                best = { frame, bin };

    return best;
}
}

TEST (TimeFrequencyMap, FramingFollowsTheRate)
{
    struct Case
    {
        double rate;
        int windowLength;
    };

    for (const auto& c : { Case { 8000.0, 64 }, Case { 22050.0, 256 }, Case { 44100.0, 512 }, Case { 48000.0, 512 }, Case { 96000.0, 1024 }, Case { 192000.0, 2048 } })
    {
        SCOPED_TRACE (c.rate);
        const auto framing = TimeFrequencyMap::framingFor (c.rate);
        EXPECT_EQ (framing.windowLength, c.windowLength);
        EXPECT_EQ (framing.hop, c.windowLength / 8);
    }
}

TEST (TimeFrequencyMap, ToneBurstsShowAtTheirFrequencyTimeAndLevel)
{
    // Both tones on a bin (93.75 Hz apart), so that their levels compare exactly.
    juce::AudioBuffer<float> ir (1, 24000);
    ir.clear();
    addBurst (ir, 1875.0, 200.0, 230.0, 0.5);
    addBurst (ir, 5625.0, 80.0, 100.0, 0.05);

    const auto framing = TimeFrequencyMap::framingFor (rate);
    const auto s = TimeFrequencyMap::compute (ir, 0, rate, 0, ir.getNumSamples(), framing);
    ASSERT_FALSE (s.isEmpty());
    EXPECT_EQ (s.numBins, 257);
    EXPECT_EQ (s.numFrames, 24000 / 64);

    const auto [loudFrame, loudBin] = loudestIn (s, 0, s.numBins - 1);
    EXPECT_NEAR (s.binHz (loudBin), 1875.0, 1.0);
    EXPECT_NEAR (s.frameMs (loudFrame), 215.0, 10.0);
    EXPECT_FLOAT_EQ (s.levelDb (loudFrame, loudBin), 0.0f);

    const auto [quietFrame, quietBin] = loudestIn (s, s.nearestBin (4000.0), s.nearestBin (8000.0));
    EXPECT_NEAR (s.binHz (quietBin), 5625.0, 1.0);
    EXPECT_NEAR (s.frameMs (quietFrame), 90.0, 6.0);
    EXPECT_NEAR (s.levelDb (quietFrame, quietBin), -20.0, 0.1);

    // Silence before both is on the floor, and a Hann window keeps the tone
    // out of bins far from it.
    for (int bin = 0; bin < s.numBins; ++bin)
        EXPECT_EQ (s.levelDb (s.nearestFrame (40.0), bin), (float) TimeFrequencyMap::defaultFloorDb) << bin;

    EXPECT_LT (s.levelDb (s.nearestFrame (215.0), s.nearestBin (12000.0)), -90.0f);
    EXPECT_LT (s.levelDb (s.nearestFrame (215.0), s.nearestBin (5625.0)), -60.0f);
}

TEST (TimeFrequencyMap, AnExponentialDecayFallsAtItsSlope)
{
    // 60 dB in 200 ms: 300 dB a second, from 50 ms on.
    constexpr double slopeDbPerSecond = -300.0;
    juce::AudioBuffer<float> ir (1, 19200);
    ir.clear();

    for (int n = 2400; n < ir.getNumSamples(); ++n)
    {
        const auto t = (n - 2400) / rate;
        ir.setSample (0, n, (float) (std::pow (10.0, slopeDbPerSecond * t / 20.0) * std::sin (juce::MathConstants<double>::twoPi * 3000.0 * t)));
    }

    const auto s = TimeFrequencyMap::compute (ir, 0, rate, 0, ir.getNumSamples(), TimeFrequencyMap::framingFor (rate));
    const auto bin = s.nearestBin (3000.0);

    for (const auto& [fromMs, toMs] : { std::pair { 70.0, 120.0 }, std::pair { 100.0, 200.0 }, std::pair { 150.0, 250.0 } })
    {
        SCOPED_TRACE (fromMs);
        const auto from = s.nearestFrame (fromMs), to = s.nearestFrame (toMs);
        const auto slope = (s.levelDb (to, bin) - s.levelDb (from, bin)) / ((s.frameMs (to) - s.frameMs (from)) / 1000.0);
        EXPECT_NEAR (slope, slopeDbPerSecond, 0.5);
    }

    // Before the decay begins there is nothing.
    EXPECT_EQ (s.levelDb (s.nearestFrame (30.0), bin), (float) TimeFrequencyMap::defaultFloorDb);
}

TEST (TimeFrequencyMap, FramesStartWhereAskedAndGiveUpWhenCancelled)
{
    juce::AudioBuffer<float> ir (1, 4800);
    ir.clear();
    ir.setSample (0, 1000, 1.0f);
    const auto framing = TimeFrequencyMap::framingFor (rate);

    // Centred on sample 960 (20 ms) onwards: the impulse's frame is the loudest.
    const auto s = TimeFrequencyMap::compute (ir, 0, rate, 960, 4800, framing);
    ASSERT_EQ (s.numFrames, (4800 - 960) / 64);
    EXPECT_DOUBLE_EQ (s.frameMs (0), 20.0);
    EXPECT_EQ (s.nearestFrame (1000.0 * 1000.0 / rate), 1);
    EXPECT_NEAR (s.levelDb (s.nearestFrame (1000.0 * 1000.0 / rate), 10), 0.0f, 1.0e-4f);
    EXPECT_EQ (s.nearestFrame (-5.0), 0);
    EXPECT_EQ (s.nearestFrame (1.0e6), s.numFrames - 1);
    EXPECT_EQ (s.nearestBin (1.0e6), s.numBins - 1);

    EXPECT_TRUE (TimeFrequencyMap::compute (ir, 0, rate, 0, 4800, framing, -100.0, []
                                            { return true; })
                     .isEmpty());
    EXPECT_TRUE (TimeFrequencyMap::compute (ir, 0, rate, 100, 100, framing).isEmpty());
    EXPECT_TRUE (TimeFrequencyMap::compute (ir, 1, rate, 0, 4800, framing).isEmpty());

    juce::AudioBuffer<float> silent (1, 4800);
    silent.clear();
    const auto quiet = TimeFrequencyMap::compute (silent, 0, rate, 0, 4800, framing);
    ASSERT_FALSE (quiet.isEmpty());
    EXPECT_EQ (quiet.levelDb (10, 10), (float) TimeFrequencyMap::defaultFloorDb);
}
