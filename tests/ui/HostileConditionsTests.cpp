// The window's workflows under hostile conditions: names that try to leave the
// output folder, folders that vanish or refuse writes, a disk that fills up,
// a window closed with completions still queued, and a storm of settings
// changes while jobs run. Nothing may be lost, and the user must be told.

#include "MainComponentFixture.h"
#include "TestFiles.h"
#include "ZenityStub.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace
{
/** The sample count that sox reads from a WAV file; -1 when it cannot read it. */
juce::int64 samplesBySox (const juce::File& file)
{
    juce::ChildProcess soxi;

    if (! soxi.start (juce::StringArray { "soxi", "-s", file.getFullPathName() }))
        return -1;

    const auto output = soxi.readAllProcessOutput();

    if (! soxi.waitForProcessToFinish (30000) || soxi.getExitCode() != 0)
        return -1;

    return output.trim().getLargeIntValue();
}

/** Runs a program, no shell involved; true when it exits with 0. */
bool run (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    return process.start (arguments, 0) && process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
}

juce::Array<juce::File> wavFilesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*.wav");
}

// The default settings: 10 s sweep and 3 s post-silence at 48000 Hz.
constexpr juce::int64 defaultSweepSamples = 624000;
constexpr juce::int64 defaultInverseSamples = 480000;
}

//==============================================================================
/** A generated default sweep, a fresh output folder chosen in the window, and
    helpers to export and to read what the user is told.
*/
class HostileExport : public MainComponentFixture
{
protected:
    void SetUp() override
    {
        MainComponentFixture::SetUp();
        root = uniqueTempFile ("tarnwell-hostile-");
        ASSERT_TRUE (root.createDirectory());
        folder = root.getChildFile ("out");
        ASSERT_TRUE (folder.createDirectory());
        generate();
    }

    void TearDown() override
    {
        for (auto& mount : mounts)
            ::umount2 (mount.getFullPathName().toRawUTF8(), MNT_DETACH);

        for (auto& frozen : frozenFolders)
            run ({ "chattr", "-i", frozen.getFullPathName() });

        root.deleteRecursively();
        MainComponentFixture::TearDown();
    }

    /** Chooses the folder with "Choose Folder...", as the user does. */
    void chooseFolder (const juce::File& chosen)
    {
        zenity.answer (chosen);
        click (ui().chooseFolderButton());
        ASSERT_TRUE (zenity.waitUntilClosed (++dialogs));
        ASSERT_EQ (ui().parameters().outputFolder, chosen.getFullPathName());
    }

    void typeName (const juce::String& name)
    {
        ui().outputNameEditor().setText (name, true);
        ASSERT_TRUE (MessagePump::until ([&]
                                         { return ui().parameters().outputName == name; }));
    }

    /** Clicks Export WAVs and returns what the export told the user: the lines
        after LogText::exporting(), once its outcome has been logged.
    */
    juce::String exportAndWait()
    {
        const auto linesBefore = logMessages().size();
        const auto outcomesBefore = countOutcomes();

        EXPECT_TRUE (ui().exportButton().isEnabled());
        ui().exportButton().triggerClick();

        const auto finished = MessagePump::until ([&]
                                                  { return countOutcomes() > outcomesBefore; },
                                                  180000);
        EXPECT_TRUE (finished) << "the export never reported; the log:\n"
                               << ui().logView().getText();
        EXPECT_TRUE (MessagePump::flush());

        auto lines = logMessages();
        lines.removeRange (0, linesBefore);
        return lines.joinIntoString ("\n");
    }

    int countOutcomes() { return countInLog (juce::String (LogTextData::exportComplete)) + countStartingWith (LogText::exportError ({})); }

    static juce::String completeLines (const juce::File& sweep, const juce::File& inverse)
    {
        return LogText::exporting() + "\n" + LogText::exportComplete (sweep, inverse).joinIntoString ("\n");
    }

    static juce::String errorLines (const juce::String& message)
    {
        return LogText::exporting() + "\n" + LogText::exportError (message);
    }

    /** After a failure the sweep is still there: the user can fix the cause and
        export again, and gets two complete files.
    */
    void expectNothingLost (const juce::String& goodName)
    {
        ASSERT_NE (ui().currentResult(), nullptr);

        typeName (goodName);
        ASSERT_TRUE (ui().exportButton().isEnabled());
        const auto sweep = folder.getChildFile (goodName + "_sweep.wav");
        const auto inverse = folder.getChildFile (goodName + "_inverse.wav");
        EXPECT_EQ (exportAndWait(), completeLines (sweep, inverse));
        EXPECT_EQ (samplesBySox (sweep), defaultSweepSamples);
        EXPECT_EQ (samplesBySox (inverse), defaultInverseSamples);
    }

    bool mountSmallDisk (const juce::File& mountPoint, const char* size)
    {
        if (! mountPoint.createDirectory())
            return false;

        const auto options = juce::String ("size=") + size;

        if (::mount ("tarnwell-test", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.toRawUTF8()) != 0)
            return false;

        mounts.add (mountPoint);
        return true;
    }

    ZenityStub zenity;
    int dialogs = 0;
    juce::File root, folder;
    juce::Array<juce::File> mounts, frozenFolders;
};

//==============================================================================
enum class NameOutcome
{
    refusedByValidation,
    exported
};

struct HostileName
{
    const char* label;
    juce::String name;
    NameOutcome outcome;
    juce::String message = {};
};

const juce::String separatorMessage ("Output name cannot contain / or \\: it names files inside the output folder.");

void PrintTo (const HostileName& c, std::ostream* os) { *os << c.label; }

class HostileNames : public HostileExport
    , public ::testing::WithParamInterface<HostileName>
{
};

TEST_P (HostileNames, AreRefusedOrWrittenInsideTheFolderAndTheUserIsTold)
{
    const auto name = GetParam().name.replace ("$ROOT", root.getFullPathName());
    chooseFolder (folder);
    typeName (name);

    // Where the name leads; the file must not appear there unless it stays inside.
    const auto sweepTarget = folder.getChildFile (name + "_sweep.wav");
    const auto inverseTarget = folder.getChildFile (name + "_inverse.wav");

    switch (GetParam().outcome)
    {
        case NameOutcome::refusedByValidation:
            // Said before any work, as every other setting is; Export waits.
            EXPECT_EQ (ui().validationLabel().getText(), GetParam().message);
            EXPECT_FALSE (ui().exportButton().isEnabled());
            click (ui().exportButton());
            EXPECT_EQ (countOutcomes(), 0);
            EXPECT_TRUE (wavFilesIn (root).isEmpty());
            break;

        case NameOutcome::exported:
        {
            const auto lines = exportAndWait();
            ASSERT_TRUE (sweepTarget.isAChildOf (folder));
            EXPECT_EQ (lines, completeLines (sweepTarget, inverseTarget));
            EXPECT_EQ (samplesBySox (sweepTarget), defaultSweepSamples);
            EXPECT_EQ (samplesBySox (inverseTarget), defaultInverseSamples);
            break;
        }
    }

    expectNothingLost ("Recovered");
}

INSTANTIATE_TEST_SUITE_P (
    ThroughTheWindow,
    HostileNames,
    ::testing::Values (
        HostileName { "ParentFolder", "../escape", NameOutcome::refusedByValidation, separatorMessage },
        HostileName { "DeepParents", "../../../../../../../../tmp/tarnwell-escape", NameOutcome::refusedByValidation, separatorMessage },
        HostileName { "InAndOutAgain", "sub/../../escape", NameOutcome::refusedByValidation, separatorMessage },
        HostileName { "BackslashAsOnOtherSystems", "..\\escape", NameOutcome::refusedByValidation, separatorMessage },
        HostileName { "AbsolutePath", "$ROOT/absolute", NameOutcome::refusedByValidation, separatorMessage },
        HostileName { "HomeFolder", "~/tarnwell-escape", NameOutcome::refusedByValidation, separatorMessage },
        HostileName { "NameTooLongForTheFileSystem", juce::String::repeatedString ("x", 300), NameOutcome::refusedByValidation, "Output name is too long: at most 243 bytes (as UTF-8)." },
        HostileName { "SeparatorsWouldMakeSubfolders", "take/one/Tarnwell", NameOutcome::refusedByValidation, separatorMessage },
        HostileName { "ParentThatStaysInside", "sub/../Tarnwell", NameOutcome::refusedByValidation, separatorMessage },
        HostileName { "Empty", "", NameOutcome::refusedByValidation, "Output name cannot be empty." },
        HostileName { "DotsAreAPlainName", "..", NameOutcome::exported },
        HostileName { "CharactersOtherSystemsReject", "a:b*c?d\"e<f>g|h\ti", NameOutcome::exported }),
    [] (const auto& paramInfo)
    { return std::string (paramInfo.param.label); });

//==============================================================================
TEST_F (HostileExport, AFolderThatVanishesAfterTheChoiceIsCreatedAgain)
{
    const auto deep = root.getChildFile ("gone/deeper");
    ASSERT_TRUE (deep.createDirectory());
    chooseFolder (deep);
    ASSERT_TRUE (root.getChildFile ("gone").deleteRecursively());

    const auto sweep = deep.getChildFile ("Tarnwell_sweep.wav");
    const auto inverse = deep.getChildFile ("Tarnwell_inverse.wav");
    EXPECT_EQ (exportAndWait(), completeLines (sweep, inverse));
    EXPECT_EQ (samplesBySox (sweep), defaultSweepSamples);
    EXPECT_EQ (samplesBySox (inverse), defaultInverseSamples);
}

TEST_F (HostileExport, AReadOnlyFolderFailsTheSweepAndLeavesNothingBehind)
{
    // Root ignores permission bits; an immutable folder refuses even root.
    if (! run ({ "chattr", "+i", folder.getFullPathName() }))
        GTEST_SKIP() << "chattr +i is not available on this file system; a read-only folder cannot be made for root";

    frozenFolders.add (folder);
    chooseFolder (folder);

    EXPECT_EQ (exportAndWait(), errorLines ("Failed to write sweep WAV: " + folder.getChildFile ("Tarnwell_sweep.wav").getFullPathName() + " (Operation not permitted)"));
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());

    ASSERT_TRUE (run ({ "chattr", "-i", folder.getFullPathName() }));
    frozenFolders.clear();
    // The failed attempt left no name taken: the plain names are free.
    expectNothingLost ("Tarnwell");
}

//==============================================================================
struct DiskCase
{
    const char* label;
    const char* size;
};

void PrintTo (const DiskCase& c, std::ostream* os) { *os << c.label; }

class FullDisk : public HostileExport
    , public ::testing::WithParamInterface<DiskCase>
{
};

TEST_P (FullDisk, AFailedWriteIsReportedAndNothingOfTheExportIsLeft)
{
    // 24-bit defaults: the sweep needs about 1.8 MB and the inverse 1.4 MB,
    // written at the same time, so either may meet the end of the disk.
    const auto disk = root.getChildFile ("disk");

    if (! mountSmallDisk (disk, GetParam().size))
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::error_code (errno, std::generic_category()).message() << "); a full disk needs root and mount permission";

    chooseFolder (disk);
    const auto sweep = disk.getChildFile ("Tarnwell_sweep.wav");
    const auto inverse = disk.getChildFile ("Tarnwell_inverse.wav");
    const auto lines = exportAndWait();

    EXPECT_TRUE (lines == errorLines ("Failed to write sweep WAV: " + sweep.getFullPathName() + " (No space left on device)")
                 || lines == errorLines ("Failed to write inverse WAV: " + inverse.getFullPathName() + " (No space left on device)"))
        << lines;
    EXPECT_TRUE (disk.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());

    // The sweep in the window is untouched: another folder takes it whole.
    chooseFolder (folder);
    expectNothingLost ("Tarnwell");
}

INSTANTIATE_TEST_SUITE_P (
    ThroughTheWindow,
    FullDisk,
    ::testing::Values (DiskCase { "DuringTheSweep", "1024k" },
                       DiskCase { "DuringTheInverse", "2600k" }),
    [] (const auto& paramInfo)
    { return std::string (paramInfo.param.label); });

//==============================================================================
/** The component inside a real window, which the test closes while jobs run. */
class ClosingTheWindow : public MainComponentFixture
{
protected:
    void openWindow()
    {
        window = std::make_unique<juce::DocumentWindow> ("Tarnwell", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        inWindow = component.get();
        window->setContentOwned (component.release(), true);
        window->setVisible (true);
    }

    /** What the close button ends in: the window and its content are deleted. */
    void closeWindow()
    {
        access.reset();
        inWindow = nullptr;
        window.reset();
    }

    void TearDown() override
    {
        closeWindow();
        MainComponentFixture::TearDown();
    }

    std::unique_ptr<juce::DocumentWindow> window;
    TestableMainComponent* inWindow = nullptr;
};

TEST_F (ClosingTheWindow, WithGenerationCompletionsQueuedOrPendingTheyReachNoWindow)
{
    openWindow();

    // Two jobs: one has already posted its completion when the window closes,
    // the other finishes afterwards.
    inWindow->launchMode = TestableMainComponent::Launch::hold;
    click (ui().generateButton());
    ui().outputNameEditor().setText ("again", true);
    ASSERT_TRUE (MessagePump::until ([&]
                                     { return ui().generateButton().isEnabled(); }));
    click (ui().generateButton());
    ASSERT_EQ (inWindow->numHeldJobs(), 2);

    auto early = TestableMainComponent::startJob (inWindow->takeHeldJob (0));
    auto late = inWindow->takeHeldJob (1);

    // Waiting without running the message loop: the completion stays queued.
    for (int i = 0; i < 18000 && ! early->load(); ++i)
        juce::Thread::sleep (10);

    ASSERT_TRUE (early->load());

    closeWindow();

    // A new window, quite possibly where the old one was in memory: neither
    // completion may reach it.
    create();
    auto lateDone = TestableMainComponent::startJob (std::move (late));
    ASSERT_TRUE (MessagePump::until ([&]
                                     { return lateDone->load(); },
                                     180000));
    ASSERT_TRUE (MessagePump::flush());

    EXPECT_EQ (logMessages(), juce::StringArray { LogText::ready() });
    EXPECT_EQ (ui().currentResult(), nullptr);
    EXPECT_FALSE (ui().exportButton().isEnabled());
}

//==============================================================================
class SettingsStorm : public MainComponentFixture
{
protected:
    int launched() { return countInLog (LogText::generating()); }

    /** Pumps until every job started so far has returned and its completion has run. */
    void waitForAllJobs()
    {
        ASSERT_TRUE (MessagePump::until ([&]
                                         { return component->finishedRealJobs->load() >= launched(); },
                                         300000))
            << component->finishedRealJobs->load() << " of " << launched() << " jobs returned";
        ASSERT_TRUE (MessagePump::flush());
    }

    void expectEveryJobAccountedFor()
    {
        EXPECT_EQ (countInLog (LogText::generationDiscarded()) + countStartingWith (textBeforeFields (LogTextData::sweepGenerated)), launched());
    }

    /** The adopted sweep is exactly what the current settings give. */
    void expectResultOfCurrentSettings()
    {
        const auto* adopted = ui().currentResult();
        ASSERT_NE (adopted, nullptr);

        const auto expected = SweepGenerator::generate (ui().parameters());
        ASSERT_EQ (adopted->sweep.getNumSamples(), expected.sweep.getNumSamples());
        ASSERT_EQ (adopted->inverse.getNumSamples(), expected.inverse.getNumSamples());
        EXPECT_EQ (adopted->preSilenceSamples, expected.preSilenceSamples);
        EXPECT_EQ (adopted->activeSamples, expected.activeSamples);
        EXPECT_EQ (adopted->postSilenceSamples, expected.postSilenceSamples);
        EXPECT_EQ (std::memcmp (adopted->sweep.getReadPointer (0), expected.sweep.getReadPointer (0), sizeof (float) * (size_t) expected.sweep.getNumSamples()), 0);
        EXPECT_EQ (std::memcmp (adopted->inverse.getReadPointer (0), expected.inverse.getReadPointer (0), sizeof (float) * (size_t) expected.inverse.getNumSamples()), 0);
    }
};

TEST_F (SettingsStorm, HundredsOfChangesWhileJobsRunLeaveOnlyTheFinalSettingsResult)
{
    juce::Random random (20261220);

    const auto change = [&] (int i)
    {
        switch (random.nextInt (7))
        {
            case 0:
                setSlider (ui().sweepTimeSlider(), 0.1 + 0.1 * random.nextInt (8));
                break;
            case 1:
                setSlider (ui().preSilenceSlider(), 0.1 * random.nextInt (4));
                break;
            case 2:
                setSlider (ui().postSilenceSlider(), 0.1 * random.nextInt (6));
                break;
            // Up to 30 kHz: some changes leave the settings invalid for a while.
            case 3:
                setSlider (ui().endFrequencySlider(), 1000 + random.nextInt (29000));
                break;
            case 4:
                selectIndex (ui().sampleRateCombo(), random.nextInt (5));
                break;
            case 5:
                selectIndex (ui().typeCombo(), random.nextInt (2));
                break;
            default:
                ui().outputNameEditor().setText ("storm" + juce::String (i), true);
                break;
        }
    };

    for (int i = 0; i < 400; ++i)
    {
        change (i);

        if (i % 6 == 0)
            ui().generateButton().triggerClick();

        // Completions interleave with the changes.
        MessagePump::runFor (random.nextInt (3));
    }

    // The storm ends with a signal change: every job it started is stale now.
    selectIndex (ui().sampleRateCombo(), 4);
    ASSERT_TRUE (ui().parameters().isValid()) << ui().validationLabel().getText();
    waitForAllJobs();
    ASSERT_GE (launched(), 24) << "too few overlapping jobs to mean anything";
    expectEveryJobAccountedFor();
    EXPECT_EQ (ui().currentResult(), nullptr);
    EXPECT_FALSE (ui().exportButton().isEnabled());
    EXPECT_FALSE (ui().playButton().isEnabled());

    // Jobs of the final settings overlap with name edits, which keep them current.
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE (MessagePump::until ([&]
                                         { return ui().generateButton().isEnabled(); }));
        ui().generateButton().triggerClick();
        ui().outputNameEditor().setText ("final" + juce::String (i), true);
        MessagePump::runFor (1);
    }

    waitForAllJobs();
    expectEveryJobAccountedFor();
    expectResultOfCurrentSettings();
    EXPECT_TRUE (ui().exportButton().isEnabled());
    EXPECT_TRUE (ui().generateButton().isEnabled());
}
