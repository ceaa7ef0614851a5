// How long the message thread is blocked by the Impulse Response window's
// TimeFrequencyMap tab on the largest IR (30 s at 192000 Hz): a 1 ms juce::Timer
// runs on the message thread of a real window, and the longest gap between
// its callbacks is what the user would feel as a frozen window. Measured
// while the tab is chosen and its transform runs on the background job, then
// while the window is resized (each size draws the image anew) and the
// pointer's readout moves over it. Needs a display.
//
// usage: tarnwell_spectrogram_window_bench
// Exit code 2 when the gap while the transform runs, or the image's drawing,
// takes 20 ms or more. The resizes are shown beside the Magnitude tab's: the
// rest of the window's layout and painting is in both.

#include "tests/ui/MessagePump.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/ImpulseResponseWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr double rate = 192000.0;
constexpr int irSamples = 30 * 192000;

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

/** A direct sound, then noise decaying over the whole 30 s (T60 about 1.3 s,
    so the view's span is seconds long and its frames are at their most).
*/
std::shared_ptr<const MeasurementOutcome> room()
{
    Deconvolver::Result response;
    response.sampleRate = rate;
    response.lowFrequency = 20.0;
    response.highFrequency = 20000.0;
    response.exponential = true;
    response.impulseResponse.setSize (1, irSamples);
    juce::Random random (1);
    auto* s = response.impulseResponse.getWritePointer (0);
    constexpr int direct = 960;

    for (int i = 0; i < irSamples; ++i)
        s[i] = i < direct ? 0.0f : (random.nextFloat() - 0.5f) * 0.3f * std::exp (-(float) (i - direct) / (0.2f * (float) rate));

    s[direct] = 1.0f;
    response.peakSample = { direct };
    response.peakDbfs = { 0.0 };
    response.tailDb = { -120.0 };

    juce::AudioBuffer<float> recording (1, 1);
    recording.clear();
    return MeasurementOutcome::make ("Hall", std::move (response), std::move (recording), rate);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceGui;
    DarkLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    int exitCode = 0;

    {
        const auto outcome = room();
        ImpulseResponseWindow window;
        window.setVisible (true);
        auto& view = window.getView();
        auto& spectrogram = view.spectrogramView;
        view.setOutcome (outcome);
        GapTimer timer;
        timer.startTimer (1);
        MessagePump::runFor (300);

        timer.reset();
        const auto chosen = juce::Time::getMillisecondCounterHiRes();
        view.analysisTabs.setCurrentTabIndex (ImpulseResponseView::spectrogramTab);

        if (! MessagePump::until ([&spectrogram]
                                  { return ! spectrogram.isComputing(); }))
        {
            std::printf ("the spectrogram never came\n");
            return 1;
        }

        const auto computedMs = juce::Time::getMillisecondCounterHiRes() - chosen;
        MessagePump::runFor (100);
        const auto choosing = timer.longestGapMs;
        const auto& s = *spectrogram.getSpectrogram();
        std::printf ("spectrogram of %d frames x %d bins (window %d, hop %d), %.0f ms of IR: shown %.0f ms after the tab was chosen\n",
                     s.numFrames,
                     s.numBins,
                     s.framing.windowLength,
                     s.framing.hop,
                     spectrogram.getTimeAxis().maximum - spectrogram.getTimeAxis().minimum,
                     computedMs);
        std::printf ("choosing the tab, transform running: longest gap %.1f ms\n", choosing);

        // Sizes a hand drags through, each drawing the image anew, with the
        // readout following the pointer; and the same on the Magnitude tab,
        // for what the rest of the window takes.
        const auto resize = [&] (const char* name)
        {
            timer.reset();
            const auto buildsBefore = spectrogram.getImageBuilds();
            auto slowest = 0.0;

            for (int step = 0; step < 40; ++step)
            {
                const auto grow = step % 20 < 10 ? step % 10 : 10 - step % 10;
                const auto started = juce::Time::getMillisecondCounterHiRes();
                window.setSize (1060 + 60 * grow, 700 + 30 * grow);
                slowest = std::max (slowest, juce::Time::getMillisecondCounterHiRes() - started);
                const auto area = spectrogram.getPlotArea().toFloat();
                spectrogram.setCursor (area.getCentre() + juce::Point<float> (area.getWidth() * 0.3f * std::sin ((float) step), 0.0f));
                MessagePump::runFor (16);
            }

            std::printf ("%s: resizing 40 times (%d images drawn, window up to %d x %d): slowest resize %.1f ms, longest gap %.1f ms\n", name, spectrogram.getImageBuilds() - buildsBefore, window.getWidth(), window.getHeight(), slowest, timer.longestGapMs);
            return timer.longestGapMs;
        };

        // The image alone: the view resized by a pixel, each time drawn anew.
        auto slowest = 0.0;
        {
            auto total = 0.0;
            const auto bounds = spectrogram.getBounds();

            for (int step = 0; step < 20; ++step)
            {
                const auto started = juce::Time::getMillisecondCounterHiRes();
                spectrogram.setBounds (bounds.withWidth (bounds.getWidth() - (step % 2)));
                const auto took = juce::Time::getMillisecondCounterHiRes() - started;
                slowest = std::max (slowest, took);
                total += took;
            }

            std::printf ("drawing the %d x %d image from the spectrogram: %.2f ms on average, %.2f ms at most\n", spectrogram.getPlotArea().getWidth(), spectrogram.getPlotArea().getHeight(), total / 20.0, slowest);
        }

        const auto resizing = resize ("Spectrogram tab");
        view.analysisTabs.setCurrentTabIndex (ImpulseResponseView::magnitudeTab);
        MessagePump::runFor (100);
        resize ("Magnitude tab");

        timer.stopTimer();
        const auto worst = std::max (choosing, slowest);
        std::printf ("worst of the transform's gap and the image's drawing: %.1f ms (target under 20 ms); resizing the window: %.1f ms\n", worst, resizing);

        if (worst >= 20.0)
            exitCode = 2;
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return exitCode;
}
