// Generate: the background job, its completion, and what makes a result stale.

#include "MainComponentFixture.h"

namespace
{
// Drives the Generate button through the window and checks what the user then sees: log lines,
// button states and the held result. Most tests park the background job with a launch mode set
// before the click, act while it is pending, then start it by hand and pump messages until its
// completion has written to the log. Signal settings changed in that gap make the job's result
// stale, while an edited output name does not. The remaining tests cover overlapping jobs, a
// thread that cannot start, and a component destroyed before its job completes.
const juce::String discardedMessage = LogText::generationDiscarded();
} // namespace

//==============================================================================
using GenerationWorkflow = MainComponentFixture;

TEST_F (GenerationWorkflow, DefaultSettingsLogTheirStatisticsAndEnablePlayAndExport)
{
    // Must be set before the click: the job is then parked instead of run, so the disabled button
    // below is observed without racing a fast job.
    component->launchMode = TestableMainComponent::Launch::hold;
    click (ui().generateButton());

    // While the job runs, Generate waits for it.
    EXPECT_EQ (logMessages().strings.getLast(), LogText::generating());
    EXPECT_FALSE (ui().generateButton().isEnabled());
    ASSERT_EQ (component->numHeldJobs(), 1);

    TestableMainComponent::startJob (component->takeHeldJob (0));
    // The trim line is the last one a successful completion writes, so once it appears the rest of
    // the log is in place.
    ASSERT_TRUE (waitForLog (LogText::zeroCrossTrim (0))) << ui().logView().getText();

    // The whole log is compared, so an extra, missing or reordered line fails too. 10 s of sweep
    // plus 3 s of post-silence at 48000 Hz is 13 * 48000 = 624000 samples; the inverse covers the
    // sweep alone, 10 * 48000 = 480000.
    const juce::StringArray expected { LogText::ready(),
                                       LogText::generating(),
                                       LogText::sweepGenerated (624000, 48000.0, 480000),
                                       LogText::zeroCrossTrim (0) };
    EXPECT_EQ (logMessages(), expected);

    ASSERT_NE (ui().currentResult(), nullptr);
    EXPECT_EQ (ui().currentResult()->sweep.getNumSamples(), 624000);
    EXPECT_EQ (ui().currentResult()->inverse.getNumSamples(), 480000);
    EXPECT_TRUE (ui().generateButton().isEnabled());
    EXPECT_TRUE (ui().playButton().isEnabled());
    EXPECT_TRUE (ui().exportButton().isEnabled());
    EXPECT_FALSE (ui().stopButton().isEnabled());
}

TEST_F (GenerationWorkflow, TheTrimLineCountsTheSamplesRemovedAtTheEnd)
{
    // A 1 s sweep's last two samples share a sign; the crossing before them cuts one sample.
    setSlider (ui().sweepTimeSlider(), 1.0);
    generate();

    const auto messages = logMessages();
    // Guards the two indices below, which count back from the end of the log.
    ASSERT_GE (messages.size(), 2);
    // (1 s + 3 s post-silence) * 48000 = 192000: the trim does not shorten the sweep buffer. The
    // inverse loses the one trimmed sample, 48000 - 1 = 47999.
    EXPECT_EQ (messages[messages.size() - 2], LogText::sweepGenerated (192000, 48000.0, 47999));
    EXPECT_EQ (messages[messages.size() - 1], LogText::zeroCrossTrim (1));
}

TEST_F (GenerationWorkflow, ASignalChangeDuringTheJobDiscardsItsResult)
{
    struct Case
    {
        const char* what;
        // Receives the access object as an argument because the component is rebuilt for each
        // case.
        std::function<void (MainComponentTestAccess&)> change;
        // False where the change leaves the settings invalid: Generate then stays disabled even
        // after the job is over.
        bool generateAfterwards;
    };

    const Case cases[] = {
        { "a slider", [] (MainComponentTestAccess& ui)
          { setSlider (ui.levelSlider(), -6.0); },
          true },
        { "a slider and back", [] (MainComponentTestAccess& ui)
          {
              setSlider (ui.levelSlider(), -6.0);
              // Ends on a different value from the line above, yet the job is still stale: a
              // change counts even when a later one undoes it.
              setSlider (ui.levelSlider(), -3.0);
          },
          true },
        { "a combo box", [] (MainComponentTestAccess& ui)
          { selectIndex (ui.typeCombo(), 1); },
          true },
        { "an invalid end frequency", [] (MainComponentTestAccess& ui)
          { setSlider (ui.endFrequencySlider(), 30000.0); },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh component gives each case an empty log, which the count of 1 below relies on,
        // and drops the hold mode left by the previous case, under which generate() would never
        // finish.
        destroy();
        create();

        // A sweep is loaded; the next job is pending when the change comes.
        generate();
        component->launchMode = TestableMainComponent::Launch::hold;
        click (ui().generateButton());
        ASSERT_EQ (component->numHeldJobs(), 1);

        c.change (ui());

        // The loaded sweep goes at once.
        EXPECT_EQ (ui().currentResult(), nullptr);
        EXPECT_FALSE (ui().playButton().isEnabled());
        EXPECT_FALSE (ui().exportButton().isEnabled());
        EXPECT_FALSE (ui().stopButton().isEnabled());

        // The stale job still runs to its end; its result is dropped only when the completion
        // arrives.
        TestableMainComponent::startJob (component->takeHeldJob (0));
        ASSERT_TRUE (waitForLog (discardedMessage));

        EXPECT_EQ (logMessages().strings.getLast(), discardedMessage);
        // The one line comes from the first generate(); a second would mean the stale job had
        // announced its sweep.
        EXPECT_EQ (countStartingWith (textBeforeFields (LogTextData::sweepGenerated)), 1);
        EXPECT_EQ (ui().currentResult(), nullptr);
        EXPECT_FALSE (ui().playButton().isEnabled());
        EXPECT_FALSE (ui().exportButton().isEnabled());
        EXPECT_FALSE (ui().stopButton().isEnabled());
        EXPECT_EQ (ui().generateButton().isEnabled(), c.generateAfterwards);
    }
}

TEST_F (GenerationWorkflow, AnOutputNameChangeDuringTheJobKeepsItsResult)
{
    component->launchMode = TestableMainComponent::Launch::hold;
    click (ui().generateButton());
    ASSERT_EQ (component->numHeldJobs(), 1);

    auto& editor = ui().outputNameEditor();
    editor.moveCaretToEnd();
    editor.insertTextAtCaret ("_hall");
    // The editor reports its change through the message queue, so it has to be delivered before
    // the job starts. The next assertion proves that the name really changed while the job was
    // pending.
    ASSERT_TRUE (MessagePump::flush());
    ASSERT_EQ (ui().parameters().outputName, "Tarnwell_hall");

    TestableMainComponent::startJob (component->takeHeldJob (0));
    ASSERT_TRUE (waitForLog (LogText::zeroCrossTrim (0)));

    EXPECT_EQ (countInLog (LogText::sweepGenerated (624000, 48000.0, 480000)), 1);
    EXPECT_EQ (countInLog (discardedMessage), 0);
    EXPECT_NE (ui().currentResult(), nullptr);
    EXPECT_TRUE (ui().playButton().isEnabled());
    EXPECT_TRUE (ui().exportButton().isEnabled());
    // The version stays at its starting value because the name does not affect the signal.
    EXPECT_EQ (ui().settingsVersion(), 0);
}

TEST_F (GenerationWorkflow, TypingTheOutputNameKeepsALoadedSweep)
{
    generate();
    const auto* loaded = ui().currentResult();

    auto& editor = ui().outputNameEditor();
    editor.moveCaretToEnd();
    editor.insertTextAtCaret ("_2");
    ASSERT_TRUE (MessagePump::flush());

    // Compares addresses, not samples: the loaded result must stay in place, not be replaced by an
    // equal one.
    EXPECT_EQ (ui().currentResult(), loaded);
    EXPECT_TRUE (ui().playButton().isEnabled());
    EXPECT_TRUE (ui().exportButton().isEnabled());
    EXPECT_EQ (ui().settingsVersion(), 0);
}

//==============================================================================
class OverlappingGenerations : public MainComponentFixture
    , public ::testing::WithParamInterface<bool>
{
};

TEST_P (OverlappingGenerations, TheJobStartedAfterTheChangeIsAdoptedWhicheverFinishesFirst)
{
    const auto staleFinishesFirst = GetParam();
    component->launchMode = TestableMainComponent::Launch::hold;

    click (ui().generateButton());
    setSlider (ui().sweepTimeSlider(), 2.0);
    // The change hands Generate back, so a second job can start alongside.
    ASSERT_TRUE (ui().generateButton().isEnabled());
    click (ui().generateButton());
    ASSERT_EQ (component->numHeldJobs(), 2);

    // Indices follow launch order: 0 is the 10 s job made stale by the slider, 1 the 2 s job. With
    // true the order is 0, 1; with false it is 1, 0. Taking one job does not renumber the other.
    const int order[] = { staleFinishesFirst ? 0 : 1, staleFinishesFirst ? 1 : 0 };

    for (const auto job : order)
    {
        // Read before the job starts, so that its completion cannot slip in ahead of the count.
        const auto linesBefore = logMessages().size();
        TestableMainComponent::startJob (component->takeHeldJob (job));
        // Each completion writes at least one line; wait for it before the next job runs.
        ASSERT_TRUE (MessagePump::until ([&]
                                         { return logMessages().size() > linesBefore; }));
        ASSERT_TRUE (MessagePump::flush());
    }

    // 2 s sweep and 3 s post-silence at 48000 Hz.
    ASSERT_NE (ui().currentResult(), nullptr);
    EXPECT_EQ (countInLog (discardedMessage), 1);
    EXPECT_EQ (countInLog (LogText::sweepGenerated (240000, 48000.0, ui().currentResult()->inverse.getNumSamples())), 1);
    // Matches the line whatever its figures, so a stale 624000-sample sweep announced beside the
    // right one would be caught.
    EXPECT_EQ (countStartingWith (textBeforeFields (LogTextData::sweepGenerated)), 1);
    EXPECT_EQ (ui().currentResult()->sweep.getNumSamples(), 240000);
    EXPECT_TRUE (ui().playButton().isEnabled());
    EXPECT_TRUE (ui().exportButton().isEnabled());
    EXPECT_TRUE (ui().generateButton().isEnabled());
}

INSTANTIATE_TEST_SUITE_P (GenerationWorkflow,
                          OverlappingGenerations,
                          ::testing::Values (true, false),
                          [] (const auto& paramInfo)
                          { return paramInfo.param ? std::string ("StaleJobFinishesFirst") : std::string ("StaleJobFinishesLast"); });

//==============================================================================
TEST_F (GenerationWorkflow, AThreadThatCannotStartIsReportedAndGenerateComesBack)
{
    component->launchMode = TestableMainComponent::Launch::fail;
    click (ui().generateButton());

    const juce::StringArray expected { LogText::ready(),
                                       LogText::generating(),
                                       LogText::generationThreadFailed() };
    // No waiting is needed: the failure is logged by the time the click returns. No completion
    // will follow, so this path itself has to enable Generate again.
    EXPECT_EQ (logMessages(), expected);
    EXPECT_TRUE (ui().generateButton().isEnabled());
    EXPECT_EQ (ui().currentResult(), nullptr);
    EXPECT_FALSE (ui().playButton().isEnabled());
    EXPECT_FALSE (ui().exportButton().isEnabled());

    // The next press works as usual.
    component->launchMode = TestableMainComponent::Launch::real;
    generate();
}

TEST_F (GenerationWorkflow, ACompletionAfterTheComponentIsGoneDoesNothing)
{
    // The largest sweep, so that its buffers are worth freeing.
    for (auto* slider : { &ui().sweepTimeSlider(), &ui().preSilenceSlider(), &ui().postSilenceSlider() })
        setSlider (*slider, slider->getMaximum());

    selectIndex (ui().sampleRateCombo(), ui().sampleRateCombo().getNumItems() - 1);
    // The extreme values must still be valid together, or the click below would launch nothing.
    ASSERT_TRUE (ui().generateButton().isEnabled());

    component->launchMode = TestableMainComponent::Launch::hold;
    click (ui().generateButton());
    ASSERT_EQ (component->numHeldJobs(), 1);
    // Takes the job out of the component, so that it survives destroy().
    auto job = component->takeHeldJob (0);

    // The window closes while the job runs.
    destroy();
    // The job's own flag is polled because the log went with the component. The long timeout
    // allows for the size of the sweep.
    const auto done = TestableMainComponent::startJob (std::move (job));
    ASSERT_TRUE (MessagePump::until ([&]
                                     { return done->load(); },
                                     120000));

    // The posted completion runs now, and must find no component to act on.
    ASSERT_TRUE (MessagePump::flush());

    // A new window works as before.
    create();
    generate();
}
