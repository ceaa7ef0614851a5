// Deconvolves raw little-endian float32 files for the Python model test:
//   tarnwell_deconvolve_probe RATE SWEEP INVERSE RECORDING OUT
// writes the IR to OUT (float32) and prints "peak INDEX", "tail DB", one
// "harmonic ORDER LEVEL FLOOR below|measured" line per harmonic and each
// warning; a refusal prints "refused KIND" and exits 1.
#include "engine/Deconvolver.h"

#include <fstream>
#include <iostream>
#include <vector>

namespace
{
/** One channel from a file of float32 samples; empty when it cannot be read. */
juce::AudioBuffer<float> readRaw (const char* path)
{
    std::ifstream in (path, std::ios::binary | std::ios::ate);
    const auto end = in.tellg();

    if (! in || end <= 0)
        return {};

    const auto numSamples = (int) ((size_t) end / sizeof (float));
    juce::AudioBuffer<float> buffer (1, numSamples);
    in.seekg (0);
    in.read (reinterpret_cast<char*> (buffer.getWritePointer (0)), (std::streamsize) (sizeof (float) * (size_t) numSamples));
    return in ? buffer : juce::AudioBuffer<float>();
}
}

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::cerr << "usage: tarnwell_deconvolve_probe RATE SWEEP INVERSE RECORDING OUT\n";
        return 2;
    }

    const auto rate = std::stod (argv[1]);
    const auto result = Deconvolver::deconvolve (readRaw (argv[4]), rate, readRaw (argv[2]), readRaw (argv[3]), rate, {});

    if (result.failure)
    {
        std::cerr << result.failure->message << "\n";
        std::cout << "refused " << (result.failure->kind == Failure::Kind::badInput ? "badInput" : "other") << "\n";
        return 1;
    }

    std::ofstream out (argv[5], std::ios::binary);
    out.write (reinterpret_cast<const char*> (result.impulseResponse.getReadPointer (0)),
               (std::streamsize) (sizeof (float) * (size_t) result.impulseResponse.getNumSamples()));
    std::cout << "peak " << result.peakSample[0] << "\n";
    std::cout << "tail " << result.tailDb[0] << "\n";

    for (const auto& h : result.harmonics)
        std::cout << "harmonic " << h.order << " " << h.levelDb[0] << " " << h.noiseFloorDb[0] << " "
                  << (h.belowNoiseFloor[0] ? "below" : "measured") << "\n";

    for (const auto& w : result.warnings)
        std::cout << "warning " << w << "\n";

    return 0;
}
