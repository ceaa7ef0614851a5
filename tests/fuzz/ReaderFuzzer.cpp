// libFuzzer target: arbitrary bytes as an input file (a recording, a sweep,
// an inverse) handed to the reader. It must refuse or read, never crash, hang
// or allocate from a size it has not checked; what it reads must keep the
// limits it promises. Any broken promise aborts with a message.

#include "export/ByteSource.h"
#include "export/WavFileReader.h"
#include "export/facts/InputLimitsData.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "reader promise broken: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    MemoryByteSource source (data, size);
    const auto outcome = WavFileReader::load (source, "input");

    if (! outcome)
    {
        const auto& failure = outcome.failure();
        check (failure.message.startsWith ("Cannot read input: "), "a refusal names the file");
        check (! failure.message.containsChar ('\n'), "a refusal is one line");
        check (failure.kind != Failure::Kind::io, "memory never fails to read");
        return 0;
    }

    const auto& audio = *outcome;
    const auto channels = audio.samples.getNumChannels();
    const auto frames = audio.samples.getNumSamples();
    check (channels >= 1 && channels <= InputLimitsData::maxInputChannels, "channels within the limit");
    check (frames >= 1, "a file read holds samples");
    check (audio.sampleRate >= 1.0 && audio.sampleRate <= (double) InputLimitsData::maxInputSampleRate, "a rate within the limit");
    check (audio.bitsPerSample == 8 || audio.bitsPerSample == 16 || audio.bitsPerSample == 24 || audio.bitsPerSample == 32
               || audio.bitsPerSample == 64,
           "a known sample width");

    // Integer samples decode to full scale at most; every sample is read (ASan
    // and MSan-style checks catch an uninitialised or out-of-range one here).
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* samples = audio.samples.getReadPointer (channel);

        for (int i = 0; i < frames; ++i)
            if (! audio.isFloatingPoint)
                check (std::abs (samples[i]) <= 1.0f, "integer samples within full scale");
    }

    return 0;
}
