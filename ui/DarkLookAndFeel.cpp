#include "ui/DarkLookAndFeel.h"

DarkLookAndFeel::DarkLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff212121));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff1c1c1c));
    setColour (juce::GroupComponent::outlineColourId, juce::Colour (0xff404040));
    setColour (juce::GroupComponent::textColourId, juce::Colours::white);
    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2d2d2d));
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff212121));
    setColour (juce::AlertWindow::textColourId, juce::Colours::white);
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0xff404040));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff1c1c1c));
    setColour (juce::PopupMenu::textColourId, juce::Colours::white);
}

DarkLookAndFeel::~DarkLookAndFeel() = default;

void DarkLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                            juce::Button& button,
                                            const juce::Colour& backgroundColour,
                                            bool shouldDrawButtonAsHighlighted,
                                            bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (1.0f);

    const auto corner = juce::jmin (6.0f, bounds.getHeight() * 0.5f);

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (bounds, corner);

    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
    {
        g.setColour (juce::Colours::white.withAlpha (shouldDrawButtonAsDown ? 0.14f : 0.08f));
        g.fillRoundedRectangle (bounds, corner);
    }

    g.setColour (button.findColour (juce::GroupComponent::outlineColourId, false));
    g.drawRoundedRectangle (bounds, corner, 1.0f);
}
