// How long the message thread is blocked while the Impulse Response window,
// holding 8 overlaid measurements of the largest sweep (30 s of IR at
// 192000 Hz: 5 760 000 samples each), is zoomed: a 1 ms juce::Timer runs on
// the message thread of a real window, and the longest gap between its
// callbacks is what the user would feel as a frozen window. Each plot is
// zoomed in and out about moving points, 60 times a second, for two seconds,
// and the window repainted each time. Then, on the Gated tab, the gate's end
// is moved 60 times a second for as long, as a drag of its marker does, and
// the gap is timed again, and how long the last gate's curve takes to show.
// Last, Export CSV... on the Magnitude tab, whose gated curves are made for
// the file: the gap while it runs, and how long until it is written.
// Needs a display.
//
// usage: tarnwell_workbench_bench [SECONDS_PER_CASE]   (default 2)
// Exit code 2 when the worst gap while zooming, moving the gate or exporting
// the CSV is 20 ms or more.

#include "tests/ui/MessagePump.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/ImpulseResponseWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 192000.0;
constexpr int irSamples = 30 * 192000;
constexpr int measurements = 8;

class GapTimer : public juce::Timer
{
public:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (lastCallback > 0.0)
            longestGapMs = std::max (longestGapMs, now - lastCallback);

        lastCallback = now;
    }

    void reset()
    {
        lastCallback = 0.0;
        longestGapMs = 0.0;
    }

    double lastCallback = 0.0;
    double longestGapMs = 0.0;
};

/** A room: a direct sound, then decaying noise over the whole 30 s. */
std::shared_ptr<const MeasurementOutcome> room (int index)
{
    Deconvolver::Result response;
    response.sampleRate = rate;
    response.lowFrequency = 20.0;
    response.highFrequency = 20000.0;
    response.exponential = true;
    response.impulseResponse.setSize (1, irSamples);
    juce::Random random (index + 1);
    auto* s = response.impulseResponse.getWritePointer (0);
    const auto direct = 960 + 480 * index;

    for (int i = 0; i < irSamples; ++i)
        s[i] = i < direct ? 0.0f : (random.nextFloat() - 0.5f) * 0.3f * std::exp (-(float) (i - direct) / (0.08f * (float) rate));

    s[direct] = 1.0f;
    response.peakSample = { direct };
    response.peakDbfs = { 0.0 };
    response.tailDb = { -120.0 };

    // The recording does not take part in drawing; one sample keeps the run small.
    juce::AudioBuffer<float> recording (1, 1);
    recording.clear();
    return MeasurementOutcome::make ("Seat " + juce::String (index + 1), std::move (response), std::move (recording), rate);
}

/** Zooms a plot in and out about points that move, 60 times a second, for a while. */
double zoomFor (ResponsePlot& plot, GapTimer& timer, int milliseconds)
{
    timer.reset();
    const auto area = plot.getPlotArea().toFloat();
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    for (int step = 0; juce::Time::getMillisecondCounterHiRes() < end; ++step)
    {
        const auto phase = (float) step * 0.37f;
        const juce::Point<float> at { area.getX() + area.getWidth() * (0.5f + 0.4f * std::sin (phase)),
                                      area.getY() + area.getHeight() * (0.5f + 0.4f * std::cos (phase)) };
        const auto factor = (step / 10) % 2 == 0 ? 0.8 : 1.25;
        plot.zoomAbout (at, factor, factor);
        plot.setCursor (plot.toValues (at).x);
        MessagePump::runFor (16);
    }

    plot.resetView();
    MessagePump::runFor (50);
    return timer.longestGapMs;
}

/** What drawing a plot costs by itself, whatever the load on the display:
    its paint into an image after each of 30 steps of zooming in and out,
    the cursor following; the median and the longest, in ms.
*/
std::pair<double, double> paintCost (ResponsePlot& plot)
{
    std::vector<double> times;
    const auto area = plot.getPlotArea().toFloat();
    juce::Image image (juce::Image::ARGB, plot.getWidth(), plot.getHeight(), true);

    for (int step = 0; step < 30; ++step)
    {
        const juce::Point<float> at { area.getX() + area.getWidth() * (0.3f + 0.02f * (float) step), area.getCentreY() };
        const auto factor = step < 15 ? 0.8 : 1.25;
        plot.zoomAbout (at, factor, factor);
        plot.setCursor (plot.toValues (at).x);
        image.clear (image.getBounds());
        const auto from = juce::Time::getMillisecondCounterHiRes();

        {
            juce::Graphics g (image);
            plot.paintEntireComponent (g, true);
        }

        times.push_back (juce::Time::getMillisecondCounterHiRes() - from);
    }

    plot.resetView();
    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], times.back() };
}

/** A paint after the cursor alone moved (the view kept), the median of 30, in ms. */
double cursorPaintCost (ResponsePlot& plot)
{
    std::vector<double> times;
    const auto area = plot.getPlotArea().toFloat();
    juce::Image image (juce::Image::ARGB, plot.getWidth(), plot.getHeight(), true);

    for (int step = 0; step < 30; ++step)
    {
        plot.setCursor (plot.toValues ({ area.getX() + area.getWidth() * (0.2f + 0.02f * (float) step), area.getCentreY() }).x);
        image.clear (image.getBounds());
        const auto from = juce::Time::getMillisecondCounterHiRes();

        {
            juce::Graphics g (image);
            plot.paintEntireComponent (g, true);
        }

        times.push_back (juce::Time::getMillisecondCounterHiRes() - from);
    }

    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

/** Moves the gate's end back and forth 60 times a second for a while, then
    waits for the last setting's curve; the longest gap, and how long after
    the last move the curve showed.
*/
std::pair<double, double> moveGateFor (ImpulseResponseView& view, GapTimer& timer, int milliseconds)
{
    timer.reset();
    const auto start = view.gateStartSlider.getValue();
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    for (int step = 0; juce::Time::getMillisecondCounterHiRes() < end; ++step)
    {
        view.gateEndSlider.setValue (start + 3.0 + 2.0 * std::sin ((double) step * 0.2), juce::sendNotificationSync);
        MessagePump::runFor (16);
    }

    const auto lastMove = juce::Time::getMillisecondCounterHiRes();
    MessagePump::until ([&]
                        { return ! view.gatedPlot.getTitle().contains ("Computing"); });
    const auto shown = juce::Time::getMillisecondCounterHiRes() - lastMove;
    MessagePump::runFor (50);
    return { timer.longestGapMs, shown };
}

/** The gap a one-off change (a tab or view switch) leaves. */
double gapOf (GapTimer& timer, const std::function<void()>& change)
{
    timer.reset();
    MessagePump::runFor (20);
    change();
    MessagePump::runFor (300);
    return timer.longestGapMs;
}
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 2;

    juce::ScopedJuceInitialiser_GUI juceGui;
    DarkLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    int exitCode = 0;

    {
        // Analysed on threads as measurements are, before the window sees them.
        std::vector<std::shared_ptr<const MeasurementOutcome>> outcomes (measurements);
        std::vector<std::thread> makers;
        makers.reserve ((size_t) measurements);
        const auto madeFrom = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; i < measurements; ++i)
            makers.emplace_back ([&outcomes, i]
                                 { outcomes[(size_t) i] = room (i); });

        for (auto& maker : makers)
            maker.join();

        std::printf ("8 outcomes analysed in %.0f ms\n", juce::Time::getMillisecondCounterHiRes() - madeFrom);

        ImpulseResponseWindow window;
        window.setVisible (true);
        auto& view = window.getView();
        GapTimer timer;
        timer.startTimer (1);
        MessagePump::runFor (300);

        const auto adding = gapOf (timer, [&]
                                   {
                                       for (const auto& outcome : outcomes)
                                           view.setOutcome (outcome); });
        std::printf ("adding the 8 measurements: longest gap %.1f ms\n", adding);

        struct Case
        {
            const char* name;
            std::function<void()> select;
            ResponsePlot* plot;
        };

        const Case cases[] = {
            { "envelope (ETC)", [&] {}, &view.envelopePlot },
            { "magnitude", [&]
              { view.analysisTabs.setCurrentTabIndex (ImpulseResponseView::magnitudeTab); },
              &view.magnitudePlot },
            { "phase", [&]
              { view.analysisTabs.setCurrentTabIndex (ImpulseResponseView::phaseTab); },
              &view.phasePlot },
            { "group delay", [&]
              { view.analysisTabs.setCurrentTabIndex (ImpulseResponseView::groupDelayTab); },
              &view.groupDelayPlot },
            { "gated magnitude", [&]
              { view.analysisTabs.setCurrentTabIndex (ImpulseResponseView::gatedTab); },
              &view.gatedPlot },
            { "linear IR (8 x 96000 points)", [&]
              { view.timeViewCombo.setSelectedItemIndex (ImpulseResponseView::linearView, juce::sendNotificationSync); },
              &view.envelopePlot },
        };

        auto worstZoom = 0.0;

        for (const auto& c : cases)
        {
            const auto switching = gapOf (timer, c.select);
            const auto zooming = zoomFor (*c.plot, timer, 1000 * seconds);
            worstZoom = std::max (worstZoom, zooming);
            const auto [medianPaint, longestPaint] = paintCost (*c.plot);
            const auto cursorPaint = cursorPaintCost (*c.plot);
            std::printf ("%-30s switching to it: %7.1f ms   zooming: longest gap %5.1f ms   painting it: %5.1f ms, at most %5.1f ms, the cursor moved %4.1f ms\n",
                         c.name,
                         switching,
                         zooming,
                         medianPaint,
                         longestPaint,
                         cursorPaint);
        }

        // Still on the Gated tab, the markers on the linear IR and then on the envelope.
        auto worstMoving = 0.0;

        for (const auto timeView : { ImpulseResponseView::linearView, ImpulseResponseView::envelopeView })
        {
            view.timeViewCombo.setSelectedItemIndex (timeView, juce::sendNotificationSync);
            MessagePump::runFor (300);
            const auto [moving, shownAfter] = moveGateFor (view, timer, 1000 * seconds);
            worstMoving = std::max (worstMoving, moving);
            std::printf ("%-30s longest gap %5.1f ms, the last gate's curve %.0f ms after the last move\n",
                         timeView == ImpulseResponseView::linearView ? "moving the gate (linear IR)" : "moving the gate (envelope)",
                         moving,
                         shownAfter);
        }

        // Export CSV... with the Gated tab not up: the file's gated curves are
        // made for it, as well as the file.
        view.analysisTabs.setCurrentTabIndex (ImpulseResponseView::magnitudeTab);
        MessagePump::runFor (300);
        const juce::TemporaryFile csv (".csv");
        auto exported = false;
        timer.reset();
        MessagePump::runFor (20);
        const auto pressed = juce::Time::getMillisecondCounterHiRes();
        view.exportCsv (csv.getFile(), [&exported] (const Outcome<juce::File>&)
                        { exported = true; });
        MessagePump::until ([&exported]
                            { return exported; });
        const auto written = juce::Time::getMillisecondCounterHiRes() - pressed;
        const auto exporting = timer.longestGapMs;
        std::printf ("%-30s longest gap %5.1f ms, the file written %.0f ms after the press\n", "Export CSV... (Magnitude tab)", exporting, written);

        timer.stopTimer();
        std::printf ("worst gap while zooming: %.1f ms (target under 20 ms)\n", worstZoom);

        if (worstZoom >= 20.0 || worstMoving >= 20.0 || exporting >= 20.0)
            exitCode = 2;
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return exitCode;
}
