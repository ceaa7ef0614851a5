#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Placeholder until the main component lands.
class MainComponent : public juce::Component
{
public:
    MainComponent() { setSize (1050, 650); }
};
