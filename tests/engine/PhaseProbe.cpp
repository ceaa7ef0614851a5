// The phase and group delay of a raw little-endian float32 IR, for the Python
// model test:
//   tarnwell_phase_probe RATE DELAY_SAMPLES IR
// prints one line per point: frequency, wrapped and unwrapped phase (degrees),
// group delay (ms).
#include "engine/PhaseResponse.h"

#include <cstdio>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: tarnwell_phase_probe RATE DELAY_SAMPLES IR\n");
        return 2;
    }

    std::ifstream in (argv[3], std::ios::binary | std::ios::ate);
    const auto end = in.tellg();

    if (! in || end <= 0)
        return 2;

    juce::AudioBuffer<float> ir (1, (int) ((size_t) end / sizeof (float)));
    in.seekg (0);
    in.read (reinterpret_cast<char*> (ir.getWritePointer (0)), (std::streamsize) (sizeof (float) * (size_t) ir.getNumSamples()));

    const auto response = PhaseResponse::compute (ir, 0, std::stod (argv[1]), std::stod (argv[2]), 20.0, 20000.0, 12);

    for (size_t i = 0; i < response.frequencies.size(); ++i)
        std::printf ("%.9g %.9g %.9g %.9g\n",
                     response.frequencies[i],
                     (double) response.wrappedDegrees[i],
                     (double) response.unwrappedDegrees[i],
                     (double) response.groupDelayMs[i]);

    return 0;
}
