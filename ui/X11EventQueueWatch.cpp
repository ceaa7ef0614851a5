#include "ui/X11EventQueueWatch.h"

#if JUCE_LINUX || JUCE_BSD
    // JUCE's own switch for code that talks to the X server beside it.
    #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
    #include <juce_events/native/juce_EventLoopInternal_linux.h>
    #include <juce_gui_basics/juce_gui_basics.h>
#endif

namespace
{
// A close request waits at most this long; checking the queue costs nothing.
constexpr int checkIntervalMs = 50;
}

X11EventQueueWatch::X11EventQueueWatch()
{
#if JUCE_LINUX || JUCE_BSD
    startTimer (checkIntervalMs);
#endif
}

X11EventQueueWatch::~X11EventQueueWatch()
{
    stopTimer();
}

void X11EventQueueWatch::timerCallback()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        queued = x11->xEventsQueued (display, QueuedAlready);
    }

    // The same callback JUCE runs when the connection is readable: it reads
    // and handles until Xlib's queue is empty.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
#endif
}
