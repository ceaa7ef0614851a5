// From the last recorded sample to what the Impulse Response window shows:
// the repeats averaged, the deconvolution, the reference's time zero, the
// dropout checks (MeasurementAnalysis) and the view's curves
// (MeasurementOutcome), for the default sweep at 48 kHz recorded once and
// four times, with a loopback reference. Run it from a Release build; figures
// in BENCHMARKS.md.

#include "engine/MeasurementAnalysis.h"
#include "engine/SweepGenerator.h"
#include "ui/MeasurementOutcome.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    const auto sweep = SweepGenerator::generate (SweepParameters {});
    const auto period = sweep.sweep.getNumSamples();
    constexpr int roundTrip = 2048;

    for (const auto repeats : { 1, 4 })
    {
        // The known system (direct sound 240 samples late, a reflection) and the reference wire.
        juce::AudioBuffer<float> recording (2, period * repeats + roundTrip + 12000);
        recording.clear();

        for (int k = 0; k < repeats; ++k)
        {
            recording.addFrom (0, k * period + roundTrip + 240, sweep.sweep, 0, 0, period, 0.5f);
            recording.addFrom (0, k * period + roundTrip + 720, sweep.sweep, 0, 0, period, -0.25f);
            recording.addFrom (1, k * period + roundTrip, sweep.sweep, 0, 0, period);
        }

        std::vector<double> seconds;

        for (int run = 0; run < 5; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            MeasurementAnalysis::Input input;
            input.recording = &recording;
            input.sampleRate = 48000.0;
            input.sweep = &sweep.sweep;
            input.inverse = &sweep.inverse;
            input.repeats = repeats;
            input.referenceChannel = 1;
            auto analysed = MeasurementAnalysis::analyse (input);

            if (! analysed.ok() || analysed->flagged())
            {
                std::fprintf (stderr, "the analysis failed or flagged a clean recording\n");
                return 1;
            }

            const auto outcome = MeasurementOutcome::make ("bench", std::move (analysed->response), recording, 48000.0);
            seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

            if (outcome == nullptr)
                return 1;
        }

        // The deconvolution alone, of the averaged recording's size, for comparison.
        std::vector<double> bare;

        for (int run = 0; run < 5; ++run)
        {
            juce::AudioBuffer<float> once (2, period + roundTrip + 12000);
            once.copyFrom (0, 0, recording, 0, 0, once.getNumSamples());
            once.copyFrom (1, 0, recording, 1, 0, once.getNumSamples());
            const auto start = std::chrono::steady_clock::now();
            const auto result = Deconvolver::deconvolve (once, 48000.0, sweep.sweep, sweep.inverse, 48000.0, {});
            bare.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

            if (result.failure)
                return 1;
        }

        std::sort (bare.begin(), bare.end());
        std::sort (seconds.begin(), seconds.end());
        std::printf ("  the deconvolution alone: median %.3f s\n", bare[bare.size() / 2]);
        std::printf ("default sweep (%d samples), %d repeat%s, reference: median %.3f s, best %.3f s, worst %.3f s\n",
                     period,
                     repeats,
                     repeats == 1 ? "" : "s",
                     seconds[seconds.size() / 2],
                     seconds.front(),
                     seconds.back());
    }

    return 0;
}
