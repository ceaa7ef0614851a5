#pragma once

#include "engine/SweepSettings.h"

#include <juce_core/juce_core.h>

#include <optional>

//==============================================================================
/** A sweep's full settings as members of a JSON object, named as the command
    line's generate options name them ("type", "start", "end", "duration",
    "preSilence", "postSilence", "fadeIn", "fadeOut", "fadeShape", "level",
    "rate", "bits", with the options' own words for the choices), then what
    generating them came to: "preSilenceSamples", "activeSamples",
    "postSilenceSamples", "trimmedSamples" (what the zero-cross trim took off
    the sweep's end) and "inverse" {"samples", "envelope", "decaySamples"}.

    Any thread.
*/
struct SweepSettingsJson
{
    /** Every key this writes, in its order. */
    static const juce::StringArray keys;

    /** Sets every key on the object: null each when the settings are not known. */
    static void addTo (juce::DynamicObject& object, const std::optional<SweepSettings>& settings);

    /** The settings, when the object holds every key with a value of its
        kind; none otherwise (files saved before they were kept, settings not
        known when saved, or damaged).
    */
    static std::optional<SweepSettings> from (const juce::var& object);
};
