#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

//==============================================================================
/** A name in the temporary folder that no other test process picks: ctest
    runs several test processes at once.
*/
inline juce::File uniqueTempFile (const juce::String& prefix, const juce::String& suffix = {})
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getNonexistentChildFile (prefix + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), suffix, false);
}
