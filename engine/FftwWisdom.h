#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** FFTW's planner remembers how it solved each size ("wisdom"); without it a
    new process spends about as long planning a size as transforming it. The
    wisdom of our own plans is kept in a file in the user's cache folder,
    read once before the first plan of the process and written again after
    a size is planned anew.

    The file is only ever a speed-up: one that is missing, unreadable,
    corrupt, too large or from another FFTW is ignored (and replaced when it
    can be), and one that cannot be written is not. Plans made from it are
    the ones FFTW would make without it, so results do not change.

    Not to be called while a plan is made: FftwTransform calls these with its
    planner's lock held.
*/
struct FftwWisdom
{
    /** $XDG_CACHE_HOME/tarnwell/fftwf_wisdom, or ~/.cache/tarnwell/fftwf_wisdom. */
    static juce::File defaultFile();

    /** Adds the file's wisdom to the planner's; false (and the planner's own
        wisdom forgotten, in case a part of it was taken) when it holds none
        that FFTW accepts.
    */
    static bool load (const juce::File& file);

    /** The planner's wisdom as FFTW writes it. */
    static juce::String current();

    /** Writes wisdom (as current() gives it) to the file, whole or not at
        all (through a temporary file beside it); false when it cannot.
    */
    static bool save (const juce::File& file, const juce::String& wisdom);

    /** Forgets all wisdom: for a plan that it made impossible. */
    static void forget();

    /** Larger files are not read. */
    static constexpr juce::int64 maxBytes = 1 << 20;
};
