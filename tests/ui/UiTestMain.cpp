#include <gtest/gtest.h>

#if defined(__linux__) || defined(__FreeBSD__)
    // JUCE's own switch for code that talks to the X server beside it.
    #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
#if JUCE_LINUX || JUCE_BSD
/** What JUCE's handler does in the program: an X error (a request about a
    window the window manager has just let go, say) is no reason to stop.
*/
int ignoreXError (::Display*, XErrorEvent*) { return 0; }
#endif
} // namespace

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

#if JUCE_LINUX || JUCE_BSD
    // JUCE installs its X error handler only in a standalone application; in
    // a test program Xlib's default one would end the run on the first error
    // the program itself survives.
    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
#endif

    return RUN_ALL_TESTS();
}
