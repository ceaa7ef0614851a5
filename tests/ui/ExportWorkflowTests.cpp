// Export WAVs: the folder dialog, the export job, its completion.

#include "MainComponentFixture.h"
#include "ZenityStub.h"

namespace
{
/** What an independent reader (sox) finds in a WAV file: "rate channels bits samples". */
juce::String soxInfo (const juce::File& file)
{
    juce::String info;

    // Each option makes soxi print one bare value, so it runs once per option and the order of the
    // list is the order of the fields.
    for (const auto* option : { "-r", "-c", "-b", "-s" })
    {
        juce::ChildProcess soxi;

        if (! soxi.start (juce::StringArray { "soxi", option, file.getFullPathName() }))
            return "soxi did not start";

        // Reading to the end comes before the wait: a child blocked on a full pipe would otherwise
        // never exit.
        const auto output = soxi.readAllProcessOutput().trim();
        soxi.waitForProcessToFinish (60000);

        // A failure comes back as text, so the caller's comparison fails and prints the reason.
        if (soxi.getExitCode() != 0)
            return "soxi failed: " + output;

        info << (info.isEmpty() ? "" : " ") << output;
    }

    return info;
}

juce::Array<juce::File> wavFilesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    // A directory search promises no order, so the list is sorted to be the same on every run.
    files.sort();
    return files;
}
} // namespace

//==============================================================================
class ExportWorkflow : public MainComponentFixture
{
protected:
    void SetUp() override
    {
        MainComponentFixture::SetUp();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        MainComponentFixture::TearDown();
        folder.deleteRecursively();
    }

    /** Sets the export folder as the user does, with Choose Folder... */
    void chooseFolder (const juce::File& chosen)
    {
        // The answer has to be in place before the click that opens the dialog. The count is also
        // taken first, so the wait is for this dialog and not for an earlier one. A failed ASSERT
        // here leaves only this helper, and the calling test goes on.
        zenity.answer (chosen);
        const auto opened = zenity.timesOpened();
        click (ui().chooseFolderButton());
        ASSERT_TRUE (zenity.waitUntilClosed (opened + 1));
        ASSERT_EQ (ui().outputFolderLabel().getText(), chosen.getFullPathName());
    }

    // The log of one successful export, built from the names expected in the export folder. It
    // comes to four lines, the start and three for the completion, which is why the tests compare
    // it with lastLines (4).
    juce::StringArray exportLines (const juce::String& sweepName, const juce::String& inverseName)
    {
        juce::StringArray lines { LogText::exporting() };
        lines.addArray (LogText::exportComplete (folder.getChildFile (sweepName), folder.getChildFile (inverseName)));
        return lines;
    }

    juce::StringArray lastLines (int count)
    {
        const auto messages = logMessages();
        juce::StringArray last;

        // With 10 messages and a count of 4 this starts at index 6. A count larger than the log
        // starts at 0 and returns all of it.
        for (int i = juce::jmax (0, messages.size() - count); i < messages.size(); ++i)
            last.add (messages[i]);

        return last;
    }

    ZenityStub zenity;
    juce::File folder = uniqueTempFile ("tarnwell-export-");
};

TEST_F (ExportWorkflow, WithAFolderSetWritesBothFilesWithoutADialog)
{
    generate();
    chooseFolder (folder);
    // Choosing the folder has already opened a dialog, so the export is checked against this count
    // and not against zero.
    const auto dialogs = zenity.timesOpened();

    click (ui().exportButton());
    EXPECT_FALSE (ui().exportButton().isEnabled());
    ASSERT_TRUE (waitForLog (juce::String (LogTextData::exportComplete)));
    // The completion text is in the log by now. The flush handles what is still queued before the
    // log's tail and the button are checked.
    ASSERT_TRUE (MessagePump::flush());

    EXPECT_EQ (lastLines (4), exportLines ("Tarnwell_sweep.wav", "Tarnwell_inverse.wav"));
    EXPECT_EQ (zenity.timesOpened(), dialogs);
    EXPECT_TRUE (ui().exportButton().isEnabled());

    // The files hold the adopted sweep: 24-bit mono at 48000 Hz, every sample.
    EXPECT_EQ (soxInfo (folder.getChildFile ("Tarnwell_sweep.wav")), "48000 1 24 624000");
    // At 48000 Hz, 624000 samples are 13 s of sweep and 480000 are 10 s of inverse.
    EXPECT_EQ (soxInfo (folder.getChildFile ("Tarnwell_inverse.wav")), "48000 1 24 480000");
}

TEST_F (ExportWorkflow, TheFirstExportAsksForTheFolderOnceAndRemembersIt)
{
    generate();
    zenity.answer (folder);

    click (ui().exportButton());
    ASSERT_TRUE (zenity.waitUntilClosed (1));

    const auto arguments = zenity.lastArguments();
    EXPECT_TRUE (arguments.contains ("--file-selection")) << arguments.joinIntoString (" ");
    EXPECT_TRUE (arguments.contains ("--title=Choose output folder")) << arguments.joinIntoString (" ");
    EXPECT_TRUE (arguments.contains ("--directory")) << arguments.joinIntoString (" ");

    // It opens at the desktop (JUCE falls back to its parent when there is none).
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    EXPECT_EQ (zenity.lastWorkingFolder(), (desktop.isDirectory() ? desktop : desktop.getParentDirectory()).getFullPathName());

    EXPECT_EQ (ui().outputFolderLabel().getText(), folder.getFullPathName());
    EXPECT_EQ (ui().parameters().outputFolder, folder.getFullPathName());

    ASSERT_TRUE (waitForLog (juce::String (LogTextData::exportComplete)));
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_EQ (lastLines (4), exportLines ("Tarnwell_sweep.wav", "Tarnwell_inverse.wav"));

    // The second export goes straight to the remembered folder, under free names.
    click (ui().exportButton());
    // The first export's completion is still in the log, so the wait is for a second occurrence;
    // waiting for one would return at once.
    ASSERT_TRUE (waitForLog (juce::String (LogTextData::exportComplete), 2));
    ASSERT_TRUE (MessagePump::flush());
    EXPECT_EQ (lastLines (4), exportLines ("Tarnwell_sweep_1.wav", "Tarnwell_inverse_1.wav"));
    EXPECT_EQ (zenity.timesOpened(), 1);
    EXPECT_EQ (wavFilesIn (folder).size(), 4);
}

TEST_F (ExportWorkflow, CancellingTheDialogLogsNothingAndAsksAgainNextTime)
{
    generate();
    const auto logBefore = logMessages();
    zenity.cancel();

    click (ui().exportButton());
    ASSERT_TRUE (zenity.waitUntilClosed (1));
    // Nothing is expected to happen, so there is no log line to wait for. Emptying the queue gives
    // an unwanted line the chance to appear before the log is compared.
    ASSERT_TRUE (MessagePump::flush());

    EXPECT_EQ (logMessages(), logBefore);
    EXPECT_TRUE (ui().exportButton().isEnabled());
    EXPECT_EQ (ui().outputFolderLabel().getText(), "");

    zenity.answer (folder);
    click (ui().exportButton());
    ASSERT_TRUE (zenity.waitUntilClosed (2));
    ASSERT_TRUE (waitForLog (juce::String (LogTextData::exportComplete)));
}

TEST_F (ExportWorkflow, ASignalChangeWhileTheDialogIsOpenExportsNothing)
{
    generate();
    zenity.answer (folder);
    // Holding keeps the dialog open although its answer is ready, which gives the test time to
    // change the signal between the click and the answer.
    zenity.hold (true);

    click (ui().exportButton());
    ASSERT_TRUE (zenity.waitUntilOpened (1));

    // The window stays live while the dialog is open: the sweep goes stale.
    setSlider (ui().levelSlider(), -6.0);
    ASSERT_EQ (ui().currentResult(), nullptr);

    zenity.hold (false);
    ASSERT_TRUE (zenity.waitUntilClosed (1));
    ASSERT_TRUE (MessagePump::flush());

    // The answer is still taken and the folder remembered, but the sweep is looked for again after
    // the dialog, so the export ends before its first log line.
    EXPECT_EQ (logMessages().strings.getLast(), LogText::generateFirst());
    EXPECT_EQ (countInLog (LogText::exporting()), 0);
    EXPECT_EQ (ui().outputFolderLabel().getText(), folder.getFullPathName());
    EXPECT_EQ (ui().parameters().outputFolder, folder.getFullPathName());
    EXPECT_FALSE (ui().exportButton().isEnabled());
    EXPECT_TRUE (wavFilesIn (folder).isEmpty());
}

TEST_F (ExportWorkflow, WithoutASweepOnlySaysSo)
{
    // The handler is called directly, so the result does not depend on whether the button would
    // accept a click.
    ui().onExport();
    ASSERT_TRUE (MessagePump::flush());

    EXPECT_EQ (logMessages(), (juce::StringArray { LogText::ready(), LogText::generateFirst() }));
    EXPECT_EQ (zenity.timesOpened(), 0);
}

TEST_F (ExportWorkflow, ASignalChangeWhileExportingStillWritesTheOldSignals)
{
    generate();
    chooseFolder (folder);

    // Set only after generate(), whose own job has to run for there to be a sweep to export.
    component->launchMode = TestableMainComponent::Launch::hold;
    click (ui().exportButton());
    ASSERT_EQ (component->numHeldJobs(), 1);

    // The shorter sweep that replaces it must not reach the files.
    setSlider (ui().sweepTimeSlider(), 1.0);
    ASSERT_EQ (ui().currentResult(), nullptr);

    // The job starts only now, after the sweep was dropped, so it can write the right files only
    // from signals it was given at the click.
    TestableMainComponent::startJob (component->takeHeldJob (0));
    ASSERT_TRUE (waitForLog (juce::String (LogTextData::exportComplete)));
    ASSERT_TRUE (MessagePump::flush());

    // The discarded sweep is said once, between the export's start and its end.
    auto expected = exportLines ("Tarnwell_sweep.wav", "Tarnwell_inverse.wav");
    // Index 1 is just behind the exporting line, which makes the expected tail five lines long.
    expected.insert (1, LogText::sweepDiscarded());
    EXPECT_EQ (lastLines (5), expected);
    EXPECT_EQ (soxInfo (folder.getChildFile ("Tarnwell_sweep.wav")), "48000 1 24 624000");
    EXPECT_EQ (soxInfo (folder.getChildFile ("Tarnwell_inverse.wav")), "48000 1 24 480000");
    // The end of the export does not enable the button again, because there is no current sweep to
    // export.
    EXPECT_FALSE (ui().exportButton().isEnabled());
}

TEST_F (ExportWorkflow, AFolderThatIsAFileGivesOneErrorLine)
{
    const auto notAFolder = folder.getChildFile ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("not a folder"));

    generate();
    chooseFolder (notAFolder);
    // Counted after the folder is chosen, so the lines compared below are exactly those the export
    // added.
    const auto linesBefore = logMessages().size();

    click (ui().exportButton());
    // An empty message leaves just the fixed start of the error line, which matches whatever the
    // detail is.
    ASSERT_TRUE (MessagePump::until ([&]
                                     { return countStartingWith (LogText::exportError ({})) > 0; }));
    ASSERT_TRUE (MessagePump::flush());

    // The whole list is compared, so a second error for the inverse file would fail the test.
    EXPECT_EQ (lastLines (logMessages().size() - linesBefore),
               (juce::StringArray { LogText::exporting(),
                                    LogText::exportError ("Failed to write sweep WAV: " + notAFolder.getChildFile ("Tarnwell_sweep.wav").getFullPathName() + " (Not a directory)") }));
    EXPECT_TRUE (ui().exportButton().isEnabled());
    EXPECT_TRUE (ui().playButton().isEnabled());
    EXPECT_TRUE (wavFilesIn (folder).isEmpty());
}

TEST_F (ExportWorkflow, AThreadThatCannotStartIsReportedAndExportComesBack)
{
    generate();
    chooseFolder (folder);

    component->launchMode = TestableMainComponent::Launch::fail;
    click (ui().exportButton());

    // There is no wait here: the failed launch is reported and the button enabled again within the
    // click itself.
    EXPECT_EQ (lastLines (2), (juce::StringArray { LogText::exporting(), LogText::exportThreadFailed() }));
    EXPECT_TRUE (ui().exportButton().isEnabled());
    EXPECT_TRUE (wavFilesIn (folder).isEmpty());
}

TEST_F (ExportWorkflow, TwoExportsAtOnceNeverShareAFile)
{
    generate();
    chooseFolder (folder);

    component->launchMode = TestableMainComponent::Launch::hold;
    click (ui().exportButton());
    ASSERT_FALSE (ui().exportButton().isEnabled());

    // An adopted generation hands Export back while the first export still runs.
    component->launchMode = TestableMainComponent::Launch::real;
    generate();
    ASSERT_TRUE (ui().exportButton().isEnabled());
    component->launchMode = TestableMainComponent::Launch::hold;
    click (ui().exportButton());
    ASSERT_EQ (component->numHeldJobs(), 2);

    const auto first = TestableMainComponent::startJob (component->takeHeldJob (0));
    // The second job is still at index 1 after the first was taken. Both are started before either
    // is waited for, so they can overlap while choosing their file names.
    const auto second = TestableMainComponent::startJob (component->takeHeldJob (1));
    ASSERT_TRUE (MessagePump::until ([&]
                                     { return first->load() && second->load(); }));
    // The flags only say that the jobs have ended; their completions reach the log through the
    // message loop.
    ASSERT_TRUE (waitForLog (juce::String (LogTextData::exportComplete), 2));
    ASSERT_TRUE (MessagePump::flush());

    const auto files = wavFilesIn (folder);
    // Four files mean that neither export took the other's names, and the sample counts below show
    // that each file is whole.
    ASSERT_EQ (files.size(), 4);

    for (const auto& file : files)
        EXPECT_EQ (soxInfo (file), file.getFileName().contains ("sweep") ? "48000 1 24 624000" : "48000 1 24 480000") << file.getFileName();
}

TEST_F (ExportWorkflow, AJobOutlivingTheComponentStillWritesItsFiles)
{
    generate();
    chooseFolder (folder);

    component->launchMode = TestableMainComponent::Launch::hold;
    click (ui().exportButton());
    ASSERT_EQ (component->numHeldJobs(), 1);
    // The job is taken out before the component that holds it is destroyed.
    auto job = component->takeHeldJob (0);

    destroy();
    const auto done = TestableMainComponent::startJob (std::move (job));
    // With the component gone there is no log to watch, so the job's own flag tells when it has
    // ended. The flush then runs anything it posted, with no component left to receive it.
    ASSERT_TRUE (MessagePump::until ([&]
                                     { return done->load(); }));
    ASSERT_TRUE (MessagePump::flush());

    EXPECT_EQ (soxInfo (folder.getChildFile ("Tarnwell_sweep.wav")), "48000 1 24 624000");
    EXPECT_EQ (soxInfo (folder.getChildFile ("Tarnwell_inverse.wav")), "48000 1 24 480000");
}
