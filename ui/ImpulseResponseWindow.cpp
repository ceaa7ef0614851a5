/*
 * Puts the impulse response view in a native-titled desktop window and works out where that window
 * goes next to another. Placement is split in two: a static function does the arithmetic on plain
 * rectangles, and a member feeds it the screen bounds of the first other showing window. Closing
 * only changes visibility, and a change of visibility is passed on to the view.
 */
#include "ui/ImpulseResponseWindow.h"

#include "ui/NativeWindowStyle.h"

namespace
{
constexpr int gap = 8;
}

ImpulseResponseWindow::ImpulseResponseWindow()
    : juce::DocumentWindow ("Impulse Response",
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton,
                            true)
{
    setUsingNativeTitleBar (true);
    // The view is a member, so the window must not delete it; true sizes the window to the view.
    setContentNonOwned (&view, true);
    setResizable (true, false);
    setResizeLimits (minimumWidth, minimumHeight, 10000, 10000);
    centreWithSize (getWidth(), getHeight());

    if (auto* peer = getPeer())
        if (auto* handle = peer->getNativeHandle())
            NativeWindowStyle::useDarkTitleBar (handle);
}

ImpulseResponseWindow::~ImpulseResponseWindow()
{
    // Members are destroyed before the base class, so the window drops its pointer to the view
    // first.
    clearContentComponent();
}

juce::Rectangle<int> ImpulseResponseWindow::placeBeside (juce::Rectangle<int> other, juce::Rectangle<int> size, juce::Rectangle<int> usableArea)
{
    auto placed = size.withY (other.getY());

    if (other.getRight() + gap + size.getWidth() <= usableArea.getRight())
        placed.setX (other.getRight() + gap);
    else if (other.getX() - gap - size.getWidth() >= usableArea.getX())
        placed.setX (other.getX() - gap - size.getWidth());
    else
    {
        const auto room = usableArea.getRight() - other.getRight() - gap;
        // With an area 1920 wide, the other window from 200 to 1400 and a width of 900, room is
        // 512; the limit raises it to 640, so x becomes 1280.
        placed.setWidth (juce::jlimit (juce::jmin (minimumWidth, usableArea.getWidth()), size.getWidth(), room));
        placed.setX (usableArea.getRight() - placed.getWidth());
    }

    placed.setHeight (juce::jmin (placed.getHeight(), usableArea.getHeight()));
    return placed.constrainedWithin (usableArea);
}

void ImpulseResponseWindow::placeBesideMainWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        auto* other = juce::TopLevelWindow::getTopLevelWindow (i);

        if (other == nullptr || other == this || ! other->isShowing())
            continue;

        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (other->getScreenBounds());

        if (display == nullptr)
            return;

        setBounds (placeBeside (other->getScreenBounds(), getBounds(), display->userArea));
        return;
    }
}

void ImpulseResponseWindow::closeButtonPressed()
{
    setVisible (false);
}

void ImpulseResponseWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    view.setOnScreen (isVisible());
}
