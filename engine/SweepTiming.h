#pragma once

#include "engine/SweepParameters.h"

//==============================================================================
/** The sample counts of a sweep: every duration in the settings becomes a
    count here, and only here, so that validation judges exactly the counts
    that generation uses.

    A count is juce::roundToInt (sampleRate × seconds): the product in double,
    rounded to the nearest integer, halves to even.
*/
struct SweepTiming
{
    /** True when sampleRate × seconds is not negative and rounds to a count an
        int can hold. roundToInt of anything larger returns garbage, so this
        must be asked before toSamples.
    */
    static bool isCountable (double sampleRate, double seconds);

    /** The count of a countable duration. */
    static int toSamples (double sampleRate, double seconds);

    /** True when the pre-silence, the sweep and the post-silence are each
        countable and together hold at most the largest int of samples.
    */
    static bool fitsInInt (const SweepParameters& parameters);

    /** The counts of a record that fitsInInt. */
    explicit SweepTiming (const SweepParameters& parameters);

    int totalSamples() const { return preSilenceSamples + sweepSamples + postSilenceSamples; }

    int preSilenceSamples = 0;
    int sweepSamples = 0;
    int postSilenceSamples = 0;
};
