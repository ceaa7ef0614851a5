#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

//==============================================================================
/** A plot of one or more curves over a linear or logarithmic horizontal axis
    and a linear vertical axis, with a frame, grid lines, tick labels, axis
    units, a title and vertical markers, in the dark look-and-feel.

    Message thread only. Drawing maps the data onto whatever size the
    component has, so it redraws correctly after every resize.
*/
class ResponsePlot : public juce::Component
{
public:
    struct Axis
    {
        double minimum = 0.0;
        double maximum = 1.0;
        bool logarithmic = false;

        /** Written after the numbers of the ticks' labels' axis title, e.g. "ms". */
        juce::String unit;
    };

    struct Curve
    {
        std::vector<double> x;
        std::vector<float> y;
        juce::Colour colour;
        juce::String name;
    };

    struct Marker
    {
        double x = 0.0;
        juce::String label;
        juce::Colour colour;
    };

    ResponsePlot();

    void setTitle (const juce::String& newTitle);
    void setAxes (const Axis& horizontal, const Axis& vertical);
    void setCurves (std::vector<Curve> newCurves);
    void setMarkers (std::vector<Marker> newMarkers);

    const Axis& getHorizontalAxis() const noexcept { return xAxis; }
    const Axis& getVerticalAxis() const noexcept { return yAxis; }

    /** The framed area the curves are drawn in, in the plot's coordinates. */
    juce::Rectangle<int> getPlotArea() const;

    /** Where a data point lands, in the plot's coordinates. */
    juce::Point<float> toPosition (double x, double y) const;

    /** The values of the labelled ticks of an axis, in order. */
    static std::vector<double> ticksFor (const Axis& axis);

    /** A tick's label: "20", "1k", "-40". */
    static juce::String tickLabel (const Axis& axis, double value);

    /** The colours the plot uses, for the view and its tests. */
    static const juce::Colour frameColour, gridColour, plotBackground;

    void paint (juce::Graphics& g) override;

private:
    float xPosition (double x, juce::Rectangle<float> area) const;
    float yPosition (double y, juce::Rectangle<float> area) const;

    juce::String title;
    Axis xAxis, yAxis;
    std::vector<Curve> curves;
    std::vector<Marker> markers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponsePlot)
};
