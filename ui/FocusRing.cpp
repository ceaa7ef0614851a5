/*
 * Draws a ring round the focused component within one host. Each focus change goes through
 * follow(), which picks the target, moves the component listener to it and asks for a repaint, as
 * the target's own moves do. The bounds are not stored: paint() works them out from the target.
 */
#include "ui/FocusRing.h"

#include "ui/DarkLookAndFeel.h"

const juce::Colour FocusRing::colour { DarkLookAndFeel::Palette::focusRing };

FocusRing::FocusRing (juce::Component& hostToWatch)
    : host (hostToWatch)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    follow (juce::Component::getCurrentlyFocusedComponent());
}

FocusRing::~FocusRing()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // The pointer is null if the target died first; a living one must drop this listener.
    if (auto* old = target.getComponent())
        old->removeComponentListener (this);
}

juce::Rectangle<int> FocusRing::getRingBounds() const
{
    auto* focused = target.getComponent();

    if (focused == nullptr || ! focused->isShowing())
        return {};

    // A control inside a scrolled panel is seen only where the panel shows it.
    auto ring = host.getLocalArea (focused, focused->getLocalBounds()).expanded (2);

    // The same margin of 2 on a panel keeps the ring whole on a control flush with the panel's
    // edge.
    for (auto* parent = focused->getParentComponent(); parent != nullptr && parent != &host; parent = parent->getParentComponent())
        ring = ring.getIntersection (host.getLocalArea (parent, parent->getLocalBounds()).expanded (2));

    return ring;
}

void FocusRing::paint (juce::Graphics& g)
{
    const auto ring = getRingBounds();

    if (ring.isEmpty())
        return;

    g.setColour (colour);
    // The stroke is centred on its path, so the path goes inward by half of the 2 px to keep the
    // stroke within the ring's bounds.
    g.drawRoundedRectangle (getLocalArea (&host, ring).toFloat().reduced (thickness * 0.5f), 4.0f, thickness);
}

void FocusRing::globalFocusChanged (juce::Component* focusedComponent) { follow (focusedComponent); }

void FocusRing::componentMovedOrResized (juce::Component&, bool, bool) { repaint(); }

void FocusRing::componentVisibilityChanged (juce::Component&) { repaint(); }

void FocusRing::follow (juce::Component* focused)
{
    if (focused != nullptr && ! host.isParentOf (focused))
        focused = nullptr;

    // A slider's value box holds the focus while it is typed into: ring the slider.
    if (focused != nullptr)
        if (auto* slider = focused->findParentComponentOfClass<juce::Slider>(); slider != nullptr && host.isParentOf (slider))
            focused = slider;

    if (auto* old = target.getComponent())
        old->removeComponentListener (this);

    target = focused;

    if (focused != nullptr)
        focused->addComponentListener (this);

    repaint();
}
