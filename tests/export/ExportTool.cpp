#include "export/WavExporter.h"

#include <cstdio>
#include <cstdlib>

// One export from the command line, for tests that run it in a process of its
// own (under a fault-injecting preload).
// Usage: tarnwell_export_tool FOLDER NAME BITDEPTH SWEEP_SAMPLES INVERSE_SAMPLES
int main (int argc, char* argv[])
{
    if (argc != 6)
    {
        std::fprintf (stderr, "usage: %s FOLDER NAME BITDEPTH SWEEP_SAMPLES INVERSE_SAMPLES\n", argv[0]);
        return 2;
    }

    SweepParameters parameters;
    parameters.outputFolder = juce::CharPointer_UTF8 (argv[1]);
    parameters.outputName = juce::CharPointer_UTF8 (argv[2]);
    parameters.bitDepth = (SweepParameters::BitDepth) std::atoi (argv[3]);

    auto ramp = [] (int numSamples, float offset)
    {
        juce::AudioBuffer<float> buffer (1, numSamples);

        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (0, i, offset + 0.5f * (float) ((i % 2001) - 1000) / 1000.0f);

        return buffer;
    };

    const auto result = WavExporter::exportFiles (parameters, ramp (std::atoi (argv[4]), 0.0f), ramp (std::atoi (argv[5]), 0.125f));

    if (! result.ok())
    {
        std::printf ("%s\n", result.failure->message.toRawUTF8());
        return 1;
    }

    std::printf ("%s\n%s\n", result.sweepFile.getFullPathName().toRawUTF8(), result.inverseFile.getFullPathName().toRawUTF8());
    return 0;
}
