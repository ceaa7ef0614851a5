// The test programs survive the X errors the program survives: JUCE's own
// handler, which ignores them, is installed only in a standalone application.

#include <gtest/gtest.h>

#if defined(__linux__) || defined(__FreeBSD__)
    #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
TEST (XErrors, ARequestAboutAWindowThatIsGoneLeavesTheRunGoing)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr);

    // A window made and destroyed again: its id names nothing any more, as
    // a window the window manager has just let go.
    auto* x11 = juce::X11Symbols::getInstance();
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;
    int found = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        const auto gone = x11->xCreateWindow (display, x11->xDefaultRootWindow (display), 0, 0, 10, 10, 0, CopyFromParent, InputOutput, nullptr, 0, nullptr);
        x11->xDestroyWindow (display, gone);
        found = x11->xQueryTree (display, gone, &root, &parent, &children, &numChildren);
        // The error arrives by now: Xlib's default handler would end the process here.
        x11->xSync (display, False);
    }

    EXPECT_EQ (found, 0);
    EXPECT_EQ (children, nullptr);
}
#endif
