#pragma once

#include "engine/RoomAcoustics.h"

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/** The room-acoustic parameters as a CSV table, as the command-line tool's
    --csv and the window's Export CSV... write it.

    Pure functions of their arguments; any thread.
*/
struct RoomAcousticsCsv
{
    /** A header, then a row per channel and band (broadband first): seconds
        for the times, dB for C50 and C80, a ratio for D50, the decay times'
        correlation coefficients; empty cells where not estimable.
    */
    static juce::String text (const std::vector<RoomAcoustics::Analysis>& channels);

    /** A value as machine-readable output holds it: seconds and ratios to
        1e-4, decibels to 0.01 dB.
    */
    static double rounded (RoomAcoustics::Parameter parameter, double value) noexcept;
};
