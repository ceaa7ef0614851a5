// libFuzzer target: arbitrary bytes become a SweepParameters record, which is
// validated and, when valid, generated; every result must keep the sweep's
// invariants. Any broken invariant aborts with a message.

#include "engine/SweepGenerator.h"
#include "engine/SweepParameters.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// Keeps one input well below a second under the sanitizers.
constexpr double maxTotalSamples = 4.0e6;

// An index below zero means that the broken rule concerns the whole result and not one sample.
[[noreturn]] void fail (const char* what, long long index = -1)
{
    if (index >= 0)
        std::fprintf (stderr, "sweep invariant broken: %s (at sample %lld)\n", what, index);
    else
        std::fprintf (stderr, "sweep invariant broken: %s\n", what);

    // The abort is what makes libFuzzer report the input and save it.
    std::abort();
}

void check (bool condition, const char* what, long long index = -1)
{
    if (! condition)
        fail (what, index);
}

//==============================================================================
/** Reads the input front to back; a field whose bytes are missing keeps its default. */
class Reader
{
public:
    Reader (const uint8_t* d, size_t n)
        : data (d)
        , size (n)
    {
    }

    // Subtracting from size avoids the overflow that pos + n could have. It relies on pos staying
    // at or below size, which holds as long as callers ask here before they read.
    bool has (size_t n) const { return size - pos >= n; }

    // Reads without a check, as bytes() does: has() must have said yes for the same count.
    uint8_t byte() { return data[pos++]; }

    void bytes (void* dest, size_t n)
    {
        // Copied because the input has no alignment for wider types.
        std::memcpy (dest, data + pos, n);
        pos += n;
    }

    size_t remaining() const { return size - pos; }

    // Not null-terminated, so use it together with remaining().
    const char* rest() const { return reinterpret_cast<const char*> (data + pos); }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// Values that random bits seldom hit. The fractions of 48000 are half, one and one and a half
// sample periods at 48 kHz, where rounding decides between no sample, one and two. The last three
// lie at the edge of the 32-bit integer range or just outside it.
const double specialValues[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
    DBL_MIN,
    std::numeric_limits<double>::denorm_min(),
    DBL_MAX,
    -DBL_MAX,
    1.0e-300,
    1.0e300,
    0.5 / 48000.0,
    1.0 / 48000.0,
    1.5 / 48000.0,
    1.0,
    -1.0,
    0.5,
    24000.0,
    22050.0,
    48000.0,
    2147483647.0,
    2147483648.0,
    -2147483649.0,
};

/** One tag byte and eight payload bytes. The tag picks the raw bit pattern
        (NaN, infinities, anything), a value spread over the field's bounded
        range, a short decimal (exact boundaries such as 0.05 s), or a special
        value.
    */
void readDouble (Reader& in, double& field, double lo, double hi, bool wholeInRange = false)
{
    // Takes nine bytes or none. With six left the field keeps its default, and a later four-byte
    // enum can still use them.
    if (! in.has (9))
        return;

    const auto tag = in.byte();
    uint64_t bits = 0;
    in.bytes (&bits, sizeof (bits));

    switch (tag % 4)
    {
        case 0:
            // Copies the bit pattern, where a cast would convert the number and could not produce
            // a NaN.
            std::memcpy (&field, &bits, sizeof (field));
            break;

        case 1:
            // The shift leaves 53 bits, which a double holds exactly, so the quotient lies from 0
            // up to but not including 1. With only the top bit set it is 0.5, and a range of -10
            // to 30000 gives 14995.
            field = lo + (hi - lo) * ((double) (bits >> 11) / (double) (1ull << 53));

            // Validation takes whole sample rates only; the other tags still
            // bring fractions.
            if (wholeInRange)
                field = std::round (field);

            break;

        case 2:
            // The low 32 bits count signed thousandths: 50 becomes 0.05, and all ones become
            // -0.001.
            field = (double) (int32_t) (uint32_t) bits / 1000.0;
            break;

        default:
            // The remainder keeps the index inside the table, whatever the payload.
            field = specialValues[bits % (sizeof (specialValues) / sizeof (specialValues[0]))];
            break;
    }
}

template <typename Enum>
void readEnum (Reader& in, Enum& field)
{
    if (! in.has (4))
        return;

    int32_t raw = 0;
    in.bytes (&raw, sizeof (raw));
    // The number need not belong to a named enumerator, so validation meets unknown values as
    // well.
    field = static_cast<Enum> (raw);
}

// The order of the reads is the input format: moving one changes what saved inputs mean. The
// fields take 97 bytes in full, five enums...
SweepParameters decode (const uint8_t* data, size_t size)
{
    Reader in (data, size);
    SweepParameters p;

    readEnum (in, p.type);
    // The ranges reach past what is valid at both ends, so that refusals get exercised along with
    // good records.
    readDouble (in, p.startFrequency, -10.0, 30000.0);
    readDouble (in, p.endFrequency, -10.0, 110000.0);
    readDouble (in, p.sweepSeconds, -0.1, 1.0);
    readDouble (in, p.preSilenceSeconds, -0.1, 0.5);
    readDouble (in, p.postSilenceSeconds, -0.1, 0.5);
    readDouble (in, p.fadeInSeconds, -0.1, 0.6);
    readDouble (in, p.fadeOutSeconds, -0.1, 0.6);
    readEnum (in, p.fadeShape);
    readDouble (in, p.levelDbfs, -200.0, 20.0);
    readDouble (in, p.sampleRate, -1000.0, 200000.0, true);
    readEnum (in, p.bitDepth);
    readEnum (in, p.existingFilePolicy);

    // A juce::String holds UTF-8 text only; the window's editor and the
    // command line hand over nothing else.
    if (in.remaining() > 0 && juce::CharPointer_UTF8::isValidString (in.rest(), (int) in.remaining()))
        p.outputName = juce::String::fromUTF8 (in.rest(), (int) in.remaining());

    return p;
}

//==============================================================================
bool allFinite (const SweepParameters& p)
{
    // A NaN makes the comparisons in documentedMessages false, so a record holding one cannot be
    // held to that list.
    for (auto v : { p.startFrequency, p.endFrequency, p.sweepSeconds, p.preSilenceSeconds, p.postSilenceSeconds, p.fadeInSeconds, p.fadeOutSeconds, p.levelDbfs, p.sampleRate })
        if (! std::isfinite (v))
            return false;

    return true;
}

/** The documented checks for a record of finite numbers, in their order. */
juce::StringArray documentedMessages (const SweepParameters& p)
{
    // The checks do not exclude each other. A sample rate of 0 with a positive end frequency adds
    // both the Nyquist message and the sample rate message.
    juce::StringArray m;

    if (p.startFrequency <= 0)
        m.add ("Start frequency must be > 0 Hz.");
    if (p.startFrequency >= p.endFrequency)
        m.add ("End frequency must be greater than start frequency.");
    // Equality is refused: at 48000 Hz an end frequency of 24000 fails. The text is compared
    // whole, so the number must be formatted as validate formats it.
    if (p.endFrequency >= p.sampleRate * 0.5)
        m.add ("End frequency must be below Nyquist (" + juce::String (p.sampleRate * 0.5, 0, false) + " Hz).");
    if (p.sweepSeconds <= 0)
        m.add ("Sweep time must be > 0 seconds.");
    if (p.preSilenceSeconds < 0)
        m.add ("Pre-silence cannot be negative.");
    if (p.postSilenceSeconds < 0)
        m.add ("Post-silence cannot be negative.");
    if (p.fadeInSeconds < 0 || p.fadeOutSeconds < 0)
        m.add ("Fade times cannot be negative.");
    if (p.fadeInSeconds + p.fadeOutSeconds > p.sweepSeconds)
        m.add ("Fade-in + fade-out cannot exceed sweep time.");
    if (p.sampleRate <= 0)
        m.add ("Sample rate must be > 0.");

    return m;
}

/** True when every expected message appears in actual, in the same order;
        actual may carry further messages of its own (e.g. for non-finite values).
    */
bool isOrderedSubset (const juce::StringArray& expected, const juce::StringArray& actual)
{
    // Moves forward only, which is what enforces the order: A, C is found in A, B, C, but C, A is
    // not.
    int next = 0;

    for (auto& message : expected)
    {
        while (next < actual.size() && actual[next] != message)
            ++next;

        if (next == actual.size())
            return false;

        // Steps past the match, so that one actual message cannot satisfy two expected ones.
        ++next;
    }

    return true;
}

//==============================================================================
void checkValidation (const SweepParameters& p, const juce::StringArray& messages)
{
    check (p.isValid() == messages.isEmpty(), "isValid disagrees with validate");
    // The messages come from an earlier call on the same record, so this compares two runs.
    check (p.validate() == messages, "validate is not deterministic");

    for (auto& message : messages)
        check (message.isNotEmpty(), "empty validation message");

    if (allFinite (p))
        check (isOrderedSubset (documentedMessages (p), messages), "a documented validation message is missing or out of order");
}

// Works out the lengths again from the settings and holds the result to them. The caller must have
// validated the record and bounded its total length, or the conversions to int below could
// overflow.
void checkResult (const SweepParameters& p, const SweepGenerator::Result& r)
{
    const auto sr = p.sampleRate;
    // Each part is rounded by itself and then added. Three parts of 10.4 samples give 30, where
    // rounding their sum of 31.2 would give 31.
    const auto nominal = juce::roundToInt (sr * p.sweepSeconds);
    const auto pre = juce::roundToInt (sr * p.preSilenceSeconds);
    const auto post = juce::roundToInt (sr * p.postSilenceSeconds);
    const auto total = pre + nominal + post;

    check (r.sweep.getNumChannels() == 1, "sweep is not one channel");
    check (r.inverse.getNumChannels() == 1, "inverse is not one channel");
    check (r.preSilenceSamples == pre, "pre-silence count differs from round (sr * pre)");
    check (r.activeSamples >= 0 && r.activeSamples <= nominal, "active length outside 0 .. nominal");
    check (r.postSilenceSamples >= post, "post-silence shorter than requested");
    // Samples trimmed off the sweep count as post-silence. With a nominal 1000, 990 active and 200
    // requested after it, postSilenceSamples must be 210.
    check (r.preSilenceSamples + r.activeSamples + r.postSilenceSamples == total, "counts do not add up to the untrimmed length");
    // Has to hold before the loops below, which index the buffer up to total.
    check (r.sweep.getNumSamples() == total, "sweep buffer is not the untrimmed length");
    check (r.inverse.getNumSamples() == r.activeSamples, "inverse length differs from activeSamples");

    if (nominal >= 1)
        check (r.activeSamples >= 1, "a sweep of at least one sample lost its active region");

    const auto A = r.activeSamples;
    const auto* s = r.sweep.getReadPointer (0);

    for (int i = 0; i < total; ++i)
    {
        check (std::isfinite (s[i]), "non-finite sweep sample", i);

        if (i < pre || i >= pre + A)
            check (s[i] == 0.0f, "silence is not exactly zero", i);
    }

    if (A >= 1)
    {
        // With one or two active samples these two checks cover them all, so the sweep is silent
        // and must be reported as a failure further down.
        check (s[pre] == 0.0f, "first active sample is not zero", pre);
        check (s[pre + A - 1] == 0.0f, "last active sample is not zero", pre + A - 1);
    }

    float peak = 0.0f;

    for (int i = 0; i < total; ++i)
        peak = std::max (peak, std::abs (s[i]));

    // A silent sweep has no level to compare.
    if (peak > 0.0f)
    {
        // Decibels to amplitude: -20 dBFS gives 0.1.
        const auto target = (float) std::pow (10.0, p.levelDbfs / 20.0);
        // The first term scales with the target. The second matters for tiny ones: near 1e-40 the
        // first underflows to zero and would demand an exact match.
        const auto tolerance = 4.0f * FLT_EPSILON * target + 4.0f * std::numeric_limits<float>::denorm_min();
        check (std::abs (peak - target) <= tolerance, "peak differs from the target level");
    }

    check (r.sampleRate == sr, "result's sample rate differs from the settings'");
    check (r.trimmedSamples == nominal - A, "trimmed count differs from nominal - active");
    check (r.ok() == (peak > 0.0f), "success differs from whether any sample is non-zero");
    // The order matters: failure is looked into only once ok() is false.
    check (r.ok() || (r.failure->kind == Failure::Kind::badInput && r.failure->message.isNotEmpty()), "a failure without a message, or not of bad input");

    if (A >= 1)
    {
        const auto* v = r.inverse.getReadPointer (0);

        if (p.type == SweepParameters::SweepType::Exponential)
        {
            const auto lambda = std::log (p.endFrequency / p.startFrequency);
            // The decay length in samples. A 20 Hz to 20 kHz sweep of 48000 samples has a lambda
            // of about 6.908 and a D of about 6949, so the gain falls to about 1/1000 at the end.
            // The rate cancels out on paper, but dropping it could change the last bits, and the
            // comparison below is exact.
            const auto D = (((double) A / sr) / lambda) * sr;

            for (int i = 0; i < A; ++i)
            {
                check (std::isfinite (v[i]), "non-finite inverse sample", i);

                // Sample 0 of the inverse pairs with the last active sample at a gain of 1. The
                // gain is narrowed to float before the product, which affects the rounding.
                const auto expected = s[pre + A - 1 - i] * (float) std::exp (-i / D);
                check (v[i] == expected, "exponential inverse differs from the reversed sweep under exp (-i / D)", i);
            }
        }
        else
        {
            // A linear sweep's spectrum is flat: its inverse is its reversal alone.
            for (int i = 0; i < A; ++i)
                check (v[i] == s[pre + A - 1 - i], "linear inverse differs from the reversed sweep", i);
        }
    }
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Lengths first, so that memcmp stays inside both buffers. It compares bits, so 0.0 and -0.0
    // count as different. Only channel 0 is looked at.
    return a.getNumSamples() == b.getNumSamples()
           && std::memcmp (a.getReadPointer (0), b.getReadPointer (0), (size_t) a.getNumSamples() * sizeof (float)) == 0;
}

/** One thread and several must give the same bits. */
void checkThreadsAgree (const SweepGenerator::Result& single, const SweepGenerator::Result& threaded)
{
    check (single.ok() == threaded.ok() && single.activeSamples == threaded.activeSamples
               && single.postSilenceSamples == threaded.postSilenceSamples,
           "the threaded result's figures differ from one thread's");
    check (sameSamples (single.sweep, threaded.sweep), "the threaded sweep differs from one thread's");
    check (sameSamples (single.inverse, threaded.inverse), "the threaded inverse differs from one thread's");
}
}

//==============================================================================
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto p = decode (data, size);
    const auto messages = p.validate();

    // Runs ahead of the early return, so refused records are checked too.
    checkValidation (p, messages);

    if (! messages.isEmpty())
        return 0;

    // Sample counts past the 32-bit range, and inputs too long to fuzz
    // quickly, are not generated.
    const auto sr = p.sampleRate;
    // Summed as doubles, so that a huge length can be turned away before it is converted to an
    // int.
    const auto totalSamples = sr * p.sweepSeconds + sr * p.preSilenceSeconds + sr * p.postSilenceSeconds;

    // The finite test is needed because a NaN is not greater than the limit and would slip
    // through.
    if (! std::isfinite (totalSamples) || totalSamples > maxTotalSamples)
        return 0;

    // One thread gives the reference that the run on several threads is compared with.
    const auto result = SweepGenerator::generate (p, 1);
    checkResult (p, result);

    // Long enough for the work to be split, short enough to do twice.
    if (totalSamples >= 40000.0 && totalSamples <= 400000.0)
        checkThreadsAgree (result, SweepGenerator::generate (p, 5));

    return 0;
}
