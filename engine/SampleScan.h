#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Whole-signal scans the deconvolution's stages share, run on every core for
    long signals. Stateless; any thread, on samples nobody changes meanwhile.
*/
struct SampleScan
{
    /** True when no sample is a NaN or an infinity. */
    static bool allFinite (const float* samples, juce::int64 numSamples);

    /** The largest magnitude (0 for none); samples must be finite. */
    static float peakMagnitude (const float* samples, juce::int64 numSamples);

    /** The sum of the squares, in double. */
    static double energy (const float* samples, juce::int64 numSamples);
};
