// How long the message thread is blocked while the largest sweep is generated
// and adopted: a 1 ms juce::Timer runs on the message thread of a real window,
// and the longest gap between its callbacks, from the press of Generate until
// the completion has been handled, is what the user would feel as a frozen
// window. Needs a display.
//
// usage: tarnwell_message_thread_bench [ROUNDS]   (default 5)
// Exit code 2 when the worst gap is 20 ms or more.

#include "tests/ui/MainComponentTestAccess.h"
#include "tests/ui/MessagePump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
/** Records the longest gap between two of its callbacks. */
class GapTimer : public juce::Timer
{
public:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (lastCallback > 0.0)
            longestGapMs = std::max (longestGapMs, now - lastCallback);

        lastCallback = now;
        ++callbacks;
    }

    void reset()
    {
        lastCallback = 0.0;
        longestGapMs = 0.0;
        callbacks = 0;
    }

    double lastCallback = 0.0;
    double longestGapMs = 0.0;
    int callbacks = 0;
};

int countStartingWith (MainComponentTestAccess& ui, const juce::String& start)
{
    juce::StringArray lines;
    lines.addLines (ui.logView().getText());
    int count = 0;

    for (const auto& line : lines)
        if (line.fromFirstOccurrenceOf ("] ", false, false).startsWith (start))
            ++count;

    return count;
}
} // namespace

int main (int argc, char** argv)
{
    const auto rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;

    juce::ScopedJuceInitialiser_GUI juceGui;
    int exitCode = 0;

    {
        MainComponent component;
        component.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        component.setVisible (true);
        MainComponentTestAccess ui (component);

        // The largest sweep the panel allows: its longest sweep and silences at its highest rate.
        for (auto* slider : { &ui.sweepTimeSlider(), &ui.preSilenceSlider(), &ui.postSilenceSlider() })
            slider->setValue (slider->getMaximum(), juce::sendNotificationSync);

        ui.sampleRateCombo().setSelectedItemIndex (ui.sampleRateCombo().getNumItems() - 1, juce::sendNotificationSync);

        if (! ui.generateButton().isEnabled())
        {
            std::fprintf (stderr, "the largest settings do not validate: %s\n", ui.validationLabel().getText().toRawUTF8());
            return 1;
        }

        GapTimer timer;
        timer.startTimer (1);
        MessagePump::runFor (500);

        // The rounds' longest gaps; the first round has no earlier sweep to free.
        std::vector<double> gaps;

        for (int round = 0; round < rounds; ++round)
        {
            timer.reset();
            const auto started = juce::Time::getMillisecondCounterHiRes();
            ui.generateButton().triggerClick();

            const auto adopted = MessagePump::until ([&]
                                                     { return countStartingWith (ui, "Zero-cross trim: ") > round; },
                                                     600000);
            const auto jobMs = juce::Time::getMillisecondCounterHiRes() - started;

            // The completion's aftermath (repaints of the log and the buttons) counts too.
            MessagePump::runFor (200);

            if (! adopted || ui.currentResult() == nullptr || ui.currentResult()->sweep.getNumSamples() != 19200000)
            {
                std::fprintf (stderr, "round %d: no 19200000-sample sweep was adopted\n", round + 1);
                exitCode = 1;
                break;
            }

            gaps.push_back (timer.longestGapMs);
            std::printf ("round %d: generation and adoption %.0f ms, longest message-thread gap %.2f ms (%d timer callbacks)\n",
                         round + 1,
                         jobMs,
                         timer.longestGapMs,
                         timer.callbacks);
        }

        // A signal setting changed after a generation: the discard frees the
        // same buffers on the message thread.
        double discardGapMs = -1.0;

        if (exitCode == 0)
        {
            timer.reset();
            juce::MessageManager::callAsync ([&ui]
                                             { ui.levelSlider().setValue (-6.0, juce::sendNotificationSync); });
            MessagePump::runFor (300);
            discardGapMs = timer.longestGapMs;

            if (ui.currentResult() != nullptr)
                exitCode = 1;
        }

        timer.stopTimer();

        if (! gaps.empty())
        {
            const auto first = gaps.front();
            std::vector<double> replacing (gaps.begin() + 1, gaps.end());
            std::sort (replacing.begin(), replacing.end());

            std::printf ("first adoption (no earlier sweep to free): longest gap %.2f ms\n", first);

            if (! replacing.empty())
                std::printf ("adoptions replacing an earlier sweep: longest gap %.2f ms, median %.2f ms over %d rounds\n",
                             replacing.back(),
                             replacing[replacing.size() / 2],
                             (int) replacing.size());

            if (discardGapMs >= 0.0)
                std::printf ("discard by a settings change: longest gap %.2f ms\n", discardGapMs);

            const auto worst = std::max ({ first, replacing.empty() ? 0.0 : replacing.back(), discardGapMs });
            std::printf ("worst: %.2f ms; target < 20 ms\n", worst);

            if (worst >= 20.0)
                exitCode = 2;
        }
    }

    return exitCode;
}
