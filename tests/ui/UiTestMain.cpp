#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// The tests run on the message thread, with JUCE's GUI initialised for the
// whole run.
int main (int argc, char** argv)
{
    // The rig gives these windows a display of their own, so that they never
    // cover the real program's window while a system test clicks on it. No
    // other thread runs yet.
    const auto* uiDisplay = std::getenv ("TARNWELL_UI_DISPLAY"); // NOLINT(concurrency-mt-unsafe)

    if (uiDisplay != nullptr && *uiDisplay != 0)
        ::setenv ("DISPLAY", uiDisplay, 1); // NOLINT(concurrency-mt-unsafe)

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
