/*
 * Plots curves over two linear or logarithmic axes and lets the mouse read, zoom and pan them. The
 * current view (xAxis, yAxis) sits beside its home (homeX, homeY); wheel and drag change only the
 * view, and drawing and hit tests map through that same view. Painting has two stages: background,
 * labels and curves go into a cached image, rebuilt when something it was made from differs, and
 * markers, legend and readout are drawn over it, so a moving cursor redraws no curve. Curves reach
 * the image as one vertical span per pixel column. Their x values must ascend, as points are found
 * by binary search.
 */
#include "ui/ResponsePlot.h"

#include "engine/LogText.h"
#include "ui/DarkLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Pixels around the plot area. The left margin holds the vertical tick labels, the top one the
// title, and the bottom one two rows: tick labels from 3 pixels below the area and the unit from
// 18 to 32, which is why it needs 36.
constexpr int leftMargin = 48;
constexpr int rightMargin = 14;
constexpr int topMargin = 24;
constexpr int bottomMargin = 36;
constexpr int labelHeight = 14;
constexpr float labelFontHeight = 11.0f;

/** Zooming stops where a view would be this fraction of its home span, or
    this many times it: past those the ticks say nothing.
*/
constexpr double narrowestSpan = 1.0e-6;
constexpr double widestSpan = 10.0;

/** One notch of a mouse wheel (as JUCE reports it) zooms to four fifths of the span. */
constexpr double wheelPerNotch = 0.25;
constexpr double zoomPerNotch = 0.8;

using Axis = ResponsePlot::Axis;

/** The view's span as a fraction of the home's, in the axis's own measure. */
double relativeSpan (const Axis& view, const Axis& home)
{
    // On a logarithmic axis the span is a ratio: a view of 100 to 1000 within a home of 10 to
    // 10000 is log 10 / log 1000, a third. Both axes are taken to be of the view's kind.
    return view.logarithmic ? std::log (view.maximum / view.minimum) / std::log (home.maximum / home.minimum)
                            : (view.maximum - view.minimum) / (home.maximum - home.minimum);
}

// Scales the view about a fixed point given as a proportion of it. With proportion 0.25 and factor
// 0.8 the new ends lie at 0.05 and 0.85 of the old view, and the value at 0.25 is still a quarter
// of the way along. A factor below 1 zooms in.
Axis zoomed (const Axis& view, const Axis& home, double proportion, double factor)
{
    const auto span = relativeSpan (view, home);
    // The limit applies to the resulting span, not to the single step: a view at 8 times home
    // asked to grow by 1.5 would reach 12, is held at 10, and so grows by 1.25.
    factor = juce::jlimit (narrowestSpan, widestSpan, span * factor) / span;

    auto result = view;
    result.minimum = view.valueAt (proportion - proportion * factor);
    result.maximum = view.valueAt (proportion + (1.0 - proportion) * factor);
    return result;
}

// Moves both ends by the same proportion of the view, so a logarithmic axis keeps its ratio rather
// than its difference: 10 to 1000 shifted by a half becomes 100 to 10000.
Axis shifted (const Axis& view, double proportion)
{
    auto result = view;
    result.minimum = view.valueAt (proportion);
    result.maximum = view.valueAt (1.0 + proportion);
    return result;
}

// The condition for mapping values to positions: an empty or reversed range has no span to divide
// by, and a logarithm needs a minimum above zero. A NaN end fails the comparison as well.
bool usable (const Axis& axis)
{
    return axis.maximum > axis.minimum && (! axis.logarithmic || axis.minimum > 0.0);
}

/** Steps of 1, 2 or 5 times a power of ten, about six of them over a span. */
double linearStep (double span)
{
    // A span of 100 gives a rough step of 16.7 and a power of 10; 10 is too small, so the step is
    // 20. The multiple of 10 catches rough steps between 5 and 10 times the power. The span must
    // be above zero for the logarithm.
    const auto rough = span / 6.0;
    const auto power = std::pow (10.0, std::floor (std::log10 (rough)));
    auto step = power;

    for (const auto multiple : { 1.0, 2.0, 5.0, 10.0 })
    {
        step = multiple * power;

        if (step >= rough)
            break;
    }

    return step;
}

std::vector<double> linearTicks (double minimum, double maximum)
{
    std::vector<double> ticks;
    const auto step = linearStep (maximum - minimum);

    // Starts at the first multiple of the step inside the range: -25 to 35 has step 10 and gives
    // -20 to 30. The tolerance of a billionth of a step keeps ticks that fall on either end
    // despite rounding, and a remainder that small near zero becomes exactly zero, so that its
    // label reads 0.
    for (auto value = std::ceil (minimum / step - 1.0e-9) * step; value <= maximum + step * 1.0e-9; value += step)
        ticks.push_back (std::abs (value) < step * 1.0e-9 ? 0.0 : value);

    return ticks;
}

std::vector<double> logarithmicTicks (const Axis& axis)
{
    std::vector<double> ticks;
    // Rounding outwards covers decades that are only partly in view; the range test below drops
    // what lies outside. An axis of 20 to 20000 visits decades 1 to 5 and keeps ten ticks, from
    // 20, 50 and 100 up to 20000.
    const auto firstDecade = (int) std::floor (std::log10 (axis.minimum));
    const auto lastDecade = (int) std::ceil (std::log10 (axis.maximum));

    for (auto decade = firstDecade; decade <= lastDecade; ++decade)
        for (const auto mantissa : { 1.0, 2.0, 5.0 })
            if (const auto value = mantissa * std::pow (10.0, decade); value >= axis.minimum * 0.9999 && value <= axis.maximum * 1.0001)
                ticks.push_back (value);

    return ticks;
}

bool isWhole (double value) { return std::abs (value - std::round (value)) < 1.0e-9; }

/** The decimal places a label needs to tell ticks a step apart. */
int placesFor (double step)
{
    // A step of 0.05 needs 2 places and a step of 20 needs none. The small subtraction stops a
    // step such as 0.1 from rounding up to an extra place when its logarithm comes out a hair too
    // large.
    return step > 0.0 ? juce::jlimit (0, 6, (int) std::ceil (-std::log10 (step) - 1.0e-9)) : 0;
}

juce::Font labelFont() { return juce::Font (juce::FontOptions (labelFontHeight)); }

// Measures with the font the labels are drawn in, and adds 4 pixels to spare. Label placement,
// legend and readout size their boxes with it, so a change of font must go through labelFont.
int textWidth (const juce::String& text)
{
    return juce::roundToInt (std::ceil (juce::GlyphArrangement::getStringWidth (labelFont(), text))) + 4;
}

/** The horizontal position as the readout says it. */
juce::String positionText (const Axis& axis, double x, double samplesPerUnit)
{
    if (axis.unit == "Hz")
        return (x >= 100.0 ? juce::String (juce::roundToInt (x)) : LogText::decimal (x, 1)) + " Hz";

    auto text = LogText::decimal (x, 2) + (axis.unit.isEmpty() ? juce::String() : " " + axis.unit);

    // The sample position is added only when a positive rate was set: at 48 samples per unit, an x
    // of 2.5 adds 120 samples.
    if (samplesPerUnit > 0.0)
        text << ", " << juce::String (juce::roundToInt (x * samplesPerUnit)) << " samples";

    return text;
}
}

const juce::Colour ResponsePlot::frameColour (DarkLookAndFeel::Palette::plotFrame);
const juce::Colour ResponsePlot::gridColour (DarkLookAndFeel::Palette::plotGrid);
const juce::Colour ResponsePlot::plotBackground (DarkLookAndFeel::Palette::plotBackground);

//==============================================================================
ResponsePlot::ResponsePlot()
{
    // The margins of the layer stay transparent, so the parent has to paint behind this component.
    setOpaque (false);
}

void ResponsePlot::setTitle (const juce::String& newTitle)
{
    title = newTitle;
    // The base class's method of the same name is called explicitly, as this one hides it; JUCE
    // hands that title to accessibility clients.
    juce::Component::setTitle (newTitle);
    repaint();
}

void ResponsePlot::setAxes (const Axis& horizontal, const Axis& vertical)
{
    // Home and view are set together, so new axes discard any zoom or pan.
    homeX = xAxis = horizontal;
    homeY = yAxis = vertical;
    repaint();
}

void ResponsePlot::setCurves (std::vector<Curve> newCurves)
{
    curves = std::move (newCurves);
    // The cached layer compares this number instead of the points, so every replacement of the
    // curves has to raise it.
    ++curvesVersion;
    repaint();
}

void ResponsePlot::setMarkers (std::vector<Marker> newMarkers)
{
    // Markers are painted over the layer, so replacing them needs a repaint but leaves the cached
    // image valid.
    markers = std::move (newMarkers);
    repaint();
}

void ResponsePlot::setSamplesPerUnit (double newSamplesPerUnit)
{
    samplesPerUnit = newSamplesPerUnit;
    repaint();
}

//==============================================================================
void ResponsePlot::zoomAbout (juce::Point<float> position, double horizontalFactor, double verticalFactor)
{
    const auto area = getPlotArea().toFloat();

    if (area.isEmpty() || ! usable (xAxis) || ! usable (yAxis))
        return;

    // Positions in the margins zoom about the nearest edge. The vertical proportion counts from
    // the bottom, since screen coordinates grow downwards and the axis upwards.
    const auto px = juce::jlimit (0.0, 1.0, (double) (position.x - area.getX()) / area.getWidth());
    const auto py = juce::jlimit (0.0, 1.0, (double) (area.getBottom() - position.y) / area.getHeight());
    xAxis = zoomed (xAxis, homeX, px, horizontalFactor);
    yAxis = zoomed (yAxis, homeY, py, verticalFactor);
    repaint();
}

void ResponsePlot::panBy (juce::Point<float> distance)
{
    const auto area = getPlotArea().toFloat();

    if (area.isEmpty() || ! usable (xAxis) || ! usable (yAxis))
        return;

    // The signs make the content follow the pointer: a drag to the right by a tenth of the width
    // shifts the view by -0.1, and a drag downwards brings higher values into view.
    xAxis = shifted (xAxis, -(double) distance.x / area.getWidth());
    yAxis = shifted (yAxis, (double) distance.y / area.getHeight());
    repaint();
}

void ResponsePlot::resetView()
{
    // Returns to the axes last given to setAxes.
    xAxis = homeX;
    yAxis = homeY;
    repaint();
}

void ResponsePlot::setCursor (std::optional<double> x)
{
    // The cursor is kept as a value on the horizontal axis, not as a pixel, so it stays on its
    // data when the view changes. No value hides the line and the readout.
    cursor = x;
    repaint();
}

// Interpolates a curve linearly between the two points around x, or gives nothing outside its
// ends. Between (10, -6) and (20, 0), an x of 15 gives -3.
std::optional<double> ResponsePlot::levelAt (const Curve& curve, double x)
{
    // The two lists may differ in length; only points that have both coordinates count.
    const auto count = juce::jmin (curve.x.size(), curve.y.size());

    if (count == 0 || x < curve.x.front() || x > curve.x[count - 1])
        return std::nullopt;

    const auto end = curve.x.begin() + (std::ptrdiff_t) count;
    const auto above = (size_t) (std::lower_bound (curve.x.begin(), end, x) - curve.x.begin());

    // An exact hit is answered here, with the first point where x values repeat. Past this line
    // the point before is strictly below x and the one found strictly above it, so the division
    // cannot be by zero.
    if (above == 0 || curve.x[above] == x)
        return (double) curve.y[above];

    const auto x0 = curve.x[above - 1], x1 = curve.x[above];
    const auto t = (x - x0) / (x1 - x0);
    return (double) curve.y[above - 1] + t * ((double) curve.y[above] - (double) curve.y[above - 1]);
}

juce::StringArray ResponsePlot::readoutAt (double x) const
{
    juce::StringArray lines;
    // The position comes first, followed by the named curves that have a level at x, so the number
    // of lines varies as the cursor moves.
    lines.add (positionText (xAxis, x, samplesPerUnit));

    for (const auto& curve : curves)
        if (curve.name.isNotEmpty())
            if (const auto level = levelAt (curve, x))
                lines.add (curve.name + ": " + LogText::decimal (*level, 1) + (yAxis.unit.isEmpty() ? juce::String() : " " + yAxis.unit));

    return lines;
}

// Finds the marker nearest to the position within markerGrip pixels, as an index into markers, or
// -1. Markers without a moved callback are fixed and are passed over.
int ResponsePlot::movableMarkerAt (juce::Point<float> position) const
{
    const auto area = getPlotArea().toFloat();

    if (! usable (xAxis) || position.y < area.getY() - markerGrip || position.y > area.getBottom() + markerGrip)
        return -1;

    auto nearest = -1;
    auto nearestDistance = markerGrip;

    for (size_t i = 0; i < markers.size(); ++i)
    {
        if (markers[i].moved == nullptr)
            continue;

        // Accepting an equal distance lets the later of two coinciding markers win, which is the
        // one painted on top.
        if (const auto distance = std::abs (xPosition (markers[i].x, area) - position.x); distance <= nearestDistance)
        {
            nearest = (int) i;
            nearestDistance = distance;
        }
    }

    return nearest;
}

//==============================================================================
juce::Rectangle<int> ResponsePlot::getPlotArea() const
{
    // Painting and mouse handling both take their geometry from here. A component of 400 by 300
    // leaves an area of 338 by 240; one smaller than its margins leaves an empty area, which
    // callers test for before drawing.
    auto area = getLocalBounds();
    area.removeFromLeft (leftMargin);
    area.removeFromRight (rightMargin);
    area.removeFromTop (topMargin);
    area.removeFromBottom (bottomMargin);
    return area;
}

float ResponsePlot::xPosition (double x, juce::Rectangle<float> area) const
{
    return area.getX() + (float) xAxis.proportionOf (x) * area.getWidth();
}

float ResponsePlot::yPosition (double y, juce::Rectangle<float> area) const
{
    return area.getBottom() - (float) yAxis.proportionOf (y) * area.getHeight();
}

juce::Point<float> ResponsePlot::toPosition (double x, double y) const
{
    const auto area = getPlotArea().toFloat();
    return { xPosition (x, area), yPosition (y, area) };
}

// The inverse of toPosition. The position is not limited to the plot area here; mouseDrag does
// that itself before it moves a marker.
juce::Point<double> ResponsePlot::toValues (juce::Point<float> position) const
{
    const auto area = getPlotArea().toFloat();
    return { xAxis.valueAt ((double) (position.x - area.getX()) / area.getWidth()),
             yAxis.valueAt ((double) (area.getBottom() - position.y) / area.getHeight()) };
}

std::vector<double> ResponsePlot::ticksFor (const Axis& axis)
{
    // Without a usable range the step calculation would take the logarithm of zero or of a
    // negative span.
    if (! usable (axis))
        return {};

    if (! axis.logarithmic)
        return linearTicks (axis.minimum, axis.maximum);

    // Zoomed in within a decade, a log axis reads like a linear one.
    auto ticks = logarithmicTicks (axis);
    // A logarithmic view of 300 to 900 contains only the tick 500, so it falls back to linear
    // steps of 100.
    return ticks.size() >= 3 ? ticks : linearTicks (axis.minimum, axis.maximum);
}

juce::String ResponsePlot::tickLabel (const Axis& axis, double value)
{
    // Repeats the choice made in ticksFor, so the two tests must change together; otherwise labels
    // would be rounded for a step the ticks don't have. With true logarithmic ticks the value
    // stands in for the step, so 0.05 gets the 2 places it needs.
    const auto readsLinear = ! axis.logarithmic || logarithmicTicks (axis).size() < 3;
    const auto step = readsLinear ? linearStep (axis.maximum - axis.minimum) : std::abs (value);

    if (axis.logarithmic && value >= 1000.0)
    {
        const auto thousands = value / 1000.0;
        // The step is scaled along with the value: 1050 on an axis with steps of 50 becomes 1.05
        // with a step of 0.05, hence 2 places and the label 1.05k, while 2000 reads 2k.
        const auto places = isWhole (thousands) ? 0 : juce::jmax (1, placesFor (step / 1000.0));
        return (places == 0 ? juce::String (juce::roundToInt (thousands)) : juce::String (thousands, places)) + "k";
    }

    const auto places = placesFor (step);
    return isWhole (value) || places == 0 ? juce::String (juce::roundToInt (value)) : LogText::decimal (value, places);
}

std::vector<ResponsePlot::PlacedLabel> ResponsePlot::placeLabels() const
{
    std::vector<PlacedLabel> placed;
    const auto area = getPlotArea();
    const auto areaF = area.toFloat();

    if (area.getWidth() < 4 || area.getHeight() < 4)
        return placed;

    // First come, first served: a label that would overlap one already placed is dropped. The
    // order of the calls below is therefore the order of priority.
    const auto place = [&placed] (const juce::String& text, juce::Rectangle<int> bounds)
    {
        for (const auto& other : placed)
            if (other.bounds.intersects (bounds))
                return;

        placed.push_back ({ text, bounds });
    };

    // The units first, so that ticks give way to them: under the horizontal
    // axis at its end, and above the vertical axis clear of its top tick.
    place (xAxis.unit, { area.getRight() - textWidth (xAxis.unit), area.getBottom() + 4 + labelHeight, textWidth (xAxis.unit), labelHeight });
    place (yAxis.unit, { juce::jmax (0, leftMargin - 6 - textWidth (yAxis.unit)), 2, textWidth (yAxis.unit), labelHeight - 1 });

    for (const auto tick : ticksFor (xAxis))
    {
        const auto text = tickLabel (xAxis, tick);
        const auto width = textWidth (text);
        const auto x = juce::roundToInt (xPosition (tick, areaF));
        place (text, { x - width / 2, area.getBottom() + 3, width, labelHeight });
    }

    for (const auto tick : ticksFor (yAxis))
    {
        const auto text = tickLabel (yAxis, tick);
        // Tick labels end 6 pixels left of the frame and are held to the 42 pixels that remain of
        // the margin.
        const auto width = juce::jmin (leftMargin - 6, textWidth (text));
        const auto y = juce::roundToInt (yPosition (tick, areaF));
        place (text, { leftMargin - 6 - width, y - labelHeight / 2, width, labelHeight });
    }

    return placed;
}

juce::Rectangle<int> ResponsePlot::getLegendArea() const
{
    int rows = 0, widest = 0;

    for (const auto& curve : curves)
        if (curve.name.isNotEmpty())
        {
            ++rows;
            widest = juce::jmax (widest, textWidth (curve.name));
        }

    if (rows == 0)
        return {};

    const auto area = getPlotArea();
    // These sizes mirror paintLegend: 3 pixels of border on each side and 22 for the colour bar
    // make 28, and the borders add 6 to the height, so two names give 34. Changing one side alone
    // would cut off text.
    const auto width = widest + 28, height = rows * labelHeight + 6;
    return { area.getRight() - width - 4, area.getY() + 4, width, height };
}

//==============================================================================
void ResponsePlot::paint (juce::Graphics& g)
{
    const auto area = getPlotArea();

    if (area.getWidth() < 4 || area.getHeight() < 4)
        return;

    // Drawn before the axes are tested, so that the background and title appear even when there is
    // no usable range to plot in.
    paintLayer (g, area);

    if (! usable (xAxis) || ! usable (yAxis))
        return;

    const auto areaF = area.toFloat();

    {
        // The clip ends with this block. The frame is drawn after it, over anything that reached
        // the edge of the area.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (area);
        g.setFont (labelFont());

        // Each marker's label on a line of its own, so that close ones stay legible.
        for (size_t i = 0; i < markers.size(); ++i)
        {
            const auto& marker = markers[i];
            const auto x = xPosition (marker.x, areaF);
            g.setColour (marker.colour);
            g.drawLine (x, areaF.getY(), x, areaF.getBottom(), 1.0f);
            g.drawText (marker.label, juce::roundToInt (x) + 4, area.getY() + 2 + 15 * (int) i, 200, 14, juce::Justification::centredLeft, false);
        }

        paintLegend (g);
        paintReadout (g, area);
    }

    g.setColour (frameColour);
    g.drawRect (area);
}

// Draws in component coordinates; paintLayer supplies the scaling. The text colour is passed in
// because the layer also records which colour it was made with.
void ResponsePlot::paintBackground (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour text) const
{
    const auto areaF = area.toFloat();

    g.setColour (plotBackground);
    g.fillRect (area);

    g.setFont (juce::FontOptions (13.0f).withStyle ("Bold"));
    g.setColour (text);
    g.drawText (title, getLocalBounds().removeFromTop (topMargin).withTrimmedLeft (leftMargin), juce::Justification::centredLeft, true);

    g.setColour (gridColour);

    if (usable (xAxis) && usable (yAxis))
    {
        // Grid lines come from the ticks themselves, not from the placed labels, so a tick whose
        // label was dropped still has its line.
        for (const auto tick : ticksFor (xAxis))
            g.drawVerticalLine (juce::roundToInt (xPosition (tick, areaF)), areaF.getY(), areaF.getBottom());

        for (const auto tick : ticksFor (yAxis))
            g.drawHorizontalLine (juce::roundToInt (yPosition (tick, areaF)), areaF.getX(), areaF.getRight());
    }

    g.setFont (labelFont());

    for (const auto& label : placeLabels())
    {
        const auto isUnit = label.text == xAxis.unit || label.text == yAxis.unit;
        g.setColour (isUnit ? text : text.withAlpha (0.8f));
        g.drawText (label.text, label.bounds, juce::Justification::centred, false);
    }
}

// Reduces a curve to the highest and lowest pixel position its line reaches in each column,
// leaving out columns it does not touch. Columns count from the left edge of the area, while
// vertical positions are relative to its bottom, so paintSpans passes an area that starts at the
// origin.
std::vector<ResponsePlot::ColumnSpan> ResponsePlot::columnSpans (const Curve& curve, const Axis& horizontal, const Axis& vertical, juce::Rectangle<float> area)
{
    const auto count = juce::jmin (curve.x.size(), curve.y.size());
    const auto width = (int) std::floor (area.getWidth());

    if (count == 0 || width <= 0 || ! usable (horizontal) || ! usable (vertical))
        return {};

    // Only what is in view and its neighbours: a zoomed plot looks at a few
    // hundred points of a curve of millions.
    const auto xEnd = curve.x.begin() + (std::ptrdiff_t) count;
    auto first = (size_t) (std::lower_bound (curve.x.begin(), xEnd, juce::jmin (horizontal.minimum, horizontal.maximum)) - curve.x.begin());
    auto last = (size_t) (std::upper_bound (curve.x.begin(), xEnd, juce::jmax (horizontal.minimum, horizontal.maximum)) - curve.x.begin());
    // One point more on each side keeps the lines that enter and leave the view. With points at 0,
    // 10, 20, 30 and 40 and a view of 12 to 28, only 20 lies inside, but 10, 20 and 30 are used.
    first = first > 0 ? first - 1 : 0;
    last = juce::jmin (count, last + 1);

    const auto yLow = juce::jmin (vertical.minimum, vertical.maximum);
    const auto yHigh = juce::jmax (vertical.minimum, vertical.maximum);
    // Levels are held to 5 % beyond the view, so a linear axis of -60 to 0 turns minus infinity
    // into -63: finite for the arithmetic below, yet still past the edge.
    const auto yMargin = (yHigh - yLow) * 0.05;
    const auto column = [&] (size_t i)
    { return horizontal.proportionOf (curve.x[i]) * area.getWidth(); };
    const auto row = [&] (size_t i)
    { return area.getBottom() - vertical.proportionOf (juce::jlimit (yLow - yMargin, yHigh + yMargin, (double) curve.y[i])) * area.getHeight(); };

    // A top below its bottom marks a column that nothing has touched; the last loop relies on this
    // to skip it.
    std::vector<float> tops ((size_t) width, std::numeric_limits<float>::max());
    std::vector<float> bottoms ((size_t) width, std::numeric_limits<float>::lowest());

    const auto include = [&] (int c, double y)
    {
        tops[(size_t) c] = juce::jmin (tops[(size_t) c], (float) y);
        bottoms[(size_t) c] = juce::jmax (bottoms[(size_t) c], (float) y);
    };

    // A single point has no line to follow. A view wholly to one side of the curve also ends up
    // here, and the range test then drops its one neighbouring point.
    if (last - first == 1)
    {
        const auto u = column (first), v = row (first);

        if (u >= 0.0 && u <= width && ! std::isnan (v))
            include (juce::jlimit (0, width - 1, (int) std::floor (u)), v);
    }

    for (auto i = first; i + 1 < last; ++i)
    {
        auto u0 = column (i), u1 = column (i + 1);
        auto v0 = row (i), v1 = row (i + 1);

        // An undefined point removes the segments on both sides of it, leaving a gap instead of a
        // line across it.
        if (std::isnan (u0) || std::isnan (u1) || std::isnan (v0) || std::isnan (v1))
            continue;

        if (u1 < u0)
            std::swap (u0, u1), std::swap (v0, v1);

        // Without this, the limits on the column numbers below would pile segments from outside
        // the view onto the first or last column.
        if (u1 < 0.0 || u0 > width)
            continue;

        const auto c0 = juce::jlimit (0, width - 1, (int) std::floor (u0));
        const auto c1 = juce::jlimit (0, width - 1, (int) std::floor (u1));
        const auto run = u1 - u0;

        // Two points at the same x have no slope; both levels go into the one column, which draws
        // the vertical line between them.
        if (run <= 0.0)
        {
            include (c0, v0);
            include (c0, v1);
            continue;
        }

        // Where the line enters and leaves each column it crosses.
        const auto slope = (v1 - v0) / run;

        // A line from (0.5, 10) to (2.5, 30) has slope 10 and covers 10 to 15 in column 0, 15 to
        // 25 in column 1 and 25 to 30 in column 2. Neighbouring columns share the level at their
        // border, so the curve has no breaks.
        for (auto c = c0; c <= c1; ++c)
        {
            const auto from = juce::jmax (u0, (double) c), to = juce::jmin (u1, (double) (c + 1));
            include (c, v0 + slope * (from - u0));
            include (c, v0 + slope * (to - u0));
        }
    }

    std::vector<ColumnSpan> spans;

    for (int c = 0; c < width; ++c)
        if (tops[(size_t) c] <= bottoms[(size_t) c])
            spans.push_back ({ c, tops[(size_t) c], bottoms[(size_t) c] });

    return spans;
}

void ResponsePlot::paintSpans (juce::Image& image, const std::vector<Curve>& curves, const Axis& horizontal, const Axis& vertical, float halfThickness)
{
    // Each column of a curve a little taller than its extremes, as thick as a
    // stroke of 1.5 pixels, its ends anti-aliased: written straight into the
    // pixels, so that a curve costs the pixels it covers and no more however
    // steep or jumpy it is (a wrapped phase, a noisy group delay), where a
    // stroke's outline costs many times that.
    const juce::Rectangle<float> bounds { 0.0f, 0.0f, (float) image.getWidth(), (float) image.getHeight() };
    // Opened for reading too, since blending needs the grid already there. The pixels are treated
    // as PixelARGB below, so the image must have the ARGB format that paintLayer gives it.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (const auto& curve : curves)
    {
        const auto colour = curve.colour.getPixelARGB();

        for (const auto& span : columnSpans (curve, horizontal, vertical, bounds))
        {
            const auto top = span.top - halfThickness, bottom = span.bottom + halfThickness;
            const auto first = juce::jmax (0, (int) std::floor (top));
            const auto last = juce::jmin (image.getHeight() - 1, (int) std::floor (bottom));

            for (auto y = first; y <= last; ++y)
            {
                // The share of this pixel row that the span covers. A flat line at 10.5 with a
                // half thickness of 0.75 runs from 9.75 to 11.25: rows 9 and 11 get a quarter of
                // the colour's alpha and row 10 all of it.
                const auto covered = juce::jmin (bottom, (float) (y + 1)) - juce::jmax (top, (float) y);
                auto source = colour;

                if (covered < 1.0f)
                    source.multiplyAlpha (juce::jlimit (0.0f, 1.0f, covered));

                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (span.column, y))->blend (source);
            }
        }
    }
}

void ResponsePlot::paintLayer (juce::Graphics& g, juce::Rectangle<int> area)
{
    // At the display's own resolution, so that the layer is as sharp as
    // drawing straight onto the screen.
    const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto text = findColour (juce::Label::textColourId);
    const auto bounds = getLocalBounds();
    const auto sameAxis = [] (const Axis& a, const Axis& b)
    { return a.minimum == b.minimum && a.maximum == b.maximum && a.logarithmic == b.logarithmic && a.unit == b.unit; };

    // Whatever the picture is made from has to be compared here and stored again below. An input
    // added to the drawing but not to both places would leave an outdated image on screen.
    if (layer.image.isNull() || layer.curvesVersion != curvesVersion || layer.bounds != bounds || layer.scale != scale
        || ! sameAxis (layer.x, xAxis) || ! sameAxis (layer.y, yAxis) || layer.title != title || layer.text != text)
    {
        const auto width = juce::jmax (1, juce::roundToInt ((float) bounds.getWidth() * scale));
        const auto height = juce::jmax (1, juce::roundToInt ((float) bounds.getHeight() * scale));

        // An image of the right size is reused, but must be cleared first, since text and curves
        // are blended onto what it holds. The software type keeps the pixels in memory, where
        // paintSpans writes them.
        if (layer.image.isNull() || layer.image.getWidth() != width || layer.image.getHeight() != height)
            layer.image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        else
            layer.image.clear (layer.image.getBounds());

        {
            juce::Graphics drawn (layer.image);
            drawn.addTransform (juce::AffineTransform::scale (scale));
            paintBackground (drawn, area, text);
        }

        if (usable (xAxis) && usable (yAxis))
        {
            // The plot area in the layer's own pixels: at a scale of 1.5, its left edge of 48
            // becomes 72 and its top of 24 becomes 36.
            const juce::Rectangle<int> pixels { juce::roundToInt ((float) area.getX() * scale), juce::roundToInt ((float) area.getY() * scale), juce::roundToInt ((float) area.getWidth() * scale), juce::roundToInt ((float) area.getHeight() * scale) };
            // The clipped image shares its pixels with the layer, so painting into it changes the
            // layer and cannot spill into the margins.
            auto plotted = layer.image.getClippedImage (pixels);
            paintSpans (plotted, curves, xAxis, yAxis, 0.75f * scale);
        }

        layer.x = xAxis;
        layer.y = yAxis;
        layer.bounds = bounds;
        layer.scale = scale;
        layer.curvesVersion = curvesVersion;
        layer.title = title;
        layer.text = text;
    }

    // The current opacity also applies to images, so it is reset before the layer is drawn.
    g.setOpacity (1.0f);
    g.drawImage (layer.image, bounds.toFloat());
}

void ResponsePlot::paintLegend (juce::Graphics& g) const
{
    const auto legend = getLegendArea();

    if (legend.isEmpty())
        return;

    g.setColour (juce::Colour (DarkLookAndFeel::Palette::readoutBackground));
    g.fillRect (legend);
    g.setColour (frameColour);
    g.drawRect (legend);

    auto row = legend.reduced (3).withHeight (labelHeight);
    g.setFont (labelFont());

    for (const auto& curve : curves)
    {
        // Unnamed curves take no row, matching the count in getLegendArea.
        if (curve.name.isEmpty())
            continue;

        g.setColour (curve.colour);
        g.fillRect (row.getX() + 2, row.getCentreY() - 1, 16, 3);
        g.setColour (findColour (juce::Label::textColourId));
        g.drawText (curve.name, row.withTrimmedLeft (22), juce::Justification::centredLeft, false);
        row.translate (0, labelHeight);
    }
}

void ResponsePlot::paintReadout (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (! cursor.has_value())
        return;

    const auto x = xPosition (*cursor, area.toFloat());
    g.setColour (juce::Colour (DarkLookAndFeel::Palette::plotCursor).withAlpha (0.6f));
    g.drawVerticalLine (juce::roundToInt (x), (float) area.getY(), (float) area.getBottom());

    const auto lines = readoutAt (*cursor);
    int width = 0;

    for (const auto& line : lines)
        width = juce::jmax (width, textWidth (line));

    // The 6 extra pixels here and the 8 added to the width are the borders that reduced (4, 3)
    // takes off again for the text.
    const auto height = lines.size() * labelHeight + 6;
    auto box = juce::Rectangle<int> (juce::roundToInt (x) + 6, area.getBottom() - height - 4, width + 8, height);

    // Near the right edge the box changes sides: with the area ending at 386, a cursor at 350 and
    // a box 80 wide, it would reach 436, so it starts at 264 instead.
    if (box.getRight() > area.getRight())
        box.setX (juce::roundToInt (x) - 6 - box.getWidth());

    g.setColour (juce::Colour (DarkLookAndFeel::Palette::readoutBackground));
    g.fillRect (box);
    g.setColour (frameColour);
    g.drawRect (box);
    g.setFont (labelFont());
    g.setColour (findColour (juce::Label::textColourId));

    auto row = box.reduced (4, 3).withHeight (labelHeight);

    for (const auto& line : lines)
    {
        g.drawText (line, row, juce::Justification::centredLeft, false);
        row.translate (0, labelHeight);
    }
}

//==============================================================================
void ResponsePlot::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (movableMarkerAt (e.position) >= 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);

    // Over the margins the cursor is cleared once, and further moves there cause no repaint.
    if (getPlotArea().contains (e.getPosition()))
        setCursor (toValues (e.position).x);
    else if (cursor.has_value())
        setCursor (std::nullopt);
}

void ResponsePlot::mouseExit (const juce::MouseEvent&)
{
    setCursor (std::nullopt);
}

void ResponsePlot::mouseDown (const juce::MouseEvent& e)
{
    // The view at the start of the drag is kept, because mouseDrag receives its distance from that
    // start.
    dragStartX = xAxis;
    dragStartY = yAxis;
    draggedMarker = movableMarkerAt (e.position);
}

void ResponsePlot::mouseUp (const juce::MouseEvent&)
{
    draggedMarker = -1;
}

void ResponsePlot::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedMarker >= 0)
    {
        // The owner may replace the markers as it hears of the move; the
        // one held keeps its place among them.
        const auto area = getPlotArea().toFloat();
        // Limiting the pointer to the plot area keeps a dragged marker within the view.
        const auto x = toValues ({ juce::jlimit (area.getX(), area.getRight(), e.position.x), e.position.y }).x;

        if (juce::isPositiveAndBelow (draggedMarker, (int) markers.size()) && markers[(size_t) draggedMarker].moved != nullptr)
        {
            // Called through a copy: the callback may lead to setMarkers, which would destroy the
            // stored function while it is still running. The index is tested on each drag event
            // because the new list may be shorter.
            const auto moved = markers[(size_t) draggedMarker].moved;
            moved (x);
        }

        setCursor (x);
        return;
    }

    // The offset is the whole distance since the button went down, so each event starts again from
    // the saved view. Panning from the current one would add offsets of 10 and then 20 pixels up
    // to 30.
    xAxis = dragStartX;
    yAxis = dragStartY;
    panBy (e.getOffsetFromDragStart().toFloat());
    setCursor (toValues (e.position).x);
}

void ResponsePlot::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
}

void ResponsePlot::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The horizontal delta serves when there is no vertical one, as some systems report a wheel
    // turned with Shift held as sideways scrolling.
    const auto delta = (double) (wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX) * (wheel.isReversed ? -1.0 : 1.0);

    if (delta == 0.0 || ! getPlotArea().contains (e.getPosition()))
        return;

    // The power makes steps combine evenly: a delta of 0.25 gives 0.8, 0.5 gives 0.64, and -0.25
    // gives 1.25, which exactly undoes the first.
    const auto factor = std::pow (zoomPerNotch, delta / wheelPerNotch);
    const auto onlyHorizontal = e.mods.isShiftDown();
    const auto onlyVertical = e.mods.isCommandDown() || e.mods.isCtrlDown();
    // A factor of 1 leaves an axis as it is. Shift together with Ctrl or Command holds both axes,
    // so nothing zooms.
    zoomAbout (e.position, onlyVertical ? 1.0 : factor, onlyHorizontal ? 1.0 : factor);
    setCursor (toValues (e.position).x);
}
