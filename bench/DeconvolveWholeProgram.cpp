#include "bench/LargestPanelSettings.h"
#include "engine/Deconvolver.h"
#include "engine/SweepGenerator.h"

#include <cmath>
#include <cstdio>
#include <fstream>

// The largest deconvolution the settings panel leads to: its largest sweep
// (its longest sweep and silences at its highest rate, resources/facts)
// against a 100 s recording of a system with gain 0.5, a 5 ms delay and noise
// at -100 dBFS RMS.
// scripts/bench-deconvolve.sh times it against SciPy's fftconvolve of the same
// recording with the same inverse, which it reads from the .npy files written
// here.
//
//   tarnwell_deconvolve_whole_program FOLDER        writes FOLDER/{recording,inverse}.npy
//   tarnwell_deconvolve_whole_program FOLDER RUNS   times deconvolve RUNS times
//   tarnwell_deconvolve_whole_program FOLDER floor  the identity's noise floor
namespace
{
void writeNpy (const juce::File& file, const float* samples, int numSamples)
{
    juce::String header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + juce::String (numSamples) + ",), }";

    while ((header.length() + 11) % 64 != 0)
        header << " ";

    header << "\n";
    std::ofstream out (file.getFullPathName().toRawUTF8(), std::ios::binary);
    out.write ("\x93NUMPY\x01\x00", 8);
    const auto length = (unsigned short) header.length();
    out.put ((char) (length & 0xff));
    out.put ((char) (length >> 8));
    out.write (header.toRawUTF8(), header.length());
    out.write (reinterpret_cast<const char*> (samples), (std::streamsize) (sizeof (float) * (size_t) numSamples));
}

juce::AudioBuffer<float> record (const juce::AudioBuffer<float>& sweep, int numSamples)
{
    juce::AudioBuffer<float> recording (1, numSamples);
    recording.clear();
    const auto delay = 960;
    recording.copyFrom (0, delay, sweep.getReadPointer (0), juce::jmin (sweep.getNumSamples(), numSamples - delay), 0.5f);
    juce::Random random (1);
    auto* y = recording.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
        y[i] += 1.0e-5f * 1.7320508f * (2.0f * random.nextFloat() - 1.0f);

    return recording;
}
}

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER [RUNS | floor]\n", argv[0]);
        return 2;
    }

    const auto parameters = largestPanelSettings();
    const auto generated = SweepGenerator::generate (parameters);
    const auto numRecorded = juce::roundToInt (100.0 * parameters.sampleRate);
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String mode (argc > 2 ? argv[2] : "");

    if (mode == "floor")
    {
        // The sweep file as its own recording: everything but the unit impulse
        // at sample 0 is what the arithmetic leaves.
        const auto result = Deconvolver::deconvolve (generated.sweep, parameters.sampleRate, generated.sweep, generated.inverse, parameters.sampleRate, {});

        if (result.failure)
            return 1;

        const auto* ir = result.impulseResponse.getReadPointer (0);
        const auto n = result.impulseResponse.getNumSamples();
        double rest = 0.0;

        for (int i = 1; i < n; ++i)
            rest += (double) ir[i] * ir[i];

        const auto peak = (double) std::abs (ir[result.peakSample[0]]);
        std::printf ("identity: peak %d at %.4f dBFS, energy outside sample 0 %.1f dB re peak, "
                     "RMS of the last tenth %.1f dB re peak, band %.2f .. %.1f Hz\n",
                     result.peakSample[0],
                     result.peakDbfs[0],
                     10.0 * std::log10 (rest / (peak * peak)),
                     result.tailDb[0],
                     result.lowFrequency,
                     result.highFrequency);
        return 0;
    }

    const auto recording = record (generated.sweep, numRecorded);

    if (mode.isEmpty())
    {
        writeNpy (folder.getChildFile ("recording.npy"), recording.getReadPointer (0), numRecorded);
        writeNpy (folder.getChildFile ("inverse.npy"), generated.inverse.getReadPointer (0), generated.inverse.getNumSamples());
        return 0;
    }

    for (int run = 0; run < mode.getIntValue(); ++run)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto result = Deconvolver::deconvolve (recording, parameters.sampleRate, generated.sweep, generated.inverse, parameters.sampleRate, {});
        const auto end = juce::Time::getMillisecondCounterHiRes();

        if (result.failure)
        {
            std::fprintf (stderr, "%s\n", result.failure->message.toRawUTF8());
            return 1;
        }

        std::printf ("deconvolve %.0f ms (peak %d, %.2f dBFS, tail %.1f dB, %d samples)\n",
                     end - start,
                     result.peakSample[0],
                     result.peakDbfs[0],
                     result.tailDb[0],
                     result.impulseResponse.getNumSamples());
    }

    return 0;
}
