#pragma once

#include "engine/Failure.h"

#include <juce_core/juce_core.h>

#include <utility>

//==============================================================================
/** What a measurement plays and records, beside the sweep itself: the output
    that plays it, the inputs recorded, an optional loopback reference (an
    output playing the same sweep wired straight back to an input) and how
    many times the sweep is played back to back. Channels count from 0 here;
    the user's words (labels, the command line) count from 1.

    Plain data: any thread, no device needed.
*/
struct MeasurementSetup
{
    static constexpr int maxRepeats = 16;

    /** The highest channel number (from 1) the choices offer. */
    static constexpr int maxChannelNumber = 16;

    /** The output that plays the sweep. */
    int outputChannel = 0;

    /** The inputs measured, in the order their impulse responses are returned;
        empty: the device's first inputs, two at most.
    */
    juce::Array<int> inputChannels;

    /** The reference pair, both -1 when there is none. */
    int referenceOutput = -1;
    int referenceInput = -1;

    /** How many times the sweep (with its silences) is played back to back. */
    int repeats = 1;

    bool hasReference() const noexcept { return referenceOutput >= 0 && referenceInput >= 0; }

    /** One sentence per problem; empty when the setup can be used. */
    juce::StringArray validate() const;

    /** "1,3" or "1 3" (counted from 1) as channel indices; a failure of kind badInput otherwise. */
    static Outcome<juce::Array<int>> parseChannelList (const juce::String& text);

    /** "OUT:IN" (counted from 1) as the reference pair. */
    static Outcome<std::pair<int, int>> parseReference (const juce::String& text);
};
