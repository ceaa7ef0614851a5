#pragma once

#include "engine/SweepGenerator.h"
#include "engine/SweepParameters.h"

#include <optional>

//==============================================================================
/** The sweep an impulse response was deconvolved with: the settings that made
    it, and what generating them came to (where the active sweep lies, how
    much the zero-cross trim took off its end, and so the inverse's length and
    decay), so that a saved measurement says exactly which sweep it was.

    Of the parameters only those that make the signal and its files count; the
    output name, folder and file policy are not the sweep's.

    Plain data: any thread.
*/
struct SweepSettings
{
    SweepParameters parameters;

    int preSilenceSamples = 0;
    int activeSamples = 0;
    int postSilenceSamples = 0;
    int trimmedSamples = 0;

    /** The settings and the counts of a sweep generated from them. */
    static SweepSettings of (const SweepParameters& parameters, const SweepGenerator::Result& generated);

    /** The inverse's envelope exp (−i ÷ D), D in samples: an exponential
        sweep's; none for a linear one, whose inverse is its reversal alone.
    */
    std::optional<double> inverseDecaySamples() const;

    /** The settings in a line, as typed ("exponential sweep 20 to 20000 Hz,
        10 s, ..."): for the measurement list and the WAVs' comments. The
        rate is left out: whoever shows this shows the file's own.
    */
    juce::String description() const;

    /** Whether two describe the same sweep (the output settings aside). */
    bool sameSweepAs (const SweepSettings& other) const noexcept;
};
