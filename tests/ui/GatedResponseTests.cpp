// The Gated tab of the Impulse Response window: its curves are made on a
// background job (the message loop turns over while the largest measurement's
// are computed, a superseded gate's curves never show, a window hidden or
// destroyed mid-job lets go of it), they are the engine's gate of the same IR,
// and the gate's markers on the time plot are dragged with the mouse.

#include "CsvExportSupport.h"
#include "MessagePump.h"
#include "engine/ImpulseResponseAnalysis.h"
#include "engine/LogText.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/ImpulseResponseView.h"
#include "ui/ImpulseResponseWindow.h"
#include "ui/MeasurementCsv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <optional>
#include <thread>

namespace
{
constexpr double rate = 48000.0;

/** Two channels of known arrivals: a direct sound of 0.5 at 10 ms (and 15 ms
    on the second channel) and a reflection of 0.25 4 ms after it.
*/
std::shared_ptr<const MeasurementOutcome> arrivals()
{
    Deconvolver::Result response;
    response.sampleRate = rate;
    response.lowFrequency = 20.0;
    response.highFrequency = 20000.0;
    response.impulseResponse.setSize (2, 24000);
    response.impulseResponse.clear();

    for (const auto& [channel, direct] : { std::pair { 0, 480 }, std::pair { 1, 720 } })
    {
        response.impulseResponse.setSample (channel, direct, 0.5f);
        response.impulseResponse.setSample (channel, direct + 192, 0.25f);
        response.peakSample.push_back (direct);
        response.peakDbfs.push_back (20.0 * std::log10 (0.5));
        response.tailDb.push_back (-200.0);
    }

    juce::AudioBuffer<float> recording (1, 100);
    recording.clear();
    return MeasurementOutcome::make ("Speaker", std::move (response), std::move (recording), rate);
}

/** The largest sweep's IR: 30 s at 192 kHz, a direct sound and decaying noise. */
std::shared_ptr<const MeasurementOutcome> largest()
{
    constexpr double largestRate = 192000.0;
    constexpr int samples = 30 * 192000;
    Deconvolver::Result response;
    response.sampleRate = largestRate;
    response.lowFrequency = 20.0;
    response.highFrequency = 20000.0;
    response.exponential = true;
    response.impulseResponse.setSize (1, samples);
    juce::Random random (7);
    auto* s = response.impulseResponse.getWritePointer (0);
    constexpr int direct = 1920;

    for (int i = 0; i < samples; ++i)
        s[i] = i < direct ? 0.0f : (random.nextFloat() - 0.5f) * 0.3f * std::exp (-(float) (i - direct) / (0.08f * (float) largestRate));

    s[direct] = 1.0f;
    response.peakSample = { direct };
    response.peakDbfs = { 0.0 };
    response.tailDb = { -120.0 };

    juce::AudioBuffer<float> recording (1, 1);
    recording.clear();
    return MeasurementOutcome::make ("Hall", std::move (response), std::move (recording), largestRate);
}

/** The engine's own gated response of one channel, as the view's gate sets it. */
ImpulseResponseAnalysis::MagnitudeResponse engineGated (const ImpulseResponseView& view, const MeasurementOutcome& outcome, int channel, ImpulseResponseAnalysis::Smoothing smoothing)
{
    const auto& c = outcome.channels[(size_t) channel];
    const auto gated = view.gateFor (outcome, channel).apply (outcome.response.impulseResponse, channel);
    return ImpulseResponseAnalysis::magnitudeResponse (gated, 0, outcome.response.sampleRate, smoothing, c.frequencies.front(), c.frequencies.back(), 48);
}

class GatedResponse : public ::testing::Test
{
protected:
    GatedResponse() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~GatedResponse() override
    {
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    ImpulseResponseView& view() { return window->getView(); }

    /** Shows the window with the outcome on the Gated tab, its first curves made. */
    void showGatedTab (std::shared_ptr<const MeasurementOutcome> outcome)
    {
        window->setVisible (true);
        view().setOutcome (std::move (outcome));
        view().analysisTabs.setCurrentTabIndex (ImpulseResponseView::gatedTab);
        ASSERT_TRUE (gatedShown());
    }

    /** Runs the loop until the gated curves of the gate set now are shown
        (a tab's change is heard through the queue first).
    */
    bool gatedShown()
    {
        return MessagePump::flush() && MessagePump::until ([this]
                                                           { return ! view().isComputingGated(); });
    }

    DarkLookAndFeel lookAndFeel;
    std::unique_ptr<ImpulseResponseWindow> window = std::make_unique<ImpulseResponseWindow>();
};

std::vector<float> levelsOf (const ImpulseResponseAnalysis::MagnitudeResponse& response)
{
    return { response.levelsDb.begin(), response.levelsDb.end() };
}
} // namespace

//==============================================================================
TEST_F (GatedResponse, TheMessageLoopTurnsOverWhileTheLargestMeasurementsGateIsComputed)
{
    const auto hall = largest();
    showGatedTab (hall);
    const auto before = view().gatedPlot.getCurves();
    ASSERT_EQ (before.size(), 1u);

    // Queued before the change: the job's curves come through the queue after
    // it, so it runs before they show, unless the change itself computed them.
    struct Seen
    {
        bool ran = false, computing = false, oldCurve = false;
        juce::String title;
    };
    auto seen = std::make_shared<Seen>();
    juce::MessageManager::callAsync ([this, seen, old = before.front().y]
                                     {
                                         seen->ran = true;
                                         seen->computing = view().isComputingGated();
                                         seen->oldCurve = view().gatedPlot.getCurves().size() == 1 && view().gatedPlot.getCurves().front().y == old;
                                         seen->title = view().gatedPlot.getTitle(); });
    view().gateEndSlider.setValue (view().gateEndSlider.getValue() + 20.0, juce::sendNotificationSync);

    EXPECT_TRUE (view().isComputingGated());
    EXPECT_EQ (view().gatedPlot.getCurves().front().y, before.front().y) << "the old curve stays until the new one is made";
    ASSERT_TRUE (MessagePump::until ([seen]
                                     { return seen->ran; }));
    EXPECT_TRUE (seen->computing) << "the change computed on the message thread";
    EXPECT_TRUE (seen->oldCurve);
    EXPECT_TRUE (seen->title.endsWith ("Computing...")) << seen->title;

    ASSERT_TRUE (gatedShown());
    EXPECT_FALSE (view().gatedPlot.getTitle().contains ("Computing")) << view().gatedPlot.getTitle();
    EXPECT_NE (view().gatedPlot.getCurves().front().y, before.front().y);
}

TEST_F (GatedResponse, TheCurvesAreTheEnginesGateOfTheSameIr)
{
    const auto speaker = arrivals();
    showGatedTab (speaker);

    struct Row
    {
        int shape, smoothing;
        double startMs, endMs;
    };

    const Row rows[] = {
        { 0, MeasurementOutcome::none, 9.0, 16.0 },
        { 0, MeasurementOutcome::thirdOctave, 9.0, 12.0 },
        { 1, MeasurementOutcome::none, 8.0, 20.0 },
        { 2, MeasurementOutcome::twelfthOctave, 5.0, 30.0 },
    };
    const ImpulseResponseAnalysis::Smoothing smoothings[] = { ImpulseResponseAnalysis::Smoothing::none, ImpulseResponseAnalysis::Smoothing::twelfthOctave, ImpulseResponseAnalysis::Smoothing::thirdOctave };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.shape) + " " + juce::String (row.smoothing) + " " + juce::String (row.startMs) + " to " + juce::String (row.endMs));
        view().gateShapeCombo.setSelectedItemIndex (row.shape, juce::sendNotificationSync);
        view().smoothingCombo.setSelectedItemIndex (row.smoothing, juce::sendNotificationSync);
        view().gateStartSlider.setValue (row.startMs, juce::sendNotificationSync);
        view().gateEndSlider.setValue (row.endMs, juce::sendNotificationSync);
        ASSERT_TRUE (gatedShown());

        const auto& curves = view().gatedPlot.getCurves();
        ASSERT_EQ (curves.size(), 2u);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto expected = engineGated (view(), *speaker, channel, smoothings[row.smoothing]);
            EXPECT_EQ (curves[(size_t) channel].x, expected.frequencies);
            EXPECT_EQ (curves[(size_t) channel].y, levelsOf (expected));
        }
    }

    // Independently: a rectangular gate round both arrivals of the first
    // channel, unsmoothed, is |0.5 + 0.25 e^(-j 2 pi f 4 ms)|; the second
    // channel's reflection is gated out, its direct sound alone flat at -6.02 dB.
    view().gateShapeCombo.setSelectedItemIndex (0, juce::sendNotificationSync);
    view().smoothingCombo.setSelectedItemIndex (MeasurementOutcome::none, juce::sendNotificationSync);
    view().gateStartSlider.setValue (9.0, juce::sendNotificationSync);
    view().gateEndSlider.setValue (16.0, juce::sendNotificationSync);
    ASSERT_TRUE (gatedShown());
    const auto& both = view().gatedPlot.getCurves()[0];
    const auto& direct = view().gatedPlot.getCurves()[1];

    for (size_t i = 0; i < both.x.size(); i += 7)
    {
        const auto f = both.x[i];
        const auto model = 20.0 * std::log10 (std::abs (0.5 + 0.25 * std::exp (std::complex<double> (0.0, -2.0 * juce::MathConstants<double>::pi * f * 0.004))));
        EXPECT_NEAR (both.y[i], model, 0.02) << f << " Hz";
        EXPECT_NEAR (direct.y[i], 20.0 * std::log10 (0.5), 0.01) << f << " Hz";
    }
}

TEST_F (GatedResponse, OnlyTheNewestGatesCurvesEverShow)
{
    const auto speaker = arrivals();
    showGatedTab (speaker);

    juce::StringArray shownTitles;
    std::vector<std::vector<float>> shownLevels;
    view().onGatedShown = [&]
    {
        shownTitles.add (view().gatedPlot.getTitle());
        shownLevels.push_back (view().gatedPlot.getCurves().front().y);
    };

    // Each a change after which another comes before the loop runs again.
    struct Row
    {
        const char* what;
        std::function<void()> first, second;
        juce::String title;
    };

    const Row rows[] = {
        { "the start twice", [this]
          { view().gateStartSlider.setValue (2.0, juce::sendNotificationSync); },
          [this]
          { view().gateStartSlider.setValue (9.5, juce::sendNotificationSync); },
          "(9.50 to 15.00 ms)" },
        { "the end, then the shape", [this]
          { view().gateEndSlider.setValue (40.0, juce::sendNotificationSync); },
          [this]
          { view().gateShapeCombo.setSelectedItemIndex (0, juce::sendNotificationSync); },
          "(9.50 to 40.00 ms)" },
        { "the end, then the smoothing", [this]
          { view().gateEndSlider.setValue (12.0, juce::sendNotificationSync); },
          [this]
          { view().smoothingCombo.setSelectedItemIndex (MeasurementOutcome::none, juce::sendNotificationSync); },
          "(9.50 to 12.00 ms)" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        shownTitles.clear();
        shownLevels.clear();
        row.first();
        row.second();
        ASSERT_TRUE (gatedShown());
        ASSERT_TRUE (MessagePump::flush());

        ASSERT_EQ (shownTitles.size(), 1) << shownTitles.joinIntoString (" | ");
        EXPECT_TRUE (shownTitles[0].endsWith (row.title)) << shownTitles[0];
        const auto expected = engineGated (view(), *speaker, 0, view().smoothingCombo.getSelectedItemIndex() == MeasurementOutcome::none ? ImpulseResponseAnalysis::Smoothing::none : ImpulseResponseAnalysis::Smoothing::twelfthOctave);
        EXPECT_EQ (shownLevels[0], levelsOf (expected));
    }

    // A change, then the tab left: nothing shows, nothing stays computing.
    // The job posts its curves before it lets go of the measurement, so
    // they are queued once it is held as when no job ran.
    const auto held = speaker.use_count();
    shownTitles.clear();
    view().gateEndSlider.setValue (20.0, juce::sendNotificationSync);
    view().analysisTabs.setCurrentTabIndex (ImpulseResponseView::magnitudeTab);
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_FALSE (view().isComputingGated());
    ASSERT_TRUE (MessagePump::until ([&speaker, held]
                                     { return speaker.use_count() == held; }));
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_TRUE (shownTitles.isEmpty()) << shownTitles.joinIntoString (" | ");

    // The tab left once the job has queued its curves: the tab bar's own
    // message comes after them, and they still must not show.
    view().analysisTabs.setCurrentTabIndex (ImpulseResponseView::gatedTab);
    ASSERT_TRUE (gatedShown());
    ASSERT_TRUE (MessagePump::flush());
    shownTitles.clear();
    view().gateEndSlider.setValue (25.0, juce::sendNotificationSync);
    const auto giveUp = juce::Time::getMillisecondCounter() + 30000;

    while (speaker.use_count() != held && juce::Time::getMillisecondCounter() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    ASSERT_EQ (speaker.use_count(), held);
    view().analysisTabs.setCurrentTabIndex (ImpulseResponseView::magnitudeTab);
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_FALSE (view().isComputingGated());
    EXPECT_TRUE (shownTitles.isEmpty()) << shownTitles.joinIntoString (" | ");
}

TEST_F (GatedResponse, AWindowHiddenOrDestroyedMidJobLetsGoOfIt)
{
    const auto hall = largest();
    showGatedTab (hall);
    auto shows = 0;
    view().onGatedShown = [&shows]
    { ++shows; };

    // Closed (the window only hides): the job is cancelled, the old curve stays.
    const auto held = hall.use_count();
    const auto before = view().gatedPlot.getCurves().front().y;
    view().gateEndSlider.setValue (30.0, juce::sendNotificationSync);
    ASSERT_TRUE (view().isComputingGated());
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (view().isComputingGated());
    EXPECT_FALSE (view().gatedPlot.getTitle().contains ("Computing")) << view().gatedPlot.getTitle();

    // The job lets go of the measurement when it ends.
    ASSERT_TRUE (MessagePump::until ([&hall, held]
                                     { return hall.use_count() == held; }));
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_EQ (shows, 0);
    EXPECT_EQ (view().gatedPlot.getCurves().front().y, before);

    // Shown again, the gate set now is made. Told directly (the close above
    // went through the window): mapping the window again at once has ended
    // a run with an X error (BadWindow in XQueryTree) under the rig's window
    // manager.
    view().setOnScreen (true);
    EXPECT_TRUE (view().isComputingGated());
    ASSERT_TRUE (gatedShown());
    EXPECT_EQ (shows, 1);
    EXPECT_TRUE (view().gatedPlot.getTitle().endsWith ("to 30.00 ms)")) << view().gatedPlot.getTitle();

    // Destroyed mid-job: the job is joined with the window, its completion
    // queued or not, and nothing of it outlives the window.
    view().gateEndSlider.setValue (40.0, juce::sendNotificationSync);
    ASSERT_TRUE (view().isComputingGated());
    window.reset();
    EXPECT_EQ (hall.use_count(), 1);
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_EQ (shows, 1);
}

TEST_F (GatedResponse, DraggingAMarkerMovesTheGateToThePixelsTimeAndNotTheView)
{
    const auto speaker = arrivals();
    showGatedTab (speaker);
    auto& plot = view().envelopePlot;

    const auto mouseAt = [&plot] (juce::Point<float> position, std::optional<juce::Point<float>> downAt = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent { juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &plot, &plot, now, downAt.value_or (position), now, 1, downAt.has_value() };
    };
    const auto y = (float) plot.getPlotArea().getCentreY();
    const auto pixelOf = [&] (double ms)
    { return juce::Point<float> { plot.toPosition (ms, 0.0).x, y }; };

    // The cursor over each marker: a resize cursor on the gate's, within a few pixels.
    struct Hover
    {
        const char* where;
        float x;
        bool grips;
    };

    const Hover hovers[] = {
        { "on the gate's start", pixelOf (view().gateStartSlider.getValue()).x, true },
        { "3 px right of the gate's end", pixelOf (view().gateEndSlider.getValue()).x + 3.0f, true },
        { "8 px left of the gate's start", pixelOf (view().gateStartSlider.getValue()).x - 8.0f, false },
        { "on the direct sound", pixelOf (speaker->channels[0].directMs).x, false },
    };

    for (const auto& hover : hovers)
    {
        SCOPED_TRACE (hover.where);
        plot.mouseMove (mouseAt ({ hover.x, y }));
        EXPECT_EQ (plot.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor), hover.grips);
    }

    // Drags, from a marker's pixel or beside it, some on a zoomed plot.
    struct Drag
    {
        const char* what;
        juce::Slider* marker;
        float offset, by;
        bool zoomed;
    };

    const Drag drags[] = {
        { "the start 40 px right", &view().gateStartSlider, 0.0f, 40.0f, false },
        { "the end, held 2 px off, 60 px left", &view().gateEndSlider, 2.0f, -60.0f, false },
        { "the end 50 px right, zoomed in", &view().gateEndSlider, 0.0f, 50.0f, true },
        { "the start out of the plot, to its left edge", &view().gateStartSlider, 0.0f, -2000.0f, false },
        { "beside the end: a pan", nullptr, 30.0f, 50.0f, false },
    };

    for (const auto& drag : drags)
    {
        SCOPED_TRACE (drag.what);
        view().gateStartSlider.setValue (9.0, juce::sendNotificationSync);
        view().gateEndSlider.setValue (15.0, juce::sendNotificationSync);
        ASSERT_TRUE (gatedShown());
        plot.resetView();

        if (drag.zoomed)
            plot.zoomAbout (pixelOf (view().gateEndSlider.getValue()), 0.25, 0.5);

        const auto startMs = view().gateStartSlider.getValue(), endMs = view().gateEndSlider.getValue();
        const auto shownX = plot.getHorizontalAxis(), shownY = plot.getVerticalAxis();
        const auto from = pixelOf ((drag.marker != nullptr ? drag.marker->getValue() : endMs)) + juce::Point<float> (drag.offset, 0.0f);
        const auto to = from + juce::Point<float> (drag.by, 0.0f);
        const auto area = plot.getPlotArea().toFloat();
        const auto landedMs = plot.toValues ({ juce::jlimit (area.getX(), area.getRight(), to.x), y }).x;

        plot.mouseDown (mouseAt (from));
        plot.mouseDrag (mouseAt (from + juce::Point<float> (drag.by / 2.0f, 0.0f), from));
        plot.mouseDrag (mouseAt (to, from));
        plot.mouseUp (mouseAt (to, from));

        if (drag.marker == nullptr)
        {
            EXPECT_EQ (view().gateStartSlider.getValue(), startMs);
            EXPECT_EQ (view().gateEndSlider.getValue(), endMs);
            EXPECT_NE (plot.getHorizontalAxis().minimum, shownX.minimum) << "a drag beside the markers pans";
            continue;
        }

        // To the slider's step, and the other marker where it was.
        EXPECT_NEAR (drag.marker->getValue(), juce::jmax (0.0, landedMs), 0.005 + 1.0e-9);
        EXPECT_EQ ((drag.marker == &view().gateStartSlider ? view().gateEndSlider : view().gateStartSlider).getValue(),
                   drag.marker == &view().gateStartSlider ? endMs : startMs);
        EXPECT_EQ (plot.getHorizontalAxis().minimum, shownX.minimum) << "a marker's drag must not pan";
        EXPECT_EQ (plot.getHorizontalAxis().maximum, shownX.maximum);
        EXPECT_EQ (plot.getVerticalAxis().minimum, shownY.minimum);

        // The marker is drawn where it was let go, and the gated curves follow.
        const auto label = drag.marker == &view().gateStartSlider ? "gate start" : "gate end";
        const auto& markers = plot.getMarkers();
        const auto marker = std::find_if (markers.begin(), markers.end(), [label] (const ResponsePlot::Marker& m)
                                          { return m.label == label; });
        ASSERT_NE (marker, markers.end());
        EXPECT_EQ (marker->x, drag.marker->getValue());
        ASSERT_TRUE (gatedShown());
        EXPECT_TRUE (view().gatedPlot.getTitle().contains (LogText::decimal (drag.marker->getValue(), 2))) << view().gatedPlot.getTitle();
    }
}

TEST_F (GatedResponse, ACsvWrittenWhileTheCurvesAreMadeHoldsTheGateSetNow)
{
    const auto speaker = arrivals();
    showGatedTab (speaker);
    const auto held = speaker.use_count();
    auto shows = 0;
    view().onGatedShown = [&shows]
    { ++shows; };

    view().smoothingCombo.setSelectedItemIndex (MeasurementOutcome::none, juce::sendNotificationSync);
    view().gateEndSlider.setValue (30.0, juce::sendNotificationSync);
    ASSERT_TRUE (view().isComputingGated());
    const auto file = juce::File::createTempFile (".csv");
    const auto written = exportCsvAndWait (view(), file);
    ASSERT_TRUE (written.ok()) << written.failure().message;

    // Read back by Python's csv: the gated rows, under the gate set now.
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-c", "import csv, json, sys\n"
                                                                             "rows = [r for r in csv.reader (open (sys.argv[1], newline='')) if r[0].startswith ('Gated')]\n"
                                                                             "print (json.dumps ({'plots': sorted ({r[0] for r in rows}), 'first': [float (r[4]) for r in rows if r[1] == 'Speaker ch 1']}))\n",
                                                   file.getFullPathName() }));
    const auto parsed = juce::JSON::parse (python.readAllProcessOutput());
    python.waitForProcessToFinish (60000);
    file.deleteFile();
    ASSERT_TRUE (parsed.isObject()) << "python could not read the CSV";
    ASSERT_EQ (parsed["plots"].size(), 1);
    EXPECT_EQ (parsed["plots"][0].toString(), "Gated magnitude response (9.00 to 30.00 ms)");

    const auto expected = engineGated (view(), *speaker, 0, ImpulseResponseAnalysis::Smoothing::none);
    ASSERT_EQ (parsed["first"].size(), (int) expected.levelsDb.size());

    for (int i = 0; i < parsed["first"].size(); i += 11)
        EXPECT_NEAR ((double) parsed["first"][i], expected.levelsDb[(size_t) i], 1.0e-5) << expected.frequencies[(size_t) i] << " Hz";

    // The plot's own job, left to run, shows the same gate once, and both
    // jobs let go of the measurement.
    ASSERT_TRUE (gatedShown());
    ASSERT_TRUE (MessagePump::until ([&speaker, held]
                                     { return speaker.use_count() == held; }));
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_EQ (shows, 1);
    EXPECT_EQ (view().gatedPlot.getTitle(), "Gated magnitude response (9.00 to 30.00 ms)");
}

TEST_F (GatedResponse, TheCsvIsMadeOnAJobWhileTheLoopTurnsOverAndHoldsWhatThePlotsShow)
{
    // The largest measurement with the Gated tab not up: the file's gated
    // curves are made for it, seconds of transforms.
    const auto hall = largest();
    window->setVisible (true);
    view().setOutcome (hall);
    ASSERT_TRUE (MessagePump::flush());

    // Queued before the export begins: the loop runs it before the export's
    // outcome comes back, unless the export blocks the loop until it ends.
    auto turnedOver = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([turnedOver]
                                     { *turnedOver = true; });
    std::optional<Outcome<juce::File>> written;
    auto turnedOverFirst = false;
    const auto file = juce::File::createTempFile (".csv");
    view().exportCsv (file, [&] (const Outcome<juce::File>& outcome)
                      {
                          turnedOverFirst = *turnedOver;
                          written = outcome; });

    ASSERT_FALSE (written.has_value()) << "the export ended before its call returned";
    EXPECT_TRUE (view().isExportingCsv());
    EXPECT_FALSE (view().exportCsvButton.isEnabled());
    ASSERT_TRUE (MessagePump::until ([&written]
                                     { return written.has_value(); }));
    ASSERT_TRUE (written->ok()) << written->failure().message;
    EXPECT_TRUE (turnedOverFirst);
    EXPECT_FALSE (view().isExportingCsv());
    EXPECT_TRUE (view().exportCsvButton.isEnabled());
    EXPECT_EQ (view().statusLabel.getText(), "CSV exported: " + file.getFullPathName());

    // Row for row what the plots show once the Gated tab shows the same gate,
    // then the parameters.
    view().analysisTabs.setCurrentTabIndex (ImpulseResponseView::gatedTab);
    ASSERT_TRUE (gatedShown());
    std::vector<MeasurementCsv::Plot> plots;

    for (const auto* plot : { &view().envelopePlot, &view().magnitudePlot, &view().phasePlot, &view().groupDelayPlot, &view().gatedPlot })
        plots.push_back (MeasurementCsv::Plot::of (*plot));

    ASSERT_FALSE (plots.back().curves.empty());
    const auto text = file.loadFileAsString();
    const auto shown = MeasurementCsv::format (plots, {});
    EXPECT_TRUE (text.startsWith (shown));
    EXPECT_TRUE (text.substring (shown.length()).startsWith ("Parameters,Hall,,sample rate,192000")) << text.substring (shown.length(), shown.length() + 80);

    // A file that cannot be written is said in the warning colour.
    const auto blocked = file.getChildFile ("under a file.csv");
    const auto failed = exportCsvAndWait (view(), blocked);
    ASSERT_FALSE (failed.ok());
    EXPECT_EQ (view().statusLabel.getText(), "CSV ERROR: " + failed.failure().message);
    EXPECT_TRUE (failed.failure().message.contains (blocked.getFullPathName()));
    EXPECT_EQ (view().statusLabel.findColour (juce::Label::textColourId), juce::Colour (DarkLookAndFeel::Palette::warning));
    file.deleteFile();
}

TEST_F (GatedResponse, ClosingTheWindowMidExportJoinsTheJobAndLeavesNoHalfMadeFile)
{
    const auto hall = largest();
    window->setVisible (true);
    view().setOutcome (hall);
    ASSERT_TRUE (MessagePump::flush());

    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = folder.getFile().getChildFile ("closed.csv");
    auto heard = false;
    view().exportCsv (file, [&heard] (const Outcome<juce::File>&)
                      { heard = true; });
    ASSERT_TRUE (view().isExportingCsv());

    // Destroyed mid-job: the job is cancelled and joined with the window,
    // nothing of it outlives the window, and its outcome reaches no one.
    window.reset();
    EXPECT_EQ (hall.use_count(), 1);
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_FALSE (heard);

    // Cancelled before it wrote, or written whole had it ended first.
    if (file.existsAsFile())
    {
        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\nParameters,Hall,") && text.endsWith ("\r\n"));
    }

    folder.getFile().deleteRecursively();
}
