#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Placeholder until the look-and-feel lands.
class DarkLookAndFeel : public juce::LookAndFeel_V4
{
};
