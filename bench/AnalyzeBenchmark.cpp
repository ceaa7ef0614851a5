#include "engine/Deconvolver.h"
#include "engine/RoomAcoustics.h"
#include "engine/SweepGenerator.h"

#include <benchmark/benchmark.h>

#include <cmath>

// `analyze` of a 3 s impulse response at 48 kHz in third-octave bands against
// the deconvolution of the 10 s sweep that made it (target: at most 0.2 ×).
// The room: a direct sound and an exponentially decaying noise (T = 1 s),
// noise 60 dB down in the recording.
namespace
{
struct Measurement
{
    SweepGenerator::Result sweep;
    juce::AudioBuffer<float> recording;
    Deconvolver::Result response;
};

const Measurement& measurement()
{
    static const Measurement made = []
    {
        Measurement m;
        SweepParameters p;
        p.sweepSeconds = 10.0;
        p.postSilenceSeconds = 3.0;
        m.sweep = SweepGenerator::generate (p);

        // The room's response, convolved in the frequency domain by the
        // deconvolver's own inverse would be circular: a direct form on a
        // sparse room (one tap in 16) keeps it honest and quick.
        juce::Random random (3);
        const auto length = m.sweep.sweep.getNumSamples();
        m.recording.setSize (1, length);
        m.recording.clear();
        const auto* x = m.sweep.sweep.getReadPointer (0);

        for (int tap = 0; tap < 48000 * 3; tap += 16)
        {
            const auto gain = (tap == 0 ? 0.5f : 0.05f * (2.0f * random.nextFloat() - 1.0f)) * std::pow (10.0f, -3.0f * (float) tap / 48000.0f);
            m.recording.addFrom (0, tap, x, length - tap, gain);
        }

        auto* y = m.recording.getWritePointer (0);

        for (int i = 0; i < length; ++i)
            y[i] += 1.0e-3f * (2.0f * random.nextFloat() - 1.0f);

        m.response = Deconvolver::deconvolve (m.recording, 48000.0, m.sweep.sweep, m.sweep.inverse, 48000.0, {});
        return m;
    }();

    return made;
}

void deconvolveTenSecondSweep (benchmark::State& state)
{
    const auto& m = measurement();

    while (state.KeepRunning())
    {
        auto result = Deconvolver::deconvolve (m.recording, 48000.0, m.sweep.sweep, m.sweep.inverse, 48000.0, {});
        benchmark::DoNotOptimize (result.impulseResponse.getReadPointer (0));
    }
}

void analyzeThreeSecondsInThirds (benchmark::State& state)
{
    const auto& ir = measurement().response.impulseResponse;

    while (state.KeepRunning())
    {
        auto analysis = RoomAcoustics::analyse (ir.getReadPointer (0), ir.getNumSamples(), 48000.0, OctaveFilterBank::Bandwidth::third, 0.0, 24000.0);
        benchmark::DoNotOptimize (analysis.ok());
    }

    state.counters["irSeconds"] = ir.getNumSamples() / 48000.0;
}
} // namespace

BENCHMARK (deconvolveTenSecondSweep)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (analyzeThreeSecondsInThirds)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_MAIN();
