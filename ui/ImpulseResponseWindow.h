#pragma once

#include "ui/ImpulseResponseView.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The second window, "Impulse Response": holds the view, follows the
    look-and-feel and the main window's dark title bar, and only hides when
    closed, so that it reappears where the user left it during the session.

    Message thread only.
*/
class ImpulseResponseWindow : public juce::DocumentWindow
{
public:
    ImpulseResponseWindow();
    ~ImpulseResponseWindow() override;

    ImpulseResponseView& getView() noexcept { return view; }

    /** Where the window goes beside another of the given bounds within a
        display's usable area: to its right where it fits, else to its left,
        else against the area's right edge, as wide as the space there allows
        (down to the smallest width) so that as little as possible of the
        other is covered. Top edges aligned, kept inside the area.
    */
    static juce::Rectangle<int> placeBeside (juce::Rectangle<int> other, juce::Rectangle<int> size, juce::Rectangle<int> usableArea);

    /** Moves the window beside the program's other window that is showing,
        if there is one.
    */
    void placeBesideMainWindow();

    void closeButtonPressed() override;

    /** Tells the view, which makes its gated curves only while it can be seen. */
    void visibilityChanged() override;

    /** The least size the view can be read at. */
    static constexpr int minimumWidth = 640, minimumHeight = 460;

private:
    ImpulseResponseView view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpulseResponseWindow)
};
