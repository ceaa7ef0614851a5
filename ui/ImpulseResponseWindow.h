#pragma once

#include "ui/ImpulseResponseView.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The second window, "Impulse Response": holds the view, follows the
    look-and-feel and the main window's dark title bar, and only hides when
    closed, so that the next outcome reappears where the user left it.
*/
class ImpulseResponseWindow : public juce::DocumentWindow
{
public:
    ImpulseResponseWindow();
    ~ImpulseResponseWindow() override;

    ImpulseResponseView& getView() noexcept { return view; }

    void closeButtonPressed() override;

private:
    ImpulseResponseView view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpulseResponseWindow)
};
