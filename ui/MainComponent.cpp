#include "ui/MainComponent.h"

#include "LayoutData.h"
#include "SampleRateData.h"
#include "engine/LogText.h"
#include "ui/AudioSettingsPanel.h"

#include <iterator>
#include <utility>

namespace
{
/** The sample rates offered (resources/facts/sample_rates.json), in the order of the combo box items. */
constexpr auto& sampleRates = SampleRateData::sampleRates;
constexpr int numSampleRates = (int) std::size (sampleRates);

/** Frees a result away from the message thread: returning a large sweep's
    pages to the system takes long enough to stall the window.
*/
void releaseInBackground (std::shared_ptr<SweepGenerator::Result> result)
{
    if (result == nullptr)
        return;

    // The thread frees its function, and with it this reference, before it
    // ends; should no thread start, the reference goes right here instead.
    MainComponent::launchThread ([last = std::move (result)] {});
}
}

//==============================================================================
MainComponent::MainComponent()
    : validationHighlight ({ { typeLabel, { "sweep type" } },
                             { startFrequencyLabel, { "start frequency", "frequencies", "numeric settings" } },
                             { endFrequencyLabel, { "end frequency", "frequencies", "numeric settings" } },
                             { sweepTimeLabel, { "sweep time", "timing", "sweep and silences", "numeric settings" } },
                             { preSilenceLabel, { "pre-silence", "silences", "numeric settings" } },
                             { postSilenceLabel, { "post-silence", "silences", "numeric settings" } },
                             { fadeInLabel, { "fade-in", "fade times", "numeric settings" } },
                             { fadeOutLabel, { "fade-out", "fade times", "numeric settings" } },
                             { fadeShapeLabel, { "fade shape" } },
                             { levelLabel, { "level", "numeric settings" } },
                             { sampleRateLabel, { "sample rate", "nyquist" } },
                             { bitDepthLabel, { "bit depth" } },
                             { outputNameLabel, { "output name" } } })
{
    settingsContent = std::make_unique<juce::Component>();
    buildSettingsPanel();

    settingsViewport.setViewedComponent (settingsContent.get(), false);
    settingsViewport.setScrollBarsShown (false, false, false, false);
    addAndMakeVisible (settingsViewport);

    titleLabel.setText ("Sweep and Inverse Filter Generator", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (juce::FontOptions (20.0f)));
    titleLabel.setJustificationType (juce::Justification::bottomLeft);
    addAndMakeVisible (titleLabel);

    playButton.onClick = [this]
    { onPlay(); };
    stopButton.onClick = [this]
    { onStop(); };
    addAndMakeVisible (playButton);
    addAndMakeVisible (stopButton);
    playButton.setEnabled (false);
    stopButton.setEnabled (false);

    logView.setMultiLine (true, true);
    logView.setReadOnly (true);
    logView.setScrollbarsShown (true);
    logView.setCaretVisible (false);
    logView.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1a1a1a));
    logView.setColour (juce::TextEditor::textColourId, juce::Colour (0xff90ee90));
    addAndMakeVisible (logView);

    generateButton.onClick = [this]
    { onGenerate(); };
    exportButton.onClick = [this]
    { onExport(); };
    addAndMakeVisible (generateButton);
    addAndMakeVisible (exportButton);

    updateButtonStates();

    validationLabel.setColour (juce::Label::textColourId, ValidationHighlight::colour);
    validationLabel.setFont (juce::Font (juce::FontOptions (13.0f)));
    addAndMakeVisible (validationLabel);

    // Without an output device the window still works; Play says so when pressed.
    deviceManager.initialiseWithDefaultDevices (0, 2);
    transportSource.addChangeListener (this);
    audioSourcePlayer.setSource (&transportSource);
    deviceManager.addAudioCallback (&audioSourcePlayer);

    MeasurementWorkflow::Host host;
    host.log = [this] (const juce::String& line)
    { appendLog (line); };
    host.launchJob = [this] (std::function<void()> job)
    { return launchJob (std::move (job)); };
    host.currentSweep = [this]
    { return std::shared_ptr<const SweepGenerator::Result> (currentResult); };
    host.currentParameters = [this]
    { return parameters; };
    host.withOutputFolder = [this] (const std::function<void (const SweepParameters&)>& then)
    {
        if (parameters.outputFolder.isNotEmpty())
            then (parameters);
        else
            chooseOutputFolder ([this, then]
                                { then (parameters); });
    };
    host.stateChanged = [this]
    { measurementStateChanged(); };
    measurement = std::make_unique<MeasurementWorkflow> (deviceManager, std::move (host));

    measureButton.onClick = [this]
    { onMeasure(); };
    openRecordingButton.onClick = [this]
    { measurement->openRecording(); };
    addAndMakeVisible (measureButton);
    audioSettingsButton.onClick = [this]
    { AudioSettingsPanel::show (deviceManager, measurement->getSetup(), [this] (const MeasurementSetup& chosen)
                                { measurement->setSetup (chosen); }); };
    addAndMakeVisible (audioSettingsButton);
    addAndMakeVisible (openRecordingButton);
    addChildComponent (measurement->getProgressBar());
    addChildComponent (measurement->getLevelMeter());
    updateButtonStates();

    setSize (LayoutData::width, LayoutData::height);
    updateValidationDisplay();
    appendLog (LogText::ready());
}

MainComponent::~MainComponent()
{
    // The audio thread must let go of every source before any of them is destroyed.
    transportSource.removeChangeListener (this);
    transportSource.stop();
    transportSource.setSource (nullptr, 0, nullptr, 0.0, 2);
    deviceManager.removeAudioCallback (&audioSourcePlayer);
    audioSourcePlayer.setSource (nullptr);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId, false));
}

void MainComponent::resized()
{
    // Every number is in resources/facts/layout.json.
    using namespace LayoutData;

    auto area = getLocalBounds().reduced (margin);
    const auto x = getLocalBounds().getX();
    const auto y = getLocalBounds().getY();
    const auto width = area.getWidth();

    titleLabel.setBounds (area.removeFromTop (titleHeight));
    const auto shownTitleHeight = titleLabel.getHeight();

    area.removeFromBottom (bottomGap);
    validationLabel.setBounds (area.removeFromBottom (validationHeight));
    logView.setBounds (area.removeFromBottom (logHeight));
    area.removeFromBottom (logGap);

    auto buttonRow = area.removeFromBottom (buttonRowHeight);
    generateButton.setBounds (buttonRow.removeFromLeft (wideButtonWidth));
    buttonRow.removeFromLeft (buttonGap);
    exportButton.setBounds (buttonRow.removeFromLeft (wideButtonWidth));
    stopButton.setBounds (buttonRow.removeFromRight (narrowButtonWidth));
    buttonRow.removeFromRight (buttonGap);
    playButton.setBounds (buttonRow.removeFromRight (narrowButtonWidth));

    // The measurement in the row's free middle; its progress shows only while it runs.
    buttonRow.removeFromLeft (buttonGap);
    measureButton.setBounds (buttonRow.removeFromLeft (measureButtonWidth));
    buttonRow.removeFromLeft (buttonGap);
    audioSettingsButton.setBounds (buttonRow.removeFromLeft (AudioSettingsPanel::buttonWidth));
    buttonRow.removeFromLeft (buttonGap);
    openRecordingButton.setBounds (buttonRow.removeFromLeft (openRecordingButtonWidth));
    buttonRow.removeFromLeft (statusGap);
    buttonRow.removeFromRight (statusGap);
    auto statusRow = buttonRow.reduced (0, statusInset);
    measurement->getLevelMeter().setBounds (statusRow.removeFromRight (juce::jmin (levelMeterWidth, statusRow.getWidth() / 2)));
    statusRow.removeFromRight (buttonGap);
    measurement->getProgressBar().setBounds (statusRow);

    settingsViewport.setBounds (area);

    // The settings grid: three columns of (label, control) pairs under their headings.
    const auto columnWidth = width / 3;
    const auto fieldWidth = columnWidth - columnInset;
    const auto labelWidth = juce::jmin (maximumLabelWidth, fieldWidth / 3);
    const auto controlWidth = juce::jmax (minimumControlWidth, fieldWidth - labelWidth);
    const int columnLeft[] = { x + gridIndent, x + columnWidth + gridIndent, x + 2 * columnWidth + gridIndent };

    struct Pair
    {
        juce::Label* label;
        juce::Component* control;
    };

    struct Row
    {
        juce::Label* heading;
        Pair pairs[3];
    };

    const Row rows[] = {
        { &sweepHeading, { { &typeLabel, &typeCombo }, {}, {} } },
        { nullptr, { { &startFrequencyLabel, &startFrequencySlider }, { &endFrequencyLabel, &endFrequencySlider }, {} } },
        { &timingHeading, { { &sweepTimeLabel, &sweepTimeSlider }, { &preSilenceLabel, &preSilenceSlider }, { &postSilenceLabel, &postSilenceSlider } } },
        { &fadesHeading, { { &fadeInLabel, &fadeInSlider }, { &fadeOutLabel, &fadeOutSlider }, { &fadeShapeLabel, &fadeShapeCombo } } },
        { &formatHeading, { { &levelLabel, &levelSlider }, { &sampleRateLabel, &sampleRateCombo }, { &bitDepthLabel, &bitDepthCombo } } },
        { &outputHeading, { { &outputNameLabel, &outputNameEditor }, {}, {} } },
    };

    auto rowY = y + shownTitleHeight - gridRaise;

    for (const auto& row : rows)
    {
        if (row.heading != nullptr)
        {
            row.heading->setBounds (x + gridIndent, rowY, width, rowHeight);
            row.heading->setVisible (true);
            rowY += headingAdvance;
        }

        for (int column = 0; column < 3; ++column)
        {
            const auto& pair = row.pairs[column];

            if (pair.label == nullptr)
                continue;

            pair.label->setBounds (columnLeft[column], rowY, labelWidth, rowHeight);
            pair.control->setBounds (columnLeft[column] + labelWidth, rowY, controlWidth, rowHeight);
        }

        rowY += rowHeight + rowGap;
    }

    chooseFolderButton.setBounds (x + gridIndent, rowY, labelWidth + gridIndent + controlWidth, rowHeight);
    outputFolderLabel.setBounds (x + folderLabelIndent + width / 2, rowY, width / 2 - gridIndent, rowHeight);

    settingsContent->setSize (width, rowY + contentExtraHeight);

    // The panel scrolls only when the window is too short to show its last row whole.
    const auto panelFits = settingsViewport.getHeight() >= rowY + rowHeight;
    settingsViewport.setScrollBarsShown (! panelFits, false, ! panelFits, false);

    if (panelFits)
        settingsViewport.setViewPosition (0, 0);
}

//==============================================================================
void MainComponent::buildSettingsPanel()
{
    const SweepParameters defaults;
    auto& content = *settingsContent;
    const juce::Font rowFont (juce::FontOptions (13.0f));

    auto addRow = [&] (juce::Label& label, juce::Component& control)
    {
        content.addAndMakeVisible (label);
        content.addAndMakeVisible (control);
    };

    auto setUpLabel = [&] (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (rowFont);
    };

    auto comboRow = [&] (juce::Label& label, const juce::String& text, juce::ComboBox& combo, const juce::StringArray& items)
    {
        setUpLabel (label, text);

        for (int i = 0; i < items.size(); ++i)
            combo.addItem (items[i], i + 1);

        combo.setSelectedId (1, juce::dontSendNotification);
        addRow (label, combo);
    };

    auto sliderRow = [&] (juce::Label& label, const juce::String& text, juce::Slider& slider, double minimum, double maximum, double step, double initialValue, const juce::String& unit)
    {
        setUpLabel (label, text);
        slider.setRange (minimum, maximum, step);
        slider.setValue (initialValue, juce::dontSendNotification);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, LayoutData::sliderBoxWidth, LayoutData::sliderBoxHeight);
        slider.setTextValueSuffix (" " + unit);
        addRow (label, slider);
    };

    comboRow (typeLabel, "Type", typeCombo, { "Exponential (log)", "Linear" });
    sliderRow (startFrequencyLabel, "Start Frequency", startFrequencySlider, 1.0, 20000.0, 1.0, defaults.startFrequency, "Hz");
    sliderRow (endFrequencyLabel, "End Frequency", endFrequencySlider, 100.0, 100000.0, 1.0, defaults.endFrequency, "Hz");
    sliderRow (sweepTimeLabel, "Sweep Time", sweepTimeSlider, 0.1, 60.0, 0.1, defaults.sweepSeconds, "s");
    sliderRow (preSilenceLabel, "Pre-Silence", preSilenceSlider, 0.0, 10.0, 0.1, defaults.preSilenceSeconds, "s");
    sliderRow (postSilenceLabel, "Post-Silence", postSilenceSlider, 0.0, 30.0, 0.1, defaults.postSilenceSeconds, "s");
    sliderRow (fadeInLabel, "Fade In", fadeInSlider, 0.0, 2.0, 0.001, defaults.fadeInSeconds, "s");
    sliderRow (fadeOutLabel, "Fade Out", fadeOutSlider, 0.0, 2.0, 0.001, defaults.fadeOutSeconds, "s");
    comboRow (fadeShapeLabel, "Fade Shape", fadeShapeCombo, { "Tukey (cosine)", "Linear" });
    sliderRow (levelLabel, "Level", levelSlider, -60.0, 0.0, 0.1, defaults.levelDbfs, "dBFS");
    juce::StringArray sampleRateItems;

    for (const auto rate : sampleRates)
        sampleRateItems.add (juce::String (juce::roundToInt (rate)));

    comboRow (sampleRateLabel, "Sample Rate", sampleRateCombo, sampleRateItems);

    int sampleRateIndex = 0;

    for (int i = 0; i < numSampleRates; ++i)
    {
        if (sampleRates[i] == defaults.sampleRate)
        {
            sampleRateIndex = i;
            break;
        }
    }

    sampleRateCombo.setSelectedItemIndex (sampleRateIndex, juce::dontSendNotification);

    comboRow (bitDepthLabel, "Bit Depth", bitDepthCombo, { "16-bit PCM", "24-bit PCM", "32-bit Float" });
    bitDepthCombo.setSelectedItemIndex ((int) defaults.bitDepth, juce::dontSendNotification);

    const auto headingFont = juce::Font (juce::FontOptions (14.0f)).boldened();

    for (auto [heading, text] : { std::pair { &sweepHeading, "Sweep" },
                                  std::pair { &timingHeading, "Timing" },
                                  std::pair { &fadesHeading, "Fades" },
                                  std::pair { &formatHeading, "Format" },
                                  std::pair { &outputHeading, "Output" } })
    {
        heading->setText (text, juce::dontSendNotification);
        heading->setFont (headingFont);
        content.addChildComponent (*heading);
    }

    setUpLabel (outputNameLabel, "Output Name");
    outputNameEditor.setText ("Tarnwell", false);
    outputFolderLabel.setFont (juce::Font (juce::FontOptions (15.0f)));
    content.addAndMakeVisible (outputNameLabel);
    content.addAndMakeVisible (outputNameEditor);
    content.addAndMakeVisible (chooseFolderButton);
    content.addAndMakeVisible (outputFolderLabel);

    // Attached only now, so that setting the initial values above ran none of them.
    for (auto* slider : { &startFrequencySlider, &endFrequencySlider, &sweepTimeSlider, &preSilenceSlider, &postSilenceSlider, &fadeInSlider, &fadeOutSlider, &levelSlider })
        slider->onValueChange = [this]
        { updateParametersFromControls (true); };

    for (auto* combo : { &typeCombo, &sampleRateCombo, &bitDepthCombo, &fadeShapeCombo })
        combo->onChange = [this]
        { updateParametersFromControls (true); };

    outputNameEditor.onTextChange = [this]
    { updateParametersFromControls (false); };
    chooseFolderButton.onClick = [this]
    { chooseOutputFolder (nullptr); };

    updateParametersFromControls (false);
}

void MainComponent::updateParametersFromControls (bool affectsSignal)
{
    SweepParameters fromControls;
    fromControls.type = (SweepParameters::SweepType) typeCombo.getSelectedItemIndex();
    fromControls.startFrequency = startFrequencySlider.getValue();
    fromControls.endFrequency = endFrequencySlider.getValue();
    fromControls.sweepSeconds = sweepTimeSlider.getValue();
    fromControls.preSilenceSeconds = preSilenceSlider.getValue();
    fromControls.postSilenceSeconds = postSilenceSlider.getValue();
    fromControls.fadeInSeconds = fadeInSlider.getValue();
    fromControls.fadeOutSeconds = fadeOutSlider.getValue();
    // The combo offers Tukey first, while the enumeration numbers it 1.
    fromControls.fadeShape = fadeShapeCombo.getSelectedItemIndex() == 0 ? SweepParameters::FadeShape::Tukey
                                                                        : SweepParameters::FadeShape::Linear;
    fromControls.levelDbfs = levelSlider.getValue();

    const auto rateIndex = sampleRateCombo.getSelectedItemIndex();
    fromControls.sampleRate = juce::isPositiveAndBelow (rateIndex, numSampleRates) ? sampleRates[rateIndex] : (double) SampleRateData::fallbackSampleRate;

    fromControls.bitDepth = (SweepParameters::BitDepth) bitDepthCombo.getSelectedItemIndex();
    fromControls.outputName = outputNameEditor.getText();
    fromControls.outputFolder = outputFolderLabel.getText();
    fromControls.existingFilePolicy = SweepParameters::ExistingFilePolicy::AppendNumber;

    parameters = fromControls;

    if (affectsSignal)
    {
        ++settingsVersion;

        if (measurement != nullptr)
            measurement->cancelForSettingsChange();

        const auto playbackActive = stopButton.isEnabled() || transportSource.isPlaying() || memorySource != nullptr;

        if (playbackActive)
            stopPlayback();

        if (playbackActive || currentResult != nullptr)
        {
            releaseInBackground (std::move (currentResult));
            playButton.setEnabled (false);
            exportButton.setEnabled (false);
            stopButton.setEnabled (false);
            measureButton.setEnabled (false);
            openRecordingButton.setEnabled (false);
        }
    }

    updateValidationDisplay();
}

void MainComponent::updateValidationDisplay()
{
    const auto messages = parameters.validate();
    validationHighlight.show (messages);

    if (messages.isEmpty())
    {
        validationLabel.setText ({}, juce::dontSendNotification);
        generateButton.setEnabled (true);
    }
    else
    {
        validationLabel.setText (messages.joinIntoString (" | "), juce::dontSendNotification);
        generateButton.setEnabled (false);
    }
}

void MainComponent::updateButtonStates()
{
    const auto hasResult = currentResult != nullptr;

    if (hasResult && ! stopButton.isEnabled())
    {
        playButton.setEnabled (true);
        exportButton.setEnabled (true);
    }
    else
    {
        playButton.setEnabled (false);
        exportButton.setEnabled (hasResult);

        if (! hasResult)
            stopButton.setEnabled (false);
    }

    // Until the workflow exists (while the settings panel is built) nothing measures.
    const auto busy = measurement != nullptr && measurement->isBusy();
    measureButton.setEnabled (hasResult && memorySource == nullptr && ! busy);
    openRecordingButton.setEnabled (hasResult && ! busy);
    audioSettingsButton.setEnabled (! busy);
}

void MainComponent::chooseOutputFolder (std::function<void()> afterwards)
{
    // The callback keeps the chooser alive while the dialog is open.
    auto chooser = std::make_shared<juce::FileChooser> ("Choose output folder",
                                                        juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                                                        juce::String(),
                                                        true,
                                                        false,
                                                        nullptr);

    juce::Component::SafePointer<MainComponent> safeThis (this);

    chooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
        [safeThis, chooser, afterwards = std::move (afterwards)] (const juce::FileChooser&)
        {
            auto* self = safeThis.getComponent();

            if (self == nullptr)
                return;

            const auto folder = chooser->getResult();

            if (! folder.exists())
                return;

            self->outputFolderLabel.setText (folder.getFullPathName(), juce::dontSendNotification);
            self->updateParametersFromControls (false);

            if (afterwards != nullptr)
                afterwards();
        },
        nullptr);
}

//==============================================================================
bool MainComponent::launchThread (std::function<void()> job)
{
    auto launched = std::make_shared<juce::WaitableEvent>();

    const auto started = juce::Thread::launch ([launched, job = std::move (job)]
                                               {
                                                   launched->wait();
                                                   job(); });
    launched->signal();
    return started;
}

bool MainComponent::launchJob (std::function<void()> job)
{
    return launchThread (std::move (job));
}

void MainComponent::onGenerate()
{
    if (! parameters.isValid())
    {
        appendLog (LogText::invalidParameters());
        return;
    }

    appendLog (LogText::generating());
    generateButton.setEnabled (false);

    const auto jobParameters = parameters;
    const auto jobVersion = settingsVersion;
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    const auto started = launchJob ([safeThis, jobParameters, jobVersion]
                                    {
                                        // Moved into the holder and out of it again: the buffers are never copied.
                                        auto holder = std::make_shared<SweepGenerator::Result> (SweepGenerator::generate (jobParameters));

                                        juce::MessageManager::callAsync ([safeThis, jobVersion, holder]
                                                                         {
                                                                             if (auto* self = safeThis.getComponent())
                                                                                 self->generationFinished (jobVersion, *holder);
                                                                         }); });

    if (! started)
    {
        appendLog (LogText::generationThreadFailed());
        updateValidationDisplay();
    }
}

void MainComponent::generationFinished (int jobVersion, SweepGenerator::Result& jobResult)
{
    if (jobVersion != settingsVersion || ! jobResult.success)
    {
        const auto line = jobVersion != settingsVersion ? LogText::generationDiscarded()
                                                        : LogText::generationError (jobResult.errorMessage);
        releaseInBackground (std::make_shared<SweepGenerator::Result> (std::move (jobResult)));
        appendLog (line);
        updateValidationDisplay();
        return;
    }

    releaseInBackground (std::exchange (currentResult, std::make_shared<SweepGenerator::Result> (std::move (jobResult))));
    updateButtonStates();
    updateValidationDisplay();

    appendLog (LogText::sweepGenerated (currentResult->sweep.getNumSamples(),
                                        currentResult->sampleRate,
                                        currentResult->inverse.getNumSamples()));
    appendLog (LogText::zeroCrossTrim (currentResult->trimmedSamples));
}

//==============================================================================
void MainComponent::onExport()
{
    if (currentResult == nullptr)
    {
        appendLog (LogText::generateFirst());
        return;
    }

    const auto exportParameters = parameters;

    if (exportParameters.outputFolder.isNotEmpty())
    {
        doExport (exportParameters);
        return;
    }

    chooseOutputFolder ([this]
                        {
                            // A signal setting may have changed while the dialog was open.
                            if (currentResult == nullptr)
                            {
                                appendLog (LogText::generateFirst());
                                return;
                            }

                            doExport (parameters); });
}

void MainComponent::doExport (const SweepParameters& exportParameters)
{
    appendLog (LogText::exporting());
    exportButton.setEnabled (false);

    // The job holds the result itself: nothing changes a result once made, and
    // a later settings change or generation replaces it rather than touching it.
    std::shared_ptr<const SweepGenerator::Result> signals (currentResult);
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    const auto started = launchJob ([safeThis,
                                     exportParameters,
                                     signals = std::move (signals)]
                                    {
                                        const auto outcome = WavExporter::exportFiles (exportParameters, signals->sweep, signals->inverse);

                                        juce::MessageManager::callAsync ([safeThis, outcome]
                                                                         {
                                                                             if (auto* self = safeThis.getComponent())
                                                                                 self->exportFinished (outcome);
                                                                         }); });

    if (! started)
    {
        appendLog (LogText::exportThreadFailed());
        updateButtonStates();
    }
}

void MainComponent::exportFinished (const WavExporter::Result& outcome)
{
    if (outcome.success)
    {
        for (const auto& line : LogText::exportComplete (outcome.sweepFile, outcome.inverseFile))
            appendLog (line);
    }
    else
    {
        appendLog (LogText::exportError (outcome.errorMessage));
    }

    updateButtonStates();
}

//==============================================================================
void MainComponent::onPlay()
{
    if (currentResult == nullptr || measurement->isBusy())
        return;

    // Without a device nothing would ever pull the sweep, and playback would never end.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        appendLog (LogText::noOutputDevice());
        return;
    }

    memorySource = std::make_unique<juce::MemoryAudioSource> (currentResult->sweep, true, false);
    transportSource.setSource (memorySource.get(), 0, nullptr, parameters.sampleRate, 2);
    transportSource.setPosition (0.0);
    transportSource.start();

    playButton.setEnabled (false);
    stopButton.setEnabled (true);
    appendLog (LogText::playing());
}

void MainComponent::onStop()
{
    if (measurement->isBusy())
    {
        measurement->stop();
        return;
    }

    stopPlayback();
    appendLog (LogText::playbackStopped());
}

void MainComponent::stopPlayback()
{
    // Detach before release, so the audio thread never reads a destroyed source.
    transportSource.stop();
    transportSource.setSource (nullptr, 0, nullptr, 0.0, 2);
    memorySource.reset();

    stopButton.setEnabled (false);
    updateButtonStates();
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Also notified on start, and by the stop inside stopPlayback (Stop is disabled by then).
    // Stop is enabled while measuring too; only a held source means playback.
    if (source == &transportSource && ! transportSource.isPlaying() && stopButton.isEnabled() && memorySource != nullptr)
    {
        stopPlayback();
        appendLog (LogText::playbackFinished());
    }
}

//==============================================================================
void MainComponent::onMeasure()
{
    if (currentResult == nullptr || memorySource != nullptr || measurement->isBusy())
        return;

    measurement->startMeasurement();
}

void MainComponent::measurementStateChanged()
{
    // Stop ends a measurement and its deconvolution as it ends playback.
    stopButton.setEnabled (measurement->isBusy() || memorySource != nullptr);
    updateButtonStates();
}

//==============================================================================
void MainComponent::appendLog (const juce::String& message)
{
    const auto line = "[" + juce::Time::getCurrentTime().formatted ("%H:%M:%S") + "] " + message + "\n";
    logView.moveCaretToEnd();
    logView.insertTextAtCaret (line);
}
