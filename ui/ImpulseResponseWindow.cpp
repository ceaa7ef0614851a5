#include "ui/ImpulseResponseWindow.h"

#include "ui/NativeWindowStyle.h"

ImpulseResponseWindow::ImpulseResponseWindow()
    : juce::DocumentWindow ("Impulse Response",
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton,
                            true)
{
    setUsingNativeTitleBar (true);
    setContentNonOwned (&view, true);
    setResizable (true, false);
    setResizeLimits (560, 420, 10000, 10000);
    centreWithSize (getWidth(), getHeight());

    if (auto* peer = getPeer())
        if (auto* handle = peer->getNativeHandle())
            NativeWindowStyle::useDarkTitleBar (handle);
}

ImpulseResponseWindow::~ImpulseResponseWindow()
{
    clearContentComponent();
}

void ImpulseResponseWindow::closeButtonPressed()
{
    setVisible (false);
}
