#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The tests run on the message thread, with JUCE's GUI initialised for the
// whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
