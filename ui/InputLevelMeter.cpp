/*
 * Turns linear peaks into a decaying bar, a held peak line and a latched clip light. The timing is
 * counted in calls of setLevel, not read from a clock, so the caller's rate sets the speed.
 * Painting only reads the state that setLevel and reset leave behind.
 */
#include "ui/InputLevelMeter.h"

#include "ui/DarkLookAndFeel.h"

#include <cmath>

namespace
{
// A second of hold, and a fall of 45 dB a second.
constexpr int holdUpdates = InputLevelMeter::updatesPerSecond;
// 45 dB over 30 calls makes 1.5 dB a call.
constexpr float fallPerUpdateDb = 45.0f / (float) InputLevelMeter::updatesPerSecond;

using Palette = DarkLookAndFeel::Palette;
}

InputLevelMeter::InputLevelMeter()
{
    setOpaque (false);
}

void InputLevelMeter::setLevel (float peakMagnitude, bool hasClipped)
{
    // The logarithm of zero is avoided by going straight to the floor. A peak of 1.0 gives 0 dB,
    // 0.5 about -6 dB.
    const auto db = peakMagnitude > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (peakMagnitude)) : floorDb;

    // A meter falls smoothly and rises at once, so that short peaks are seen.
    levelDb = juce::jmax (db, levelDb - fallPerUpdateDb);

    // An equal peak also restarts the hold. After the last such peak the line stays for 30 calls
    // and starts to fall on the 31st.
    if (db >= heldDb)
    {
        heldDb = db;
        holdCount = holdUpdates;
    }
    else if (--holdCount < 0)
    {
        // The line never drops below the bar itself.
        heldDb = juce::jmax (levelDb, heldDb - fallPerUpdateDb);
    }

    clipLit = clipLit || hasClipped;
    repaint();
}

void InputLevelMeter::reset()
{
    levelDb = heldDb = floorDb;
    holdCount = 0;
    clipLit = false;
    repaint();
}

juce::Rectangle<int> InputLevelMeter::getClipIndicatorBounds() const
{
    return getLocalBounds().removeFromRight (36).reduced (2);
}

void InputLevelMeter::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    const auto clipArea = getClipIndicatorBounds();
    area.removeFromRight (clipArea.getWidth() + 6);

    const auto outline = findColour (juce::GroupComponent::outlineColourId);
    const auto text = findColour (juce::Label::textColourId);

    auto bar = area.reduced (1).toFloat();
    g.setColour (juce::Colour (Palette::meterBackground));
    g.fillRect (bar);

    // Maps the scale to the bar's width: -60 dB gives 0, -30 dB gives 0.5, and 0 dB or more gives
    // 1.
    const auto proportion = [] (float db)
    { return juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb); };

    const auto filled = bar.withWidth (bar.getWidth() * proportion (levelDb));
    g.setColour (juce::Colour (levelDb > -6.0f ? Palette::meterHot : Palette::meterBar));
    g.fillRect (filled);

    if (heldDb > floorDb)
    {
        const auto x = bar.getX() + bar.getWidth() * proportion (heldDb);
        g.setColour (text);
        // At full scale x would lie on the right edge; one pixel less keeps the line inside the
        // bar.
        g.drawVerticalLine (juce::roundToInt (juce::jmin (x, bar.getRight() - 1.0f)), bar.getY(), bar.getBottom());
    }

    g.setColour (outline);
    g.drawRect (area);

    // Dark on the bright bar once it reaches under the text, light otherwise.
    g.setColour (proportion (levelDb) > 0.35f ? juce::Colour (Palette::meterTextOnBar) : text);
    g.setFont (juce::FontOptions (12.0f));
    const auto levelText = levelDb > floorDb ? juce::String (levelDb, 1) + " dBFS" : juce::String ("-inf dBFS");
    g.drawText ("Input " + levelText, area.reduced (6, 0), juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (clipLit ? Palette::meterClip : Palette::meterClipUnlit));
    g.fillRect (clipArea);
    g.setColour (outline);
    g.drawRect (clipArea);
    g.setColour (clipLit ? juce::Colour (Palette::meterTextOnClip) : text.withAlpha (0.4f));
    g.setFont (juce::FontOptions (11.0f).withStyle ("Bold"));
    g.drawText ("CLIP", clipArea, juce::Justification::centred, false);
}
