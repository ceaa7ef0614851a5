#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The one main window: a native title bar (dark on Windows), the program's
    icon, and a MainComponent as its whole content. Closing it quits the
    application.
*/
class MainWindow : public juce::DocumentWindow
{
public:
    /** Builds, shows and centres the window; its minimum outer size is the
        content size plus 20 × 35.
    */
    explicit MainWindow (const juce::String& name);
    ~MainWindow() override;

    void closeButtonPressed() override;

private:
    void applyNativeStyle();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
