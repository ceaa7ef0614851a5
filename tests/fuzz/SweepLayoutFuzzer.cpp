// libFuzzer target: arbitrary bytes become a sweep and an inverse filter as
// read from 16-bit files, whose layout, law and band SweepLayout reads. A
// refusal is fine; a layout that does not fit the signals, a band outside
// 0 .. Nyquist or a number that is not finite aborts with a message.
//
// Input, front to back: the rate (one byte: 8000, 44100, 48000 or 96000 Hz),
// the sweep's length in samples (uint32, little-endian), then int16 samples:
// the sweep's, and the rest the inverse's. make_layout_corpus.py writes seeds.

#include "engine/SweepLayout.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "sweep layout invariant broken: %s\n", what);
    std::abort();
}

std::vector<float> samples (const uint8_t* data, size_t count)
{
    std::vector<float> out (count);

    for (size_t i = 0; i < count; ++i)
    {
        int16_t v = 0;
        std::memcpy (&v, data + 2 * i, 2);
        out[i] = (float) v / 32768.0f;
    }

    return out;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;

    static const double rates[] = { 8000.0, 44100.0, 48000.0, 96000.0 };
    const auto rate = rates[data[0] % 4];
    uint32_t wanted = 0;
    std::memcpy (&wanted, data + 1, 4);
    const auto total = (size - 5) / 2;
    const auto numSweep = (size_t) wanted <= total ? (size_t) wanted : total;
    const auto sweep = samples (data + 5, numSweep);
    const auto inverse = samples (data + 5 + 2 * numSweep, total - numSweep);

    const auto layout = SweepLayout::read (sweep.data(), (int) sweep.size(), inverse.data(), (int) inverse.size(), rate);

    if (! layout)
    {
        if (layout.failure().kind != Failure::Kind::badInput || layout.failure().message.isEmpty())
            fail ("a refusal that is not a badInput with a sentence");

        return 0;
    }

    const auto& l = *layout;

    if (l.preSilence < 0 || l.postSilence < 0 || l.active != (int) inverse.size()
        || (size_t) l.preSilence + (size_t) l.active + (size_t) l.postSilence != sweep.size())
        fail ("the layout does not fit the sweep file");

    if (! std::isfinite (l.startFrequency) || ! std::isfinite (l.endFrequency) || l.startFrequency < 0.0
        || l.endFrequency > 0.5 * rate || ! (l.startFrequency < l.endFrequency))
        fail ("the band lies outside 0 .. Nyquist or does not rise");

    if (l.exponential && (! std::isfinite (l.samplesPerNeper) || ! (l.samplesPerNeper > 0.0)))
        fail ("an exponential law without a positive L");

    return 0;
}
