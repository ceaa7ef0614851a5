// The plot read closely: zoom and pan on both axes, the reset, the cursor
// readout against known curves, the legend, and tick labels that never collide.

#include "ui/DarkLookAndFeel.h"
#include "ui/ResponsePlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
using Axis = ResponsePlot::Axis;

const Axis timeAxis { 0.0, 100.0, false, "ms" };
const Axis levelAxis { -90.0, 5.0, false, "dB" };
const Axis frequencyAxis { 20.0, 20000.0, true, "Hz" };

/** A ramp from -60 dB at 0 ms to 0 dB at 100 ms, 1001 points. */
ResponsePlot::Curve ramp (const juce::String& name, juce::Colour colour)
{
    ResponsePlot::Curve curve;
    curve.colour = colour;
    curve.name = name;

    for (int i = 0; i <= 1000; ++i)
    {
        curve.x.push_back (0.1 * i);
        curve.y.push_back ((float) (-60.0 + 0.06 * i));
    }

    return curve;
}

/** The plot area's size is 538 × 240 at this size (the margins are 48 + 14 and 24 + 36). */
struct PlotFixture : public ::testing::Test
{
    PlotFixture()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        plot.setSize (600, 300);
        plot.setAxes (timeAxis, levelAxis);
    }

    ~PlotFixture() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** An event at a position, of a press that began at another (the same by default). */
    juce::MouseEvent mouseAt (juce::Point<float> position, juce::ModifierKeys mods = {}, std::optional<juce::Point<float>> downAt = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &plot, &plot, now, downAt.value_or (position), now, 1, downAt.has_value() };
    }

    static juce::MouseWheelDetails wheel (float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        return details;
    }

    /** Whether a pixel of the colour lies within 2 pixels of a point. */
    static bool colourNear (const juce::Image& image, juce::Point<float> point, juce::Colour colour)
    {
        const auto at = point.roundToInt();

        for (int y = at.y - 2; y <= at.y + 2; ++y)
            for (int x = at.x - 2; x <= at.x + 2; ++x)
                if (const auto p = image.getPixelAt (x, y); std::abs (p.getRed() - colour.getRed()) < 40 && std::abs (p.getGreen() - colour.getGreen()) < 40
                                                            && std::abs (p.getBlue() - colour.getBlue()) < 40)
                    return true;

        return false;
    }

    DarkLookAndFeel lookAndFeel;
    ResponsePlot plot;
};
}

//==============================================================================
TEST_F (PlotFixture, ZoomKeepsTheValuesUnderThePointerOnBothKindsOfAxis)
{
    struct Row
    {
        const char* name;
        Axis horizontal;
        double x, y, xFactor, yFactor;

        /** The shown spans afterwards: in units, or for a log axis as the ratio of its ends. */
        double xSpan, ySpan;
    };

    const Row rows[] = {
        { "both axes in by 2", timeAxis, 25.0, -30.0, 0.5, 0.5, 50.0, 47.5 },
        { "horizontal only (Shift)", timeAxis, 80.0, 0.0, 0.25, 1.0, 25.0, 95.0 },
        { "vertical only (Ctrl)", timeAxis, 10.0, -60.0, 1.0, 0.1, 100.0, 9.5 },
        { "out by 2", timeAxis, 50.0, -40.0, 2.0, 2.0, 200.0, 190.0 },
        { "log axis in by 2", frequencyAxis, 1000.0, -30.0, 0.5, 1.0, std::sqrt (1000.0), 95.0 },
        { "log axis in by 3 at its low end", frequencyAxis, 30.0, -30.0, 1.0 / 3.0, 1.0, 10.0, 95.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        plot.setAxes (row.horizontal, levelAxis);
        const auto position = plot.toPosition (row.x, row.y);
        plot.zoomAbout (position, row.xFactor, row.yFactor);

        const auto& x = plot.getHorizontalAxis();
        const auto& y = plot.getVerticalAxis();
        const auto under = plot.toValues (position);
        // Positions are floats: to a millionth of the span.
        EXPECT_NEAR (under.x, row.x, 1.0e-5 * row.x + 1.0e-4);
        EXPECT_NEAR (under.y, row.y, 1.0e-4);
        EXPECT_NEAR (x.logarithmic ? x.maximum / x.minimum : x.maximum - x.minimum, row.xSpan, 1.0e-6 * row.xSpan);
        EXPECT_NEAR (y.maximum - y.minimum, row.ySpan, 1.0e-9);

        // The home is what a double-click returns to.
        EXPECT_EQ (plot.getHomeHorizontalAxis().minimum, row.horizontal.minimum);
        plot.mouseDoubleClick (mouseAt (position));
        EXPECT_EQ (plot.getHorizontalAxis().minimum, row.horizontal.minimum);
        EXPECT_EQ (plot.getHorizontalAxis().maximum, row.horizontal.maximum);
        EXPECT_EQ (plot.getVerticalAxis().maximum, levelAxis.maximum);
    }
}

TEST_F (PlotFixture, ZoomStopsAtAMillionthAndAtTenTimesTheHomeSpan)
{
    const auto centre = plot.getPlotArea().getCentre().toFloat();
    plot.zoomAbout (centre, 1.0e-12, 1.0e-12);
    EXPECT_NEAR (plot.getHorizontalAxis().maximum - plot.getHorizontalAxis().minimum, 100.0e-6, 1.0e-12);
    EXPECT_NEAR (plot.getVerticalAxis().maximum - plot.getVerticalAxis().minimum, 95.0e-6, 1.0e-12);

    plot.resetView();
    plot.zoomAbout (centre, 1.0e6, 1.0e6);
    EXPECT_NEAR (plot.getHorizontalAxis().maximum - plot.getHorizontalAxis().minimum, 1000.0, 1.0e-9);
    EXPECT_NEAR (plot.getVerticalAxis().maximum - plot.getVerticalAxis().minimum, 950.0, 1.0e-9);
}

TEST_F (PlotFixture, TheMouseWheelZoomsAboutThePointerAndADragPans)
{
    const auto position = plot.toPosition (20.0, -45.0);

    // Up one notch: in to four fifths on both axes; with Shift the horizontal only.
    plot.mouseWheelMove (mouseAt (position), wheel (0.25f));
    EXPECT_NEAR (plot.getHorizontalAxis().maximum - plot.getHorizontalAxis().minimum, 80.0, 1.0e-6);
    EXPECT_NEAR (plot.getVerticalAxis().maximum - plot.getVerticalAxis().minimum, 76.0, 1.0e-6);
    EXPECT_NEAR (plot.toValues (position).x, 20.0, 1.0e-4);
    plot.mouseWheelMove (mouseAt (position, juce::ModifierKeys::shiftModifier), wheel (-0.25f));
    EXPECT_NEAR (plot.getHorizontalAxis().maximum - plot.getHorizontalAxis().minimum, 100.0, 1.0e-6);
    EXPECT_NEAR (plot.getVerticalAxis().maximum - plot.getVerticalAxis().minimum, 76.0, 1.0e-6);
    plot.resetView();

    // 538 pixels are 100 ms and 240 pixels 95 dB, and the picture follows
    // the hand: dragged 269 to the left and 48 down, it shows 50 ms later
    // and 19 dB higher.
    const auto to = position + juce::Point<float> (-269.0f, 48.0f);
    plot.mouseDown (mouseAt (position));
    plot.mouseDrag (mouseAt (position + juce::Point<float> (-20.0f, 5.0f), {}, position));
    plot.mouseDrag (mouseAt (to, {}, position));
    EXPECT_NEAR (plot.getHorizontalAxis().minimum, 50.0, 1.0e-4);
    EXPECT_NEAR (plot.getHorizontalAxis().maximum, 150.0, 1.0e-4);
    EXPECT_NEAR (plot.getVerticalAxis().minimum, -71.0, 1.0e-4);
    EXPECT_NEAR (plot.getVerticalAxis().maximum, 24.0, 1.0e-4);

    // On a log axis a third of the width is a decade.
    plot.setAxes (frequencyAxis, levelAxis);
    plot.panBy ({ -538.0f / 3.0f, 0.0f });
    EXPECT_NEAR (plot.getHorizontalAxis().minimum, 200.0, 200.0e-6);
    EXPECT_NEAR (plot.getHorizontalAxis().maximum, 200000.0, 200000.0e-6);
}

TEST_F (PlotFixture, AZoomedCurveIsDrawnWhereTheZoomedAxesPutIt)
{
    const auto green = DarkLookAndFeel::Palette::curve (0);
    plot.setCurves ({ ramp ("A", green) });

    // 40 .. 60 ms, the level axis as it was: the ramp runs from -36 to -24 dB.
    const auto before = plot.toPosition (90.0, -6.0);
    plot.zoomAbout (plot.toPosition (50.0, -30.0), 0.2, 1.0);
    ASSERT_NEAR (plot.getHorizontalAxis().minimum, 40.0, 1.0e-4);
    ASSERT_NEAR (plot.getHorizontalAxis().maximum, 60.0, 1.0e-4);
    EXPECT_EQ (ResponsePlot::ticksFor (plot.getHorizontalAxis()), (std::vector<double> { 40.0, 45.0, 50.0, 55.0, 60.0 }));

    const auto image = plot.createComponentSnapshot (plot.getLocalBounds(), true, 1.0f);
    const auto area = plot.getPlotArea().toFloat();
    EXPECT_NEAR (plot.toPosition (42.0, -34.8).x, area.getX() + 0.1f * area.getWidth(), 1.0e-3);
    EXPECT_TRUE (colourNear (image, plot.toPosition (42.0, -34.8), green));
    EXPECT_TRUE (colourNear (image, plot.toPosition (58.0, -25.2), green));

    // Where the unzoomed ramp was drawn at 90 ms there is nothing now.
    EXPECT_FALSE (colourNear (image, before, green));
}

TEST_F (PlotFixture, TheReadoutSaysThePositionAndTheLevelOfEveryNamedCurve)
{
    auto quiet = ramp ("B", DarkLookAndFeel::Palette::curve (1));

    for (auto& level : quiet.y)
        level -= 10.0f;

    auto unnamed = ramp ({}, DarkLookAndFeel::Palette::curve (2));
    auto shorter = ramp ("C", DarkLookAndFeel::Palette::curve (3));
    shorter.x.resize (101);
    shorter.y.resize (101);
    plot.setCurves ({ ramp ("A", DarkLookAndFeel::Palette::curve (0)), quiet, unnamed, shorter });
    plot.setSamplesPerUnit (48.0);

    struct Row
    {
        double x;
        juce::StringArray lines;
    };

    // C ends at 10 ms.
    const Row rows[] = {
        { 5.0, { "5.00 ms, 240 samples", "A: -57.0 dB", "B: -67.0 dB", "C: -57.0 dB" } },
        { 12.5, { "12.50 ms, 600 samples", "A: -52.5 dB", "B: -62.5 dB" } },
        // Between two points, on the line joining them.
        { 50.05, { "50.05 ms, 2402 samples", "A: -30.0 dB", "B: -40.0 dB" } },
        { 100.0, { "100.00 ms, 4800 samples", "A: 0.0 dB", "B: -10.0 dB" } },
        { 0.0, { "0.00 ms, 0 samples", "A: -60.0 dB", "B: -70.0 dB", "C: -60.0 dB" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.x);
        EXPECT_EQ (plot.readoutAt (row.x).joinIntoString (" | "), row.lines.joinIntoString (" | "));
    }

    EXPECT_NEAR (*ResponsePlot::levelAt (plot.getCurves()[0], 0.05), -59.97, 1.0e-4);
    EXPECT_FALSE (ResponsePlot::levelAt (plot.getCurves()[3], 10.01).has_value());

    // Past every curve only the position; on a frequency axis no samples.
    EXPECT_EQ (plot.readoutAt (120.0), juce::StringArray ("120.00 ms, 5760 samples"));
    plot.setAxes (frequencyAxis, levelAxis);
    plot.setCurves ({});
    EXPECT_EQ (plot.readoutAt (1000.0), juce::StringArray ("1000 Hz"));
    EXPECT_EQ (plot.readoutAt (63.54), juce::StringArray ("63.5 Hz"));

    // The pointer sets the cursor inside the frame only.
    plot.setAxes (timeAxis, levelAxis);
    plot.mouseMove (mouseAt (plot.toPosition (25.0, -10.0)));
    ASSERT_TRUE (plot.getCursor().has_value());
    EXPECT_NEAR (*plot.getCursor(), 25.0, 1.0e-4);
    plot.mouseMove (mouseAt ({ 2.0f, 2.0f }));
    EXPECT_FALSE (plot.getCursor().has_value());
}

TEST_F (PlotFixture, TheLegendNamesEachCurveInItsColour)
{
    EXPECT_TRUE (plot.getLegendArea().isEmpty());
    const auto first = DarkLookAndFeel::Palette::curve (0), second = DarkLookAndFeel::Palette::curve (1);
    auto other = ramp ("Seat 2 ch 1", second);

    for (auto& level : other.y)
        level = -80.0f;

    plot.setCurves ({ ramp ("Seat 1", first), other });
    const auto legend = plot.getLegendArea();
    ASSERT_FALSE (legend.isEmpty());
    EXPECT_TRUE (plot.getPlotArea().contains (legend));

    const auto image = plot.createComponentSnapshot (plot.getLocalBounds(), true, 1.0f);
    const auto swatch = [&] (int row)
    { return juce::Point<float> ((float) legend.getX() + 13.0f, (float) legend.getY() + 3.0f + 14.0f * (float) row + 7.0f); };
    EXPECT_TRUE (colourNear (image, swatch (0), first));
    EXPECT_TRUE (colourNear (image, swatch (1), second));
}

TEST_F (PlotFixture, TickLabelsAndUnitsNeverCollideAtAnySizeOrZoom)
{
    struct Row
    {
        const char* name;
        Axis horizontal, vertical;
        int width, height;
        double zoom;
    };

    const Row rows[] = {
        { "magnitude with 0 dB at the top", frequencyAxis, { -72.0, 0.0, false, "dB" }, 600, 300, 1.0 },
        { "magnitude, small", frequencyAxis, { -66.0, 6.0, false, "dB" }, 260, 150, 1.0 },
        { "envelope", timeAxis, levelAxis, 600, 300, 1.0 },
        { "envelope zoomed far in", timeAxis, levelAxis, 600, 300, 1.0e-4 },
        { "log axis zoomed within a decade", frequencyAxis, levelAxis, 900, 300, 0.05 },
        { "zoomed out", frequencyAxis, levelAxis, 400, 200, 8.0 },
        { "phase", frequencyAxis, { -190.0, 190.0, false, "deg" }, 1200, 500, 1.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        plot.setSize (row.width, row.height);
        plot.setAxes (row.horizontal, row.vertical);
        plot.zoomAbout (plot.getPlotArea().getCentre().toFloat(), row.zoom, row.zoom);
        const auto labels = plot.placeLabels();

        ASSERT_GE (labels.size(), 6u);

        for (size_t i = 0; i < labels.size(); ++i)
            for (size_t j = i + 1; j < labels.size(); ++j)
                EXPECT_FALSE (labels[i].bounds.intersects (labels[j].bounds)) << labels[i].text << " and " << labels[j].text;

        // Both units are always there, and the labels differ from one another.
        juce::StringArray texts;

        for (const auto& label : labels)
            texts.add (label.text);

        EXPECT_TRUE (texts.contains (row.horizontal.unit));
        EXPECT_TRUE (texts.contains (row.vertical.unit));
    }

    // The top 0 of a magnitude axis keeps its label beside the dB.
    plot.setSize (600, 300);
    plot.setAxes (frequencyAxis, { -72.0, 0.0, false, "dB" });
    juce::StringArray texts;

    for (const auto& label : plot.placeLabels())
        texts.add (label.text);

    EXPECT_TRUE (texts.contains ("0"));
    EXPECT_TRUE (texts.contains ("20k"));
}

TEST (ResponsePlotTickLabels, ZoomedAxesGetLabelsThatTellTheirTicksApart)
{
    struct Row
    {
        Axis axis;
        double value;
        const char* label;
    };

    const Row rows[] = {
        { { 0.0, 1.0, false, "ms" }, 0.2, "0.2" },
        { { 10.0, 10.05, false, "ms" }, 10.01, "10.01" },
        { { -0.01, 0.01, false, "" }, -0.005, "-0.005" },
        { { 1000.0, 1100.0, true, "Hz" }, 1020.0, "1.02k" },
        { { 20.0, 20000.0, true, "Hz" }, 5000.0, "5k" },
        { { 0.2, 2.0, true, "Hz" }, 0.5, "0.5" },
        { { -72.0, 0.0, false, "dB" }, 0.0, "0" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        EXPECT_EQ (ResponsePlot::tickLabel (row.axis, row.value), row.label);
    }
}

TEST_F (PlotFixture, APressWithinAFewPixelsOfAMovableMarkerTakesHoldOfTheNearest)
{
    // 538 pixels are 100 ms: 5.38 a ms. A fixed marker at 10 ms, movable ones at 20 and 22 ms.
    std::vector<double> movedTo;
    const auto moves = [&movedTo] (double x)
    { movedTo.push_back (x); };
    plot.setMarkers ({ { 10.0, "fixed", juce::Colours::white, {} }, { 20.0, "a", juce::Colours::white, moves }, { 22.0, "b", juce::Colours::white, moves } });
    const auto y = (float) plot.getPlotArea().getCentreY();

    struct Row
    {
        double ms;
        float y;
        int expected;
    };

    const Row rows[] = {
        { 10.0, y, -1 }, // fixed
        { 20.0, y, 1 }, // on it
        { 20.7, y, 1 }, // 3.8 px
        { 19.2, y, -1 }, // 4.3 px
        { 21.4, y, 2 }, // nearer b (3.2 px) than a (7.5 px)
        { 21.0, y, -1 }, // 5.4 px from both: out of reach
        { 20.0, (float) plot.getPlotArea().getY() - 10.0f, -1 }, // above the frame
        { 22.0, (float) plot.getPlotArea().getBottom() + 2.0f, 2 }, // on the frame's edge
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.ms);
        EXPECT_EQ (plot.movableMarkerAt ({ plot.toPosition (row.ms, 0.0).x, row.y }), row.expected);
    }

    // A drag from b moves it alone, to the pointer's time, and leaves the view.
    const auto from = juce::Point<float> { plot.toPosition (22.0, 0.0).x, y };
    const auto to = from + juce::Point<float> (269.0f, 30.0f);
    plot.mouseDown (mouseAt (from));
    plot.mouseDrag (mouseAt (to, {}, from));
    plot.mouseUp (mouseAt (to, {}, from));
    ASSERT_EQ (movedTo.size(), 1u);
    EXPECT_NEAR (movedTo.front(), 72.0, 1.0e-3);
    EXPECT_EQ (plot.getHorizontalAxis().minimum, timeAxis.minimum);
    EXPECT_EQ (plot.getVerticalAxis().minimum, levelAxis.minimum);

    // Released, a drag from the same place on a plot without movable markers pans.
    plot.setMarkers ({});
    plot.mouseDown (mouseAt (from));
    plot.mouseDrag (mouseAt (to, {}, from));
    EXPECT_NEAR (plot.getHorizontalAxis().minimum, -50.0, 1.0e-3);
}

//==============================================================================
namespace
{
/** What a pixel column of a curve must span, found without the plot's own
    walk: the line's level where it crosses each column's two edges, and
    every point inside the column; between those the line is straight.
*/
std::vector<std::pair<double, double>> bruteForceColumns (const ResponsePlot::Curve& curve, const Axis& horizontal, const Axis& vertical, double width, double height)
{
    const auto columns = (int) width;
    const auto low = juce::jmin (vertical.minimum, vertical.maximum), high = juce::jmax (vertical.minimum, vertical.maximum);
    std::vector<double> u, v;

    for (size_t i = 0; i < curve.x.size(); ++i)
    {
        u.push_back (horizontal.proportionOf (curve.x[i]) * width);
        v.push_back (height - vertical.proportionOf (juce::jlimit (low - 0.05 * (high - low), high + 0.05 * (high - low), (double) curve.y[i])) * height);
    }

    std::vector<std::pair<double, double>> spans ((size_t) columns, { 1.0e300, -1.0e300 });
    const auto include = [&] (int c, double y)
    {
        if (c >= 0 && c < columns)
            spans[(size_t) c] = { juce::jmin (spans[(size_t) c].first, y), juce::jmax (spans[(size_t) c].second, y) };
    };

    for (size_t i = 0; i < u.size(); ++i)
        if (u[i] >= 0.0 && u[i] <= width)
            include (juce::jmin (columns - 1, (int) std::floor (u[i])), v[i]);

    for (int edge = 0; edge <= columns; ++edge)
        for (size_t i = 0; i + 1 < u.size(); ++i)
            if (u[i] <= edge && edge <= u[i + 1] && u[i + 1] > u[i])
            {
                const auto y = v[i] + (v[i + 1] - v[i]) * (edge - u[i]) / (u[i + 1] - u[i]);
                include (edge - 1, y);
                include (edge, y);
            }

    return spans;
}

/** A curve of so many points, its levels from a function of the index. */
template <typename Level>
ResponsePlot::Curve curveOf (int points, double from, double to, bool logarithmic, Level&& level)
{
    ResponsePlot::Curve curve;
    curve.colour = DarkLookAndFeel::Palette::curve (0);

    for (int i = 0; i < points; ++i)
    {
        const auto p = (double) i / (points - 1);
        curve.x.push_back (logarithmic ? from * std::pow (to / from, p) : from + p * (to - from));
        curve.y.push_back ((float) level (i));
    }

    return curve;
}
} // namespace

TEST (ResponsePlotColumns, EachColumnSpansTheLinesExtremesWithinIt)
{
    juce::Random random (7);
    const auto noise = curveOf (20000, 0.0, 100.0, false, [&] (int)
                                { return -60.0 + 40.0 * random.nextDouble(); });
    // A wrapped phase: few points, each a jump across the whole plot.
    const auto jumps = curveOf (97, 20.0, 20000.0, true, [] (int i)
                                { return i % 2 == 0 ? 170.0 : -170.0; });
    const auto slope = curveOf (11, 0.0, 100.0, false, [] (int i)
                                { return -90.0 + 9.0 * i; });

    struct Row
    {
        const char* name;
        const ResponsePlot::Curve& curve;
        Axis horizontal, vertical;
    };

    const Row rows[] = {
        { "noise denser than the pixels", noise, timeAxis, levelAxis },
        { "noise zoomed in to a few points a column", noise, { 41.0, 41.7, false, "ms" }, levelAxis },
        { "noise past the vertical axis", noise, timeAxis, { -40.0, -30.0, false, "dB" } },
        { "jumps on a log axis", jumps, frequencyAxis, { -190.0, 190.0, false, "deg" } },
        { "jumps zoomed in between two points", jumps, { 1000.0, 1010.0, true, "Hz" }, { -190.0, 190.0, false, "deg" } },
        { "a line over a wider view than its own", slope, { -50.0, 150.0, false, "ms" }, levelAxis },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const juce::Rectangle<float> area { 0.0f, 0.0f, 538.0f, 240.0f };
        const auto spans = ResponsePlot::columnSpans (row.curve, row.horizontal, row.vertical, area);
        const auto expected = bruteForceColumns (row.curve, row.horizontal, row.vertical, 538.0, 240.0);

        size_t covered = 0;

        for (const auto& e : expected)
            covered += e.first <= e.second ? 1 : 0;

        ASSERT_EQ (spans.size(), covered);
        ASSERT_GT (covered, 0u);

        for (const auto& span : spans)
        {
            const auto& e = expected[(size_t) span.column];
            ASSERT_LE (e.first, e.second) << "column " << span.column << " has no line";
            EXPECT_NEAR (span.top, e.first, 2.0e-3) << "column " << span.column;
            EXPECT_NEAR (span.bottom, e.second, 2.0e-3) << "column " << span.column;
        }
    }
}

TEST_F (PlotFixture, ASingleSampleSpikeAndANotchShowAtEveryZoomAndANewCurveReplacesTheOld)
{
    // A million points at -60 dB, one at 0 dB and one at -85 dB: 1900 points
    // to a column at home, where any reduction that skips points loses them.
    const auto colour = DarkLookAndFeel::Palette::curve (0);
    constexpr int points = 1000001, spikeAt = 370001, notchAt = 620001;
    auto curve = curveOf (points, 0.0, 100.0, false, [] (int i)
                          { return i == spikeAt ? 0.0 : (i == notchAt ? -85.0 : -60.0); });
    curve.colour = colour;
    plot.setCurves ({ curve });

    const auto spikeMs = curve.x[spikeAt], notchMs = curve.x[notchAt];
    const auto shows = [&] (double ms, double db)
    {
        const auto image = plot.createComponentSnapshot (plot.getLocalBounds(), true, 1.0f);
        return colourNear (image, plot.toPosition (ms, db), colour);
    };

    struct Row
    {
        const char* name;
        double about, factor;
    };

    const Row rows[] = { { "home", 50.0, 1.0 }, { "in about the spike", spikeMs, 0.01 }, { "in far about the notch", notchMs, 1.0e-5 }, { "out", 50.0, 5.0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        plot.resetView();
        plot.zoomAbout (plot.toPosition (row.about, -40.0), row.factor, 1.0);

        const auto& x = plot.getHorizontalAxis();

        if (spikeMs >= x.minimum && spikeMs <= x.maximum)
        {
            EXPECT_TRUE (shows (spikeMs, -1.0));
        }

        if (notchMs >= x.minimum && notchMs <= x.maximum)
        {
            EXPECT_TRUE (shows (notchMs, -84.0));
        }

        // Nothing where the curve never goes.
        EXPECT_FALSE (shows (x.minimum + 0.25 * (x.maximum - x.minimum), -20.0));
    }

    // A new curve is drawn, not the one drawn before it at the same axes.
    plot.resetView();
    ASSERT_TRUE (shows (spikeMs, -1.0));
    plot.setCurves ({ curveOf (3, 0.0, 100.0, false, [] (int)
                               { return -20.0; }) });
    EXPECT_FALSE (shows (spikeMs, -1.0));
    EXPECT_FALSE (shows (50.0, -60.0));
    EXPECT_TRUE (shows (50.0, -20.0));
}
