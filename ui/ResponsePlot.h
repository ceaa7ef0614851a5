#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

//==============================================================================
/** A plot of one or more curves over a linear or logarithmic horizontal axis
    and a linear vertical axis, with a frame, grid lines, tick labels, axis
    units, a title, vertical markers and a legend, in the dark look-and-feel.

    It can be read closely: the mouse wheel zooms about the pointer (both
    axes; with Shift the horizontal one only, with Ctrl or Cmd the vertical
    one only), a drag pans, a double-click returns to the axes last set, and
    the pointer's position is read out with the level of every curve under it.
    A drag that begins on a movable marker moves the marker instead of the
    view.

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

        /** Where a value lies along the axis, 0 at its minimum and 1 at its maximum. */
        double proportionOf (double value) const
        {
            return logarithmic ? std::log (value / minimum) / std::log (maximum / minimum)
                               : (value - minimum) / (maximum - minimum);
        }

        /** The value at a proportion along the axis (proportionOf's inverse). */
        double valueAt (double proportion) const
        {
            return logarithmic ? minimum * std::pow (maximum / minimum, proportion)
                               : minimum + proportion * (maximum - minimum);
        }
    };

    struct Curve
    {
        std::vector<double> x;
        std::vector<float> y;
        juce::Colour colour;

        /** What the legend and the readout call it; unnamed curves stay out of both. */
        juce::String name;
    };

    struct Marker
    {
        double x = 0.0;
        juce::String label;
        juce::Colour colour;

        /** Set for a marker the mouse may move: called with each new
            position of a drag that began on it. Null leaves it fixed.
        */
        std::function<void (double x)> moved;
    };

    /** A piece of text the plot draws outside its frame, where it goes. */
    struct PlacedLabel
    {
        juce::String text;
        juce::Rectangle<int> bounds;
    };

    ResponsePlot();

    void setTitle (const juce::String& newTitle);

    /** Sets the axes and shows them whole, as a double-click does later. */
    void setAxes (const Axis& horizontal, const Axis& vertical);
    void setCurves (std::vector<Curve> newCurves);
    void setMarkers (std::vector<Marker> newMarkers);

    /** How many samples one unit of the horizontal axis holds (48 for ms at
        48 kHz), for the readout; 0 (the default) leaves the samples out.
    */
    void setSamplesPerUnit (double newSamplesPerUnit);

    /** The axes as shown now, zoomed and panned. */
    const Axis& getHorizontalAxis() const noexcept { return xAxis; }
    const Axis& getVerticalAxis() const noexcept { return yAxis; }

    /** The axes as last set, which a double-click returns to. */
    const Axis& getHomeHorizontalAxis() const noexcept { return homeX; }
    const Axis& getHomeVerticalAxis() const noexcept { return homeY; }

    const std::vector<Curve>& getCurves() const noexcept { return curves; }
    const std::vector<Marker>& getMarkers() const noexcept { return markers; }

    //==============================================================================
    /** Zooms about a point of the plot: a factor below 1 zooms in (the span
        shrinks by it), above 1 out; the point's values stay under it. The
        view never shrinks below a millionth of the home span nor grows past
        ten times it.
    */
    void zoomAbout (juce::Point<float> position, double horizontalFactor, double verticalFactor);

    /** Moves what is shown by a distance in pixels, as a drag does. */
    void panBy (juce::Point<float> distance);

    /** Back to the axes last set. */
    void resetView();

    /** Where the readout is taken, in horizontal-axis units; none when the
        pointer is away. The mouse sets it; tests may too.
    */
    void setCursor (std::optional<double> x);
    std::optional<double> getCursor() const noexcept { return cursor; }

    /** The readout's lines at a horizontal value: the position ("12.50 ms,
        600 samples" or "1000 Hz"), then "name: -6.0 dB" for every named curve
        that covers it.
    */
    juce::StringArray readoutAt (double x) const;

    /** A curve's level at a horizontal value, linearly between its points;
        none outside its range.
    */
    static std::optional<double> levelAt (const Curve& curve, double x);

    //==============================================================================
    /** How near a marker's line, in pixels, a press takes hold of it. */
    static constexpr float markerGrip = 4.0f;

    /** The movable marker whose line is nearest a point, within markerGrip; -1 when none is. */
    int movableMarkerAt (juce::Point<float> position) const;

    /** The framed area the curves are drawn in, in the plot's coordinates. */
    juce::Rectangle<int> getPlotArea() const;

    /** Where a data point lands, in the plot's coordinates. */
    juce::Point<float> toPosition (double x, double y) const;

    /** The data values at a point of the plot. */
    juce::Point<double> toValues (juce::Point<float> position) const;

    /** The values of the labelled ticks of an axis, in order. */
    static std::vector<double> ticksFor (const Axis& axis);

    /** A tick's label: "20", "1k", "-40". */
    static juce::String tickLabel (const Axis& axis, double value);

    /** The tick labels and the two units as they will be drawn: a label that
        would touch one already placed is left out, so that none collide.
    */
    std::vector<PlacedLabel> placeLabels() const;

    /** Where the legend is drawn (empty when no curve is named). */
    juce::Rectangle<int> getLegendArea() const;

    /** One pixel column of a curve as drawn: the highest and the lowest
        pixel rows the line joining its points passes through in that column.
    */
    struct ColumnSpan
    {
        int column = 0;
        float top = 0.0f, bottom = 0.0f;
    };

    /** A curve reduced to the pixel columns of an area, as the axes map it:
        every column the line crosses, with the extremes of the line within
        it, so that drawing costs the area's width whatever the point count
        and no spike or notch between columns is lost. Columns count from the
        area's left edge; levels beyond the vertical axis are held a little
        outside it.
    */
    static std::vector<ColumnSpan> columnSpans (const Curve& curve, const Axis& horizontal, const Axis& vertical, juce::Rectangle<float> area);

    /** The colours the plot uses, for the view and its tests. */
    static const juce::Colour frameColour, gridColour, plotBackground;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    float xPosition (double x, juce::Rectangle<float> area) const;
    float yPosition (double y, juce::Rectangle<float> area) const;
    void paintLayer (juce::Graphics& g, juce::Rectangle<int> area);
    void paintBackground (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour text) const;
    static void paintSpans (juce::Image& image, const std::vector<Curve>& curves, const Axis& horizontal, const Axis& vertical, float halfThickness);
    void paintLegend (juce::Graphics& g) const;
    void paintReadout (juce::Graphics& g, juce::Rectangle<int> area) const;

    juce::String title;
    Axis xAxis, yAxis, homeX, homeY;
    std::vector<Curve> curves;
    std::vector<Marker> markers;
    double samplesPerUnit = 0.0;
    std::optional<double> cursor;

    /** The background, title, grid, labels and curves as last drawn, kept
        while the axes, the size, the title and the curves stay, so that a
        cursor or a marker repaints only what lies over them.
    */
    struct Layer
    {
        juce::Image image;
        Axis x, y;
        juce::Rectangle<int> bounds;
        float scale = 0.0f;
        int curvesVersion = -1;
        juce::String title;
        juce::Colour text;
    };

    Layer layer;
    int curvesVersion = 0;

    /** What was shown when the drag began, so that a drag pans from it. */
    Axis dragStartX, dragStartY;

    /** The marker a drag moves; -1 while a drag pans. */
    int draggedMarker = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponsePlot)
};
