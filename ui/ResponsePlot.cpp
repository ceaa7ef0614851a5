#include "ui/ResponsePlot.h"

#include <cmath>

namespace
{
constexpr int leftMargin = 48;
constexpr int rightMargin = 14;
constexpr int topMargin = 24;
constexpr int bottomMargin = 36;
}

const juce::Colour ResponsePlot::frameColour (0xff808080);
const juce::Colour ResponsePlot::gridColour (0xff333333);
const juce::Colour ResponsePlot::plotBackground (0xff1a1a1a);

//==============================================================================
ResponsePlot::ResponsePlot()
{
    setOpaque (false);
}

void ResponsePlot::setTitle (const juce::String& newTitle)
{
    title = newTitle;
    repaint();
}

void ResponsePlot::setAxes (const Axis& horizontal, const Axis& vertical)
{
    xAxis = horizontal;
    yAxis = vertical;
    repaint();
}

void ResponsePlot::setCurves (std::vector<Curve> newCurves)
{
    curves = std::move (newCurves);
    repaint();
}

void ResponsePlot::setMarkers (std::vector<Marker> newMarkers)
{
    markers = std::move (newMarkers);
    repaint();
}

juce::Rectangle<int> ResponsePlot::getPlotArea() const
{
    auto area = getLocalBounds();
    area.removeFromLeft (leftMargin);
    area.removeFromRight (rightMargin);
    area.removeFromTop (topMargin);
    area.removeFromBottom (bottomMargin);
    return area;
}

float ResponsePlot::xPosition (double x, juce::Rectangle<float> area) const
{
    const auto proportion = xAxis.logarithmic
                                ? std::log (x / xAxis.minimum) / std::log (xAxis.maximum / xAxis.minimum)
                                : (x - xAxis.minimum) / (xAxis.maximum - xAxis.minimum);
    return area.getX() + (float) proportion * area.getWidth();
}

float ResponsePlot::yPosition (double y, juce::Rectangle<float> area) const
{
    const auto proportion = (y - yAxis.minimum) / (yAxis.maximum - yAxis.minimum);
    return area.getBottom() - (float) proportion * area.getHeight();
}

juce::Point<float> ResponsePlot::toPosition (double x, double y) const
{
    const auto area = getPlotArea().toFloat();
    return { xPosition (x, area), yPosition (y, area) };
}

std::vector<double> ResponsePlot::ticksFor (const Axis& axis)
{
    std::vector<double> ticks;

    if (! (axis.maximum > axis.minimum))
        return ticks;

    if (axis.logarithmic)
    {
        if (axis.minimum <= 0.0)
            return ticks;

        const auto firstDecade = (int) std::floor (std::log10 (axis.minimum));
        const auto lastDecade = (int) std::ceil (std::log10 (axis.maximum));

        for (auto decade = firstDecade; decade <= lastDecade; ++decade)
            for (const auto mantissa : { 1.0, 2.0, 5.0 })
                if (const auto value = mantissa * std::pow (10.0, decade); value >= axis.minimum * 0.9999 && value <= axis.maximum * 1.0001)
                    ticks.push_back (value);

        return ticks;
    }

    // Steps of 1, 2 or 5 times a power of ten, about six of them.
    const auto rough = (axis.maximum - axis.minimum) / 6.0;
    const auto power = std::pow (10.0, std::floor (std::log10 (rough)));
    auto step = power;

    for (const auto multiple : { 1.0, 2.0, 5.0, 10.0 })
    {
        step = multiple * power;

        if (step >= rough)
            break;
    }

    for (auto value = std::ceil (axis.minimum / step - 1.0e-9) * step; value <= axis.maximum + step * 1.0e-9; value += step)
        ticks.push_back (std::abs (value) < step * 1.0e-9 ? 0.0 : value);

    return ticks;
}

juce::String ResponsePlot::tickLabel (const Axis& axis, double value)
{
    if (axis.logarithmic && value >= 1000.0)
        return juce::String (value / 1000.0, value >= 10000.0 || std::fmod (value, 1000.0) == 0.0 ? 0 : 1) + "k";

    const auto whole = std::abs (value - std::round (value)) < 1.0e-9;
    return whole ? juce::String (juce::roundToInt (value)) : juce::String (value, 2);
}

//==============================================================================
void ResponsePlot::paint (juce::Graphics& g)
{
    const auto area = getPlotArea();

    if (area.getWidth() < 4 || area.getHeight() < 4)
        return;

    const auto areaF = area.toFloat();
    const auto text = findColour (juce::Label::textColourId);

    g.setColour (plotBackground);
    g.fillRect (area);

    g.setFont (juce::FontOptions (13.0f).withStyle ("Bold"));
    g.setColour (text);
    g.drawText (title, getLocalBounds().removeFromTop (topMargin).withTrimmedLeft (leftMargin), juce::Justification::centredLeft, true);

    g.setFont (juce::FontOptions (11.0f));

    for (const auto tick : ticksFor (xAxis))
    {
        const auto x = juce::roundToInt (xPosition (tick, areaF));
        g.setColour (gridColour);
        g.drawVerticalLine (x, areaF.getY(), areaF.getBottom());
        g.setColour (text.withAlpha (0.8f));
        g.drawText (tickLabel (xAxis, tick), x - 30, area.getBottom() + 3, 60, 14, juce::Justification::centredTop, false);
    }

    for (const auto tick : ticksFor (yAxis))
    {
        const auto y = juce::roundToInt (yPosition (tick, areaF));
        g.setColour (gridColour);
        g.drawHorizontalLine (y, areaF.getX(), areaF.getRight());
        g.setColour (text.withAlpha (0.8f));
        g.drawText (tickLabel (yAxis, tick), 0, y - 7, leftMargin - 6, 14, juce::Justification::centredRight, false);
    }

    // The units: under the horizontal axis at its end, and above the vertical one.
    g.setColour (text);
    g.drawText (xAxis.unit, area.getRight() - 80, area.getBottom() + 18, 80, 14, juce::Justification::centredRight, false);
    g.drawText (yAxis.unit, 0, area.getY() - 16, leftMargin - 6, 14, juce::Justification::centredRight, false);

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (area);

        for (const auto& curve : curves)
        {
            juce::Path path;
            const auto count = juce::jmin (curve.x.size(), curve.y.size());

            for (size_t i = 0; i < count; ++i)
            {
                const auto y = juce::jlimit ((float) yAxis.minimum - 1.0f, (float) yAxis.maximum + 1.0f, curve.y[i]);
                const juce::Point<float> point { xPosition (curve.x[i], areaF), yPosition (y, areaF) };

                if (i == 0)
                    path.startNewSubPath (point);
                else
                    path.lineTo (point);
            }

            g.setColour (curve.colour);
            g.strokePath (path, juce::PathStrokeType (1.5f));
        }

        // Each marker's label on a line of its own, so that close ones stay legible.
        for (size_t i = 0; i < markers.size(); ++i)
        {
            const auto& marker = markers[i];
            const auto x = xPosition (marker.x, areaF);
            g.setColour (marker.colour);
            g.drawLine (x, areaF.getY(), x, areaF.getBottom(), 1.0f);
            g.drawText (marker.label, juce::roundToInt (x) + 4, area.getY() + 2 + 15 * (int) i, 200, 14, juce::Justification::centredLeft, false);
        }
    }

    g.setColour (frameColour);
    g.drawRect (area);
}
