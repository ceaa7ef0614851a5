/*
 * Builds the main window around a MainComponent, taking the initial size from that content, and
 * passes a close request on to the application. Dark title bar and icon belong to the native peer,
 * so they are applied once the window is set up.
 */
#include "app/MainWindow.h"

#include "BinaryData.h"
#include "ui/MainComponent.h"
#include "ui/NativeWindowStyle.h"
#include "ui/facts/LayoutData.h"

namespace
{
/** The embedded artwork drawn at 32 × 32, or a null image if it does not parse. */
juce::Image createWindowIcon()
{
    // Parsed on the first call only; a failed parse is kept too, so later calls also return a null
    // image.
    static const std::unique_ptr<juce::Drawable> drawable =
        juce::Drawable::createFromImageData (BinaryData::appicon_svg,
                                             (size_t) BinaryData::appicon_svgSize);

    if (drawable == nullptr)
        return {};

    juce::Image icon (juce::Image::ARGB, 32, 32, true);
    juce::Graphics g (icon);
    drawable->drawWithin (g, icon.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    return icon;
}
}

//==============================================================================
MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    setVisible (true);
    centreWithSize (getWidth(), getHeight());
    // Read after setContentOwned() has fitted the window to its content, so the minimum follows
    // the content's initial size.
    setResizeLimits (getWidth() + LayoutData::minimumExtraWidth,
                     getHeight() + LayoutData::minimumExtraHeight,
                     LayoutData::maximumSize,
                     LayoutData::maximumSize);
    // Last, because changing the title bar or resizability can recreate the peer and lose its
    // styling.
    applyNativeStyle();
}

MainWindow::~MainWindow() = default;

void MainWindow::closeButtonPressed()
{
    // The window stays alive here; TarnwellApplication::shutdown() deletes it.
    juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
}

void MainWindow::applyNativeStyle()
{
    auto* peer = getPeer();

    if (peer == nullptr)
        return;

    if (auto* handle = peer->getNativeHandle())
        NativeWindowStyle::useDarkTitleBar (handle);

    peer->setIcon (createWindowIcon());
}
