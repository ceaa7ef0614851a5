#pragma once

#include "engine/RoomAcoustics.h"

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/** The room-acoustic parameters of every channel as the command-line tool
    prints them: a table of text, a JSON value, CSV rows. One home for the
    words, units and keys, so that `analyze`, `deconvolve --analyze` and a
    saved measurement say the same.

    Pure functions of their arguments; any thread.
*/
struct RoomAcousticsReport
{
    /** One table per channel, each parameter in its unit; a value that cannot
        be estimated is "-", with its reason listed under the table.
    */
    static juce::StringArray textLines (const std::vector<RoomAcoustics::Analysis>& channels);

    /** One channel's `broadband` and `bands` members, added to the object:
        seconds for the times, dB for C50 and C80, a ratio for D50, null (and
        the reason under `reasons`) where not estimable.
    */
    static void addToJson (juce::DynamicObject& channel, const RoomAcoustics::Analysis& analysis);

    /** The object of `analyze --json`: the rate and, per channel, its
        `broadband` and `bands`.
    */
    static juce::var toJson (double sampleRate, const std::vector<RoomAcoustics::Analysis>& channels);

    /** "octave" or "third", as the --bands option takes them. */
    static juce::String bandsName (OctaveFilterBank::Bandwidth bandwidth);
};
