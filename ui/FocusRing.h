#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** A ring drawn around whichever component inside the host has the keyboard
    focus, so that the user sees where Tab, Return and Space go. It lies over
    the host's children, takes no clicks and follows the focus as it moves.

    Message thread only. The host owns it and keeps it its last child.
*/
class FocusRing : public juce::Component
    , private juce::FocusChangeListener
    , private juce::ComponentListener
{
public:
    explicit FocusRing (juce::Component& hostToWatch);
    ~FocusRing() override;

    /** The focused component the ring surrounds, or nullptr when the focus
        is outside the host (or nowhere).
    */
    juce::Component* getTarget() const noexcept { return target.getComponent(); }

    /** Where the ring is drawn, in the host's coordinates (empty: not drawn). */
    juce::Rectangle<int> getRingBounds() const;

    void paint (juce::Graphics& g) override;

    /** The ring's colour and thickness. */
    static const juce::Colour colour;
    static constexpr float thickness = 2.0f;

private:
    void globalFocusChanged (juce::Component* focusedComponent) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentVisibilityChanged (juce::Component&) override;
    void follow (juce::Component* focused);

    juce::Component& host;
    juce::Component::SafePointer<juce::Component> target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusRing)
};
