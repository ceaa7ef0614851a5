// "Audio Settings..." through the window: its choices reach the measurement,
// and a measurement on the rig's device hears the inputs chosen there, timed
// by the reference chosen there.

#include "AudioRig.h"
#include "MainComponentFixture.h"
#include "TestFiles.h"
#include "engine/MeasurementText.h"
#include "export/MeasurementFile.h"
#include "ui/AudioSettingsPanel.h"
#include "ui/ImpulseResponseWindow.h"

namespace
{
/** The panel the button opened, in its window on the desktop; null when none. */
AudioSettingsPanel* openPanel()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (auto* panel = dynamic_cast<AudioSettingsPanel*> (window->getContentComponent()))
                return panel;

    return nullptr;
}

void closePanels()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (dynamic_cast<AudioSettingsPanel*> (window->getContentComponent()) != nullptr)
                delete window;
}
} // namespace

class AudioSettings : public MainComponentFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (AudioRig::isRunning());
        ASSERT_TRUE (AudioRig::recordInto (tap));
        AudioRig::recordThroughReference();
        create();
    }

    void TearDown() override
    {
        closePanels();
        MainComponentFixture::TearDown();
        AudioRig::reset();
        tap.deleteFile();
    }

    AudioSettingsPanel& open()
    {
        click (ui().audioSettingsButton());
        auto* panel = openPanel();
        EXPECT_NE (panel, nullptr) << "Audio Settings... opened no panel";
        return *panel;
    }

    juce::File tap = uniqueTempFile ("tarnwell-settings-", ".raw");
};

namespace
{
juce::StringArray typeNames (juce::AudioDeviceManager& manager)
{
    juce::StringArray names;

    for (auto* type : manager.getAvailableDeviceTypes())
        names.add (type->getTypeName());

    return names;
}
} // namespace

TEST_F (AudioSettings, JackIsOfferedOnlyOnceTheUserAsksToChooseADevice)
{
    // The window starts on ALSA's default device without asking JACK's server.
    EXPECT_EQ (typeNames (ui().deviceManager()), juce::StringArray ("ALSA"));

    for (int time = 0; time < 2; ++time)
    {
        SCOPED_TRACE (time);
        open();
        ASSERT_NE (openPanel(), nullptr);
        EXPECT_EQ (typeNames (ui().deviceManager()), juce::StringArray ("ALSA", "JACK"));
        closePanels();
    }

    // Scanned as it was added: the rig's own server shows its ports.
    auto* jack = ui().deviceManager().getAvailableDeviceTypes()[1];
    EXPECT_FALSE (jack->getDeviceNames (false).isEmpty());
    // Still playing on the device it started on.
    EXPECT_EQ (ui().deviceManager().getCurrentAudioDeviceType(), "ALSA");
}

TEST_F (AudioSettings, TheChoicesReachTheMeasurementAndBadOnesAreNamed)
{
    ASSERT_TRUE (ui().audioSettingsButton().isEnabled());
    auto& panel = open();
    ASSERT_NE (openPanel(), nullptr);

    panel.inputChannelsEditor().setText ("3,1", true);
    ASSERT_TRUE (MessagePump::flush()); // the editor tells of a change asynchronously
    panel.outputChannelBox().setSelectedId (2, juce::sendNotificationSync);
    panel.repeatsSlider().setValue (4, juce::sendNotificationSync);

    const auto& chosen = ui().measurement().getSetup();
    EXPECT_EQ (chosen.inputChannels, (juce::Array<int> { 2, 0 }));
    EXPECT_EQ (chosen.outputChannel, 1);
    EXPECT_EQ (chosen.repeats, 4);
    EXPECT_FALSE (chosen.hasReference());
    EXPECT_TRUE (panel.getProblem().isEmpty());

    // A reference on the sweep's own output is named, and not taken.
    panel.referenceOutputBox().setSelectedId (2, juce::sendNotificationSync);
    panel.referenceInputBox().setSelectedId (2, juce::sendNotificationSync);
    panel.referenceToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (panel.getProblem(), "The reference needs an output of its own, not the one that plays the sweep.");
    EXPECT_FALSE (ui().measurement().getSetup().hasReference());

    panel.inputChannelsEditor().setText ("1,x", true);
    ASSERT_TRUE (MessagePump::flush()); // the editor tells of a change asynchronously
    EXPECT_TRUE (panel.getProblem().startsWith ("Channels are numbers from 1, separated by commas")) << panel.getProblem();
    EXPECT_EQ (ui().measurement().getSetup().inputChannels, (juce::Array<int> { 2, 0 }));

    // Opened again, it shows the choices that hold.
    closePanels();
    auto& again = open();
    EXPECT_EQ (again.inputChannelsEditor().getText(), "3,1");
    EXPECT_EQ (again.repeatsSlider().getValue(), 4.0);
}

TEST_F (AudioSettings, AMeasurementHearsTheInputsChosenTimedByTheReference)
{
    setSlider (ui().sweepTimeSlider(), 0.5);
    setSlider (ui().postSilenceSlider(), 0.5);
    generate();

    // Input 2 of the rig is a wire, input 1 the known system; output 2 goes to input 3.
    auto& panel = open();
    panel.inputChannelsEditor().setText ("2,1", true);
    ASSERT_TRUE (MessagePump::flush()); // the editor tells of a change asynchronously
    panel.referenceOutputBox().setSelectedId (2, juce::sendNotificationSync);
    panel.referenceInputBox().setSelectedId (3, juce::sendNotificationSync);
    panel.referenceToggle().setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (panel.getProblem().isEmpty()) << panel.getProblem();
    closePanels();

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        click (ui().measureButton());
        EXPECT_FALSE (ui().audioSettingsButton().isEnabled());
        ASSERT_TRUE (MessagePump::until ([&]
                                         { return ui().measurement().getState() == MeasurementWorkflow::State::idle; },
                                         60000));
        const auto outcome = ui().measurement().getOutcome();
        ASSERT_NE (outcome, nullptr) << ui().logView().getText();

        // A period the rig really dropped: measured again, as the warning asks.
        if (outcome->response.warnings.joinIntoString (" ").contains ("dropped or repeated") && attempt < 2)
            continue;

        EXPECT_TRUE (outcome->response.warnings.isEmpty()) << outcome->response.warnings.joinIntoString (" | ");
        ASSERT_EQ (outcome->response.peakSample.size(), 2u);
        EXPECT_EQ (outcome->response.peakSample[0], 0);
        EXPECT_EQ (outcome->response.peakSample[1], 240);
        EXPECT_EQ (outcome->recording.getNumChannels(), 3);
        EXPECT_EQ (outcome->timeZeroNote, "time zero: the reference") << outcome->origin;
        // The sweep played, as it was generated.
        ASSERT_TRUE (outcome->sweepSettings.has_value());
        EXPECT_TRUE (outcome->sweepSettings->sameSweepAs (SweepSettings::of (ui().parameters(), *ui().currentResult())));
        EXPECT_EQ (outcome->sweepSettings->parameters.sweepSeconds, 0.5);
        EXPECT_EQ (outcome->sweepSettings->activeSamples, ui().currentResult()->inverse.getNumSamples());
        EXPECT_EQ (countStartingWith (MeasurementText::referenceTiming (0, 48000.0).upToFirstOccurrenceOf ("was", true, false)), attempt + 1);
        break;
    }

    EXPECT_TRUE (ui().audioSettingsButton().isEnabled());

    // Saved, the measurement says what it was measured with, and opening it keeps that.
    const auto saved = uniqueTempFile ("tarnwell-settings-", MeasurementFile::fileSuffix);
    ui().measurement().saveMeasurementFile (saved);
    ASSERT_TRUE (waitForLog ("Measurement saved: " + saved.getFullPathName())) << ui().logView().getText();
    const auto read = MeasurementFile::read (saved);
    ASSERT_TRUE (read.ok()) << read.failure().message;
    ASSERT_TRUE (read->conditions.has_value());
    EXPECT_EQ (read->conditions->inputChannels, (juce::Array<int> { 1, 0 }));
    EXPECT_EQ (read->conditions->outputChannel, 0);
    EXPECT_EQ (read->conditions->referenceOutput, 1);
    EXPECT_EQ (read->conditions->referenceInput, 2);
    EXPECT_EQ (read->conditions->repeats, 1);
    EXPECT_EQ (read->conditions->sampleRate, 48000.0);
    EXPECT_TRUE (read->conditions->deviceType.isNotEmpty());
    EXPECT_TRUE (read->conditions->deviceName.isNotEmpty());
    ASSERT_TRUE (read->sweepSettings.has_value());
    EXPECT_TRUE (read->sweepSettings->sameSweepAs (*ui().measurement().getOutcome()->sweepSettings));

    ui().measurement().openMeasurementFile (saved);
    ASSERT_TRUE (waitForLog ("Measurement opened: " + read->name)) << ui().logView().getText();
    saved.deleteFile();
    auto* window = ui().measurement().getWindow();
    ASSERT_NE (window, nullptr);
    const auto opened = window->getView().getOutcome();
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ (opened->sourceFile, juce::File());
    ASSERT_TRUE (opened->conditions.has_value());
    EXPECT_EQ (opened->conditions->inputChannels, read->conditions->inputChannels);
    EXPECT_EQ (opened->conditions->referenceInput, 2);
    EXPECT_EQ (opened->conditions->deviceName, read->conditions->deviceName);
    ASSERT_TRUE (opened->sweepSettings.has_value());
    EXPECT_TRUE (opened->sweepSettings->sameSweepAs (*read->sweepSettings));
}
