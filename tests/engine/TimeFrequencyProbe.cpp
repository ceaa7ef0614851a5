// The spectrogram of a raw little-endian float32 IR, for the Python model test:
//   tarnwell_spectrogram_probe RATE FIRST_SAMPLE END_SAMPLE IR OUT
// writes the levels (dB, float32, frame after frame) to OUT and prints the
// window length, the hop, the frames, the bins, and each frame's and bin's
// place (ms, Hz) on the lines after.
#include "engine/TimeFrequencyMap.h"

#include <cstdio>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf (stderr, "usage: tarnwell_spectrogram_probe RATE FIRST_SAMPLE END_SAMPLE IR OUT\n");
        return 2;
    }

    std::ifstream in (argv[4], std::ios::binary | std::ios::ate);
    const auto end = in.tellg();

    if (! in || end <= 0)
        return 2;

    juce::AudioBuffer<float> ir (1, (int) ((size_t) end / sizeof (float)));
    in.seekg (0);
    in.read (reinterpret_cast<char*> (ir.getWritePointer (0)), (std::streamsize) (sizeof (float) * (size_t) ir.getNumSamples()));

    const auto rate = std::stod (argv[1]);
    const auto result = TimeFrequencyMap::compute (ir, 0, rate, std::stoll (argv[2]), std::stoll (argv[3]), TimeFrequencyMap::framingFor (rate));

    std::ofstream out (argv[5], std::ios::binary);
    out.write (reinterpret_cast<const char*> (result.levelsDb.data()), (std::streamsize) (sizeof (float) * result.levelsDb.size()));

    std::printf ("%d %d %d %d\n", result.framing.windowLength, result.framing.hop, result.numFrames, result.numBins);

    for (int frame = 0; frame < result.numFrames; ++frame)
        std::printf ("%.17g%c", result.frameMs (frame), frame + 1 < result.numFrames ? ' ' : '\n');

    for (int bin = 0; bin < result.numBins; ++bin)
        std::printf ("%.17g%c", result.binHz (bin), bin + 1 < result.numBins ? ' ' : '\n');

    return out.good() ? 0 : 1;
}
