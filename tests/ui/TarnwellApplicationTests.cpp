/*
 * Starts and shuts down the application object inside the test program, checks the main window it
 * builds, and compares its reported version with the project file. The window is found through
 * JUCE's global list of top-level windows, and the default look-and-feel, also global, is checked
 * before, during and after the run. Each test declares its ScopedStandaloneApp before the
 * application, so that JUCE's createInstance pointer is set before construction and cleared only
 * after destruction.
 */
#include <gtest/gtest.h>

#include "app/TarnwellApplication.h"
#include "ui/MainComponent.h"
#include "ui/facts/LayoutData.h"

namespace
{
MainWindow* findMainWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<MainWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;

    return nullptr;
}

bool darkLookAndFeelIsDefault()
{
    return dynamic_cast<DarkLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
}

/** Lets an application object exist inside the test program, as JUCE
        expects of a program that starts one.
    */
struct ScopedStandaloneApp
{
    ScopedStandaloneApp()
    {
        // JUCE takes a non-null createInstance as the sign of a standalone program. The function
        // only has to exist, so it can return null.
        juce::JUCEApplicationBase::createInstance = []
        { return (juce::JUCEApplicationBase*) nullptr; };
    }
    ~ScopedStandaloneApp() { juce::JUCEApplicationBase::createInstance = nullptr; }
};
}

TEST (TarnwellApplication, BuildsTheWindowUnderTheDarkLookAndFeelAndTakesBothDownAgain)
{
    ScopedStandaloneApp standalone;
    TarnwellApplication application;
    // Without this starting state, the last check could not show that shutdown put the default
    // back.
    ASSERT_FALSE (darkLookAndFeelIsDefault());

    application.initialise ({});
    auto* window = findMainWindow();
    ASSERT_NE (window, nullptr);

    EXPECT_TRUE (darkLookAndFeelIsDefault());
    // Read from the default look-and-feel while the window was being built.
    EXPECT_EQ (window->getBackgroundColour().getARGB(), 0xff212121u);
    EXPECT_EQ (window->getName(), "Tarnwell");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    EXPECT_NE (dynamic_cast<MainComponent*> (window->getContentComponent()), nullptr);

    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), LayoutData::width + LayoutData::minimumExtraWidth);
    EXPECT_EQ (limits->getMinimumHeight(), LayoutData::height + LayoutData::minimumExtraHeight);
    EXPECT_EQ (limits->getMaximumWidth(), 10000);
    EXPECT_EQ (limits->getMaximumHeight(), 10000);

    application.shutdown();
    EXPECT_EQ (findMainWindow(), nullptr);
    EXPECT_FALSE (darkLookAndFeelIsDefault());
}

TEST (TarnwellApplication, ReportsTheProjectsVersion)
{
    // Read from the project file itself, not from what the build passed on.
    const auto projectFile = juce::File (TARNWELL_PROJECT_FILE).loadFileAsString();
    const auto afterKeyword = projectFile.fromFirstOccurrenceOf ("project (Tarnwell VERSION ", false, false);
    const auto projectVersion = afterKeyword.initialSectionContainingOnly ("0123456789.");
    // If the search text is not found, the string is empty and fails here, before it is compared
    // with the application's version.
    ASSERT_TRUE (projectVersion.matchesWildcard ("*.*.*", true)) << projectVersion;

    ScopedStandaloneApp standalone;
    TarnwellApplication application;
    EXPECT_EQ (application.getApplicationVersion(), projectVersion);
    EXPECT_EQ (application.getApplicationName(), "Tarnwell");
}
