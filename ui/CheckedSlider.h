#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** A slider whose typed values are never changed silently: a value outside
    its range is clamped and a text that is no number leaves the value as it
    was, and either way onTypedValueNote says so in a sentence, naming the
    slider by its component name. An accepted typed value gives an empty note.

    Message thread only.
*/
class CheckedSlider : public juce::Slider
{
public:
    CheckedSlider() = default;

    /** Told of every typed value, before the slider takes it. */
    std::function<void (const juce::String& note)> onTypedValueNote;

    double getValueFromText (const juce::String& text) override;

private:
    void tell (const juce::String& note);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedSlider)
};
