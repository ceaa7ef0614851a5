/*
 * Fills JUCE's colour ids from the palette, draws the button faces and computes the plot colours.
 * The constructor sets the ids once, and components then look them up through the look-and-feel.
 * curve() and levelMap() are static and keep no state, so plots can call them without an instance.
 */
#include "ui/DarkLookAndFeel.h"

#include <cmath>
#include <iterator>

juce::Colour DarkLookAndFeel::Palette::curve (int index)
{
    static constexpr juce::uint32 curves[numCurveColours] = { 0xff90ee90, 0xff64b5f6, 0xffffb74d, 0xfff06292, 0xffba68c8, 0xff4dd0e1, 0xfffff176, 0xffa1887f };
    // C++ keeps the sign of a remainder, hence the second step: -1 gives -1, then 7, the last
    // colour; 8 gives 0.
    return juce::Colour (curves[((index % numCurveColours) + numCurveColours) % numCurveColours]);
}

juce::Colour DarkLookAndFeel::Palette::levelMap (float proportion)
{
    // Stops of a perceptually even map (after matplotlib's "inferno").
    static constexpr juce::uint32 stops[] = { 0xff000004, 0xff1b0c41, 0xff4a0c6b, 0xff781c6d, 0xffa52c60, 0xffcf4446, 0xffed6925, 0xfffb9b06, 0xfff7d13d, 0xfffcffa4 };
    constexpr int last = (int) std::size (stops) - 1;
    // A value that is not finite becomes 0, as converting NaN to int below would be undefined.
    // With ten stops, 0.5 lands at 4.5, halfway between stops 4 and 5.
    const auto position = juce::jlimit (0.0f, 1.0f, std::isfinite (proportion) ? proportion : 0.0f) * (float) last;
    // Held to the last but one stop so that below + 1 stays in the array: a proportion of 1 gives
    // position 9, below 8 and a blend of 1, which is the last stop itself.
    const auto below = juce::jmin (last - 1, (int) position);
    return juce::Colour (stops[below]).interpolatedWith (juce::Colour (stops[below + 1]), position - (float) below);
}

DarkLookAndFeel::DarkLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (Palette::background));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (Palette::panel));
    setColour (juce::GroupComponent::outlineColourId, juce::Colour (Palette::outline));
    setColour (juce::GroupComponent::textColourId, juce::Colour (Palette::text));
    setColour (juce::Label::textColourId, juce::Colour (Palette::text));
    setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::buttonFace));
    setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::text));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (Palette::background));
    setColour (juce::AlertWindow::textColourId, juce::Colour (Palette::text));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (Palette::outline));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (Palette::panel));
    setColour (juce::PopupMenu::textColourId, juce::Colour (Palette::text));
}

DarkLookAndFeel::~DarkLookAndFeel() = default;

void DarkLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                            juce::Button& button,
                                            const juce::Colour& backgroundColour,
                                            bool shouldDrawButtonAsHighlighted,
                                            bool shouldDrawButtonAsDown)
{
    // The inset leaves room for the outline, whose stroke reaches half a pixel outside its path.
    const auto bounds = button.getLocalBounds().toFloat().reduced (1.0f);

    // Faces lower than 12 pixels get fully rounded ends instead of the fixed radius.
    const auto corner = juce::jmin (6.0f, bounds.getHeight() * 0.5f);

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (bounds, corner);

    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
    {
        // Pressed wins over hovered when both are set.
        g.setColour (juce::Colour (Palette::buttonTint).withAlpha (shouldDrawButtonAsDown ? 0.14f : 0.08f));
        g.fillRoundedRectangle (bounds, corner);
    }

    // Drawn last so that neither the face nor the tint covers it.
    g.setColour (button.findColour (juce::GroupComponent::outlineColourId, false));
    g.drawRoundedRectangle (bounds, corner, 1.0f);
}
