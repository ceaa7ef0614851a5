#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "app/MainWindow.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/X11EventQueueWatch.h"

//==============================================================================
/**
    The application object: one instance only, the dark look-and-feel
    installed as the default before the one main window is built.
*/
class TarnwellApplication : public juce::JUCEApplication
{
public:
    TarnwellApplication();
    ~TarnwellApplication() override;

    //==============================================================================
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    /** Installs the look-and-feel, then builds the window. The command line is ignored. */
    void initialise (const juce::String& commandLine) override;

    /** Deletes the window, clears the default look-and-feel, then deletes it. */
    void shutdown() override;

private:
    //==============================================================================
    // Declared before the window so that it outlives it.
    std::unique_ptr<DarkLookAndFeel> lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
    // So that the window manager's close request is never left waiting.
    std::unique_ptr<X11EventQueueWatch> eventQueueWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellApplication)
};
