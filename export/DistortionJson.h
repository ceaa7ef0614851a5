#pragma once

#include "engine/DistortionAnalysis.h"

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/** The distortion curves, every figure as computed (the command line's
    reports round them to 0.01 and leave out the noise floors' details): per
    channel "bandNoiseFloorDb" (harmonics 2 to 5) and "points", each
    {"frequencyHz", "harmonicDb", "harmonicNoiseDb" (harmonics 2 to 5),
    "thdDb", "thdNoiseDb"}. A figure that is absent or not finite is null.

    Any thread.
*/
struct DistortionJson
{
    /** Null when there are no curves. */
    static juce::var toJson (const std::vector<DistortionAnalysis::Channel>& channels);

    /** The curves written by toJson; none from null or anything else. */
    static std::vector<DistortionAnalysis::Channel> from (const juce::var& json);
};
