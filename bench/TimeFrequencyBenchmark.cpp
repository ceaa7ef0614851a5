#include "engine/TimeFrequencyMap.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The spectrogram the IR window computes on its background job, at its
// largest: 4096 frames (a long room at any rate) of the rate's window.
namespace
{
juce::AudioBuffer<float> decayingNoise (double rate, double seconds)
{
    juce::Random random (5);
    juce::AudioBuffer<float> ir (1, (int) (rate * seconds));

    for (int n = 0; n < ir.getNumSamples(); ++n)
        ir.setSample (0, n, (random.nextFloat() - 0.5f) * (float) std::pow (10.0, -3.0 * n / rate));

    return ir;
}

void largestSpectrogram (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto ir = decayingNoise (rate, 10.0);
    auto framing = TimeFrequencyMap::framingFor (rate);
    framing.hop = ir.getNumSamples() / 4096;

    while (state.KeepRunning())
    {
        const auto s = TimeFrequencyMap::compute (ir, 0, rate, 0, ir.getNumSamples(), framing);
        benchmark::DoNotOptimize (s.levelsDb.data());
    }

    const auto s = TimeFrequencyMap::compute (ir, 0, rate, 0, ir.getNumSamples(), framing);
    state.counters["frames"] = s.numFrames;
    state.counters["window"] = framing.windowLength;
}
}

BENCHMARK (largestSpectrogram)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
