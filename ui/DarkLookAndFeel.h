#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The program's dark appearance: JUCE's dark V4 scheme with twelve colours
    replaced, and flat rounded button faces with a thin outline.

    One instance is made the default look-and-feel before any window exists,
    and stops being the default before it is deleted.
*/
class DarkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DarkLookAndFeel();
    ~DarkLookAndFeel() override;

    /** Fills the button's rounded face, lightens it while hovered or pressed,
        and outlines it in the button's group-outline colour. Enabled state and
        keyboard focus do not change the drawing.
    */
    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkLookAndFeel)
};
