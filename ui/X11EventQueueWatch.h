#pragma once

#include <juce_events/juce_events.h>

//==============================================================================
/**
    Hands the program's X events to JUCE when they are already read but not
    yet handled.

    JUCE handles X events when the X connection becomes readable. Any other
    call into Xlib that waits for a reply (a window's attributes, the pointer)
    can read the events that arrived meanwhile into Xlib's own queue; the
    connection then stays quiet, and those events (a close request from the
    window manager among them) wait until some later event arrives, which on an
    idle desktop may be never. This checks that queue a few times a second and
    lets JUCE drain it.

    Linux only; elsewhere it does nothing. Create, use and destroy it on the
    message thread, while JUCE's windowing is up (between the application's
    initialise and shutdown).
*/
class X11EventQueueWatch final : private juce::Timer
{
public:
    X11EventQueueWatch();
    ~X11EventQueueWatch() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (X11EventQueueWatch)
};
