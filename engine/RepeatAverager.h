#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

//==============================================================================
/** The recording of a sweep played several times back to back, folded into
    the recording of one: the repeats are aligned (by a loopback reference
    channel when there is one, else at the known period) and averaged, so
    that stationary noise falls by 10 log10 (N) dB. A repeat that differs
    from the others well beyond the noise (a door slammed, a dropout) is left
    out of the average.

    A pure function: any thread.
*/
struct RepeatAverager
{
    /** How far a repeat may have moved against the period, in samples, when a
        reference aligns them: a few periods of any device's buffer.
    */
    static constexpr int maxShift = 4096;

    /** How much more a repeat must differ from the others than the typical
        repeat does, as a power ratio, to be left out: 6 dB.
    */
    static constexpr double outlierRatio = 4.0;

    struct Result
    {
        /** One period, averaged, plus what the recording holds after the
            last repeat kept (that part as recorded: its noise is not averaged).
        */
        juce::AudioBuffer<float> average;

        /** Where each repeat starts in the recording. */
        std::vector<int> starts;

        /** Each repeat's difference from the mean of the others, in dB re the
            recording's level (minus infinity when they are equal).
        */
        std::vector<double> deviationDb;

        /** The repeats (from 0) left out of the average. */
        juce::Array<int> leftOut;
    };

    /** Averages `repeats` periods of `period` samples each. referenceChannel
        (-1: none) aligns them; a recording holding less than the repeats
        gives the repeats it holds.
    */
    static Result average (const juce::AudioBuffer<float>& recording, int period, int repeats, int referenceChannel);

    /** Where `snippet` best matches `signal` within from .. to (the sample of
        the signal at which the snippet's first sample lies).
    */
    static int bestMatch (const float* signal, int signalLength, const float* snippet, int snippetLength, int from, int to);
};
