// The impulse-response window as a workbench: measurements overlaid, shown
// and hidden, renamed and removed; what the plots show as CSV, read back by
// Python's csv; the window placed beside the main one.

#include "CsvExportSupport.h"
#include "MessagePump.h"
#include "engine/LogText.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/ImpulseResponseView.h"
#include "ui/ImpulseResponseWindow.h"
#include "ui/MeasurementCsv.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A measurement made of known arrivals, without deconvolving: a direct
    sound and a reflection at half its level, on each channel.
*/
std::shared_ptr<const MeasurementOutcome> arrivals (const juce::String& origin, std::vector<int> directs, int reflectionAfter = 960, float reflection = 0.25f)
{
    // Filled in by hand so that every level and delay is known beforehand. Each channel gets its
    // own direct sound, and by default a reflection 960 samples (20 ms) later at 0.25 against 0.5,
    // which is 6 dB down.
    Deconvolver::Result response;
    response.sampleRate = 48000.0;
    response.lowFrequency = 20.0;
    response.highFrequency = 20000.0;
    // 24000 samples are 500 ms at 48 kHz. A direct sound's place plus reflectionAfter has to stay
    // below that, as setSample checks the range only by a debug assertion.
    response.impulseResponse.setSize ((int) directs.size(), 24000);
    // setSize leaves the new samples undefined, so without this the response would hold more than
    // the two arrivals.
    response.impulseResponse.clear();

    for (size_t c = 0; c < directs.size(); ++c)
    {
        response.impulseResponse.setSample ((int) c, directs[c], 0.5f);
        // A reflection of 0 writes silence over silence and leaves the direct sound alone. A
        // reflectionAfter of 0 would overwrite the direct sound instead of adding to it.
        response.impulseResponse.setSample ((int) c, directs[c] + reflectionAfter, reflection);
        response.peakSample.push_back (directs[c]);
        response.peakDbfs.push_back (20.0 * std::log10 (0.5));
        response.tailDb.push_back (-200.0);
    }

    juce::AudioBuffer<float> recording (1, 100);
    recording.clear();
    return MeasurementOutcome::make (origin, std::move (response), std::move (recording), 48000.0);
}

// Passes the script by -c as a single argument with no shell between, so its quotes and line
// breaks need no escaping and the first of the arguments is its sys.argv[1]. The result is empty
// if Python cannot be started. The child's error output is read along with its normal output, so a
// traceback comes back as text that is not JSON.
juce::String runPython (const juce::String& script, const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { "/usr/bin/python3", "-c", script };
    command.addArray (arguments);

    if (! process.start (command))
        return {};

    // Reads until the child closes its output, and only then waits for it to end. Waiting first
    // could hang on a long output, with the child stuck on a full pipe. The 60 seconds therefore
    // count only from the end of the output.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return output;
}

// Google Test makes a new fixture for each test, so each one starts with a new view.
class Workbench : public ::testing::Test
{
protected:
    Workbench() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~Workbench() override
    {
        // The view goes first, while the look and feel its components draw with is still the
        // default and still alive.
        view.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Runs the loop until the gated curves of the gate set now are shown
        (a tab's change is heard through the queue first).
    */
    bool gatedShown()
    {
        // The order matters: before the queue has run, the view may not have heard of the new tab,
        // isComputingGated() would still be false and the wait would end before the job had begun.
        // False means that one of the two steps failed, so callers assert on it before they read
        // the gated curves.
        return MessagePump::flush() && MessagePump::until ([this]
                                                           { return ! view->isComputingGated(); });
    }

    // Declared before the view, so that it is destroyed after it.
    DarkLookAndFeel lookAndFeel;
    std::unique_ptr<ImpulseResponseView> view = std::make_unique<ImpulseResponseView>();
};

// The names come in the plot's own order, so comparing them with a list checks the order of the
// curves as well.
juce::StringArray namesOf (const ResponsePlot& plot)
{
    juce::StringArray names;

    for (const auto& curve : plot.getCurves())
        names.add (curve.name);

    return names;
}
}

//==============================================================================
TEST_F (Workbench, TwoMeasurementsAreOverlaidEachInItsColourAndNamedInTheLegend)
{
    // No reflections: the group delay is each arrival's delay at every frequency.
    const auto seat1 = arrivals ("Seat 1", { 480 }, 960, 0.0f);
    // Two directs make two channels, and so two curves with "ch 1" and "ch 2" after the name. A
    // measurement of one channel keeps its bare name.
    const auto seat2 = arrivals ("Seat 2", { 960, 1200 }, 960, 0.0f);
    view->setOutcome (seat1);
    view->setOutcome (seat2);
    view->setOutcome (seat1); // listed already: selected again, not added

    const auto& list = view->measurementList;
    ASSERT_EQ (list.getEntries().size(), 2u);
    EXPECT_EQ (list.getSelectedIndex(), 0);
    EXPECT_EQ (view->getOutcome(), seat1);

    // Every plot has the three curves, each channel its own colour; the gated
    // ones are made while their tab is up.
    view->analysisTabs.setCurrentTabIndex (ImpulseResponseView::gatedTab);
    ASSERT_TRUE (gatedShown());
    const juce::StringArray all { "Seat 1", "Seat 2 ch 1", "Seat 2 ch 2" };

    for (const auto* plot : { &view->envelopePlot, &view->magnitudePlot, &view->phasePlot, &view->groupDelayPlot, &view->gatedPlot })
    {
        SCOPED_TRACE (plot->getTitle());
        EXPECT_EQ (namesOf (*plot), all);
        const auto& curves = plot->getCurves();
        ASSERT_EQ (curves.size(), 3u);
        EXPECT_NE (curves[0].colour, curves[1].colour);
        EXPECT_NE (curves[1].colour, curves[2].colour);
        EXPECT_NE (curves[0].colour, curves[2].colour);
        EXPECT_FALSE (plot->getLegendArea().isEmpty());
    }

    // Drawn: both measurements' colours in the magnitude plot.
    view->setSize (1060, 700);
    // At a scale of 1.0 a pixel of the image is a unit of the view. The plot area is in the plot's
    // own coordinates, so it is converted to the view's before it is used to index the image.
    const auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
    const auto area = view->getLocalArea (&view->magnitudePlot, view->magnitudePlot.getPlotArea());

    for (const auto& curve : view->magnitudePlot.getCurves())
    {
        // Counts exact matches only. Pixels blended with the background at a line's edges do not
        // count, so more than 20 means a stretch of line in the full colour.
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) == curve.colour)
                    ++count;

        EXPECT_GT (count, 20) << curve.name;
    }

    // The group delay reads each arrival's delay: 10 ms, and 20 and 25 ms;
    // the phase, with it taken out, is flat.
    const auto at1k = [&] (const ResponsePlot& plot, size_t index)
    { return ResponsePlot::levelAt (plot.getCurves()[index], 1000.0).value_or (-1.0); };
    // 480, 960 and 1200 samples at 48 kHz are 10, 20 and 25 ms. A curve with no value at 1 kHz
    // reads as -1, which fails each of these checks.
    EXPECT_NEAR (at1k (view->groupDelayPlot, 0), 10.0, 1.0e-3);
    EXPECT_NEAR (at1k (view->groupDelayPlot, 1), 20.0, 1.0e-3);
    EXPECT_NEAR (at1k (view->groupDelayPlot, 2), 25.0, 1.0e-3);
    EXPECT_NEAR (at1k (view->phasePlot, 2), 0.0, 0.01);
}

TEST_F (Workbench, MeasurementsAreHiddenRenamedAndRemoved)
{
    view->setOutcome (arrivals ("Seat 1", { 480 }));
    view->setOutcome (arrivals ("Seat 2", { 960 }));
    auto& list = view->measurementList;

    // Hiding takes the curves off the plots but keeps the entry in the list, so the second
    // measurement is still index 1 below.
    list.setShown (0, false);
    EXPECT_EQ (namesOf (view->magnitudePlot), juce::StringArray ("Seat 2"));
    EXPECT_EQ (namesOf (view->envelopePlot), juce::StringArray ("Seat 2"));

    // Renamed through the name field, on Return; blanks are refused.
    list.select (1);
    // The false keeps the editor from announcing the change, so it is the call of onReturnKey that
    // has to commit the name.
    list.nameEditor.setText ("Listening position", false);
    list.nameEditor.onReturnKey();
    EXPECT_EQ (namesOf (view->magnitudePlot), juce::StringArray ("Listening position"));
    EXPECT_TRUE (view->headingLabel.getText().startsWith ("Listening position"));
    list.rename (1, "   ");
    EXPECT_EQ (list.getEntries()[1].name, "Listening position");

    list.setShown (0, true);
    // Shown again, it returns to its place ahead of the other and not to the end.
    EXPECT_EQ (namesOf (view->magnitudePlot), juce::StringArray ({ "Seat 1", "Listening position" }));

    // A colour stays with its measurement when another goes.
    const auto colour = view->magnitudePlot.getCurves()[1].colour;
    // The remaining curve moves from second to first, so a colour picked by position would change
    // here.
    list.select (0);
    list.removeButton.onClick();
    ASSERT_EQ (list.getEntries().size(), 1u);
    EXPECT_EQ (view->magnitudePlot.getCurves().front().colour, colour);

    // With the last entry gone there is no outcome left: the plots empty, the heading says so, and
    // there is nothing to export or save.
    list.remove (0);
    EXPECT_EQ (view->getOutcome(), nullptr);
    EXPECT_TRUE (view->magnitudePlot.getCurves().empty());
    EXPECT_EQ (view->headingLabel.getText(), "No impulse response yet.");
    EXPECT_FALSE (view->exportImpulseResponseButton.isEnabled());
    EXPECT_FALSE (view->saveMeasurementButton.isEnabled());
}

TEST_F (Workbench, TheGateKeepsTheReflectionOutOfTheGatedMagnitude)
{
    // The reflection 5 ms after the direct sound, the gate closed 4 ms after it.
    view->setOutcome (arrivals ("Speaker", { 480 }, 240));
    // The direct sound is at sample 480 (10 ms) and the reflection at 720 (15 ms), so a gate from
    // 9 to 14 ms holds the first and shuts 1 ms before the second. The synchronous notification
    // lets the view hear of each value before the next line.
    view->gateStartSlider.setValue (9.0, juce::sendNotificationSync);
    view->gateEndSlider.setValue (14.0, juce::sendNotificationSync);
    EXPECT_TRUE (view->gatedPlot.getCurves().empty()) << "made while the Gated tab is hidden";
    EXPECT_FALSE (view->isComputingGated());
    view->analysisTabs.setCurrentTabIndex (ImpulseResponseView::gatedTab);
    ASSERT_TRUE (gatedShown());

    for (const auto shape : { 0, 1, 2 })
    {
        SCOPED_TRACE (shape);
        view->gateShapeCombo.setSelectedItemIndex (shape, juce::sendNotificationSync);
        // Smoothing would average away the comb that the whole response is checked for below.
        view->smoothingCombo.setSelectedItemIndex (MeasurementOutcome::none, juce::sendNotificationSync);
        ASSERT_TRUE (gatedShown());
        ASSERT_EQ (view->gatedPlot.getCurves().size(), 1u);
        // Fetched again for each shape, after the wait, because a new gate shape makes new curves.
        const auto& gated = view->gatedPlot.getCurves().front();
        const auto& whole = view->magnitudePlot.getCurves().front();

        // The direct sound alone: flat, at its -6.02 dB where the shape
        // leaves it whole (a Tukey window's taper reaches it here); the
        // whole IR swings by the comb.
        const auto [lowest, highest] = std::minmax_element (gated.y.begin(), gated.y.end());
        // A single impulse has the same level at every frequency, whatever the window scales it
        // by, so flatness is checked for all three shapes and the level only for those that leave
        // it whole.
        EXPECT_LT (*highest - *lowest, 0.01f);

        if (shape != 2)
        {
            EXPECT_NEAR (*highest, -6.02f, 0.01f);
        }

        const auto [low, high] = std::minmax_element (whole.y.begin(), whole.y.end());
        // The arrivals add to 0.75 at the comb's peaks (-2.5 dB) and to 0.25 in its dips (-12 dB),
        // a swing of about 9.5 dB. The limit of 6 leaves room for curve points that miss the exact
        // extremes.
        EXPECT_GT (*high - *low, 6.0f);
    }

    // The gate's markers show on the time plot while its tab is up.
    view->analysisTabs.setCurrentTabIndex (ImpulseResponseView::magnitudeTab);
    ASSERT_TRUE (MessagePump::flush());
    const auto markerLabels = [this]
    {
        juce::StringArray labels;

        for (const auto& marker : view->envelopePlot.getMarkers())
            labels.add (marker.label + " " + LogText::decimal (marker.x, 2));

        return labels;
    };
    // The label itself is "direct 10.00 ms"; the second 10.00 is the marker's position, added by
    // the lambda.
    EXPECT_EQ (markerLabels(), juce::StringArray ("direct 10.00 ms 10.00"));
    view->analysisTabs.setCurrentTabIndex (ImpulseResponseView::gatedTab);
    ASSERT_TRUE (gatedShown());
    EXPECT_EQ (markerLabels(), juce::StringArray ({ "direct 10.00 ms 10.00", "gate start 9.00", "gate end 14.00" }));
    EXPECT_NE (view->gatedPlot.getTitle().indexOf ("9.00 to 14.00 ms"), -1) << view->gatedPlot.getTitle();
}

TEST_F (Workbench, TheCsvHoldsWhatThePlotsShowAndPythonReadsIt)
{
    // The comma and the quotes in the name break the row apart unless the field is quoted and its
    // quotes doubled.
    view->setOutcome (arrivals ("Seat, \"front\"", { 480 }));
    view->setOutcome (arrivals ("Seat 2", { 960 }));
    view->measurementList.setShown (1, false);
    // Smoothing is on so that the file has to hold the curve as plotted; the first point is
    // compared with the plot's own below.
    view->smoothingCombo.setSelectedItemIndex (MeasurementOutcome::thirdOctave, juce::sendNotificationSync);

    const auto file = juce::File::createTempFile (".csv");
    const auto written = exportCsvAndWait (*view, file);
    ASSERT_TRUE (written.ok()) << written.failure().message;

    // Python's csv module, counting rows per plot and reading back a few values.
    const auto script = "import csv, json, sys\n"
                        "rows = list (csv.reader (open (sys.argv[1], newline='')))\n"
                        "header, body = rows[0], rows[1:]\n"
                        "count = {}\n"
                        "for r in body:\n"
                        "    assert len (r) == len (header), r\n"
                        "    count[r[0]] = count.get (r[0], 0) + 1\n"
                        "magnitude = [r for r in body if r[0] == 'Magnitude response']\n"
                        "parameters = {r[3]: float (r[4]) for r in body if r[0] == 'Parameters'}\n"
                        "print (json.dumps ({'header': header, 'count': count, 'curves': sorted ({r[1] for r in body if r[0] != 'Parameters'}),\n"
                        "                    'first': [float (magnitude[0][2]), float (magnitude[0][4])], 'units': [magnitude[0][3], magnitude[0][5]],\n"
                        "                    'direct': parameters['ch 1 direct sound']}))\n";
    // The script reads a curve's row as plot, curve, x, x unit, y, y unit; in a "Parameters" row
    // the fourth field is the name and the fifth the value. If one of its assertions fails, the
    // output is a traceback, which does not parse to an object.
    const auto parsed = juce::JSON::parse (runPython (script, { file.getFullPathName() }));
    // Deleted before the first assertion on the result, since a failed ASSERT leaves the test at
    // once and the file would stay behind.
    file.deleteFile();
    ASSERT_TRUE (parsed.isObject()) << "python could not read the CSV";

    juce::StringArray header;

    for (const auto& h : *parsed["header"].getArray())
        header.add (h.toString());

    EXPECT_EQ (header, MeasurementCsv::header);

    // Only the shown measurement, its name quoted and back whole.
    ASSERT_EQ (parsed["curves"].size(), 1);
    EXPECT_EQ (parsed["curves"][0].toString(), "Seat, \"front\"");

    const auto& magnitude = view->magnitudePlot.getCurves().front();
    EXPECT_EQ ((int) parsed["count"]["Magnitude response"], (int) magnitude.x.size());
    EXPECT_EQ ((int) parsed["count"]["Group delay"], (int) view->groupDelayPlot.getCurves().front().x.size());
    EXPECT_GT ((int) parsed["count"]["Envelope"], 0);
    EXPECT_NEAR ((double) parsed["first"][0], magnitude.x.front(), 1.0e-5);
    EXPECT_NEAR ((double) parsed["first"][1], magnitude.y.front(), 1.0e-5);
    EXPECT_EQ (parsed["units"][0].toString(), "Hz");
    EXPECT_EQ (parsed["units"][1].toString(), "dB");
    EXPECT_NEAR ((double) parsed["direct"], 10.0, 1.0e-9);
}

TEST (ImpulseResponseWindowPlace, BesideTheMainWindowWhereverThereIsRoom)
{
    struct Row
    {
        const char* name;
        juce::Rectangle<int> main, size, screen, expected;
    };

    // The gap to the main window is 8: 100 + 800 + 8 = 908 on the right, 1000 - 8 - 900 = 92 on
    // the left. With 2000 - 1358 = 642 left at the edge, the width shrinks to that. With only 222
    // left it stops at 640 and the window moves back to 1280 - 640 = 640, over the main one. In
    // the last row 500 + 700 passes the bottom, so the top moves up to 1080 - 700 = 380.
    const Row rows[] = {
        { "to the right", { 100, 50, 800, 600 }, { 0, 0, 900, 700 }, { 0, 0, 1920, 1080 }, { 908, 50, 900, 700 } },
        { "to the left", { 1000, 80, 800, 600 }, { 0, 0, 900, 700 }, { 0, 0, 1920, 1080 }, { 92, 80, 900, 700 } },
        { "narrowed at the right edge", { 300, 0, 1050, 650 }, { 0, 0, 1060, 700 }, { 0, 0, 2000, 1000 }, { 1358, 0, 642, 700 } },
        { "no room: at least the smallest width, over the main window's right", { 0, 0, 1050, 650 }, { 0, 0, 1060, 700 }, { 0, 0, 1280, 720 }, { 640, 0, 640, 700 } },
        { "kept inside the screen", { 100, 500, 800, 600 }, { 0, 0, 900, 700 }, { 0, 0, 1920, 1080 }, { 908, 380, 900, 700 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto placed = ImpulseResponseWindow::placeBeside (row.main, row.size, row.screen);
        EXPECT_EQ (placed, row.expected) << placed.toString();
        // Checked apart from the expected place, so that a row added with a wrong expectation off
        // the screen fails as well.
        EXPECT_TRUE (row.screen.contains (placed));
    }
}
