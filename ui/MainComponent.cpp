/*
 * Ties the sweep settings, generation, export, playback and measurement together in one component.
 * Controls are read into one set of parameters, and a change that affects the signal drops the
 * current sweep, so whatever is played, measured or exported matches the settings shown. Long work
 * runs as jobs that hold their own copies or shared references and post their outcome back to the
 * message thread, where a settings counter tells a fresh sweep from a stale one. Large buffers are
 * handed to a job to be freed. The enabled state of the buttons is worked out anew from this
 * shared state after it changes.
 */
#include "ui/MainComponent.h"

#include "engine/LogText.h"
#include "engine/MeasurementText.h"
#include "engine/ParallelRanges.h"
#include "ui/AudioSettingsPanel.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/facts/LayoutData.h"
#include "ui/facts/SampleRateData.h"
#include "ui/facts/SettingsPanelData.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace
{
/** The sample rates offered (resources/facts/sample_rates.json), in the order of the combo box items. */
constexpr auto& sampleRates = SampleRateData::sampleRates;
constexpr int numSampleRates = (int) std::size (sampleRates);

/** A slider's range as resources/facts/settings_panel.json gives it. */
struct SliderRange
{
    double minimum, maximum, step;
};

// Takes a reference to an array of exactly three numbers, so a fact of another length does not
// compile. The order is minimum, maximum, step.
constexpr SliderRange rangeOf (const double (&fact)[3]) { return { fact[0], fact[1], fact[2] }; }

const juce::Colour logTextColour (DarkLookAndFeel::Palette::logText);
}

const juce::Colour MainComponent::logErrorColour (DarkLookAndFeel::Palette::logError);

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
    // The content must exist before buildSettingsPanel, which adds the controls to it. That call
    // also reads the parameters once while there is no measurement workflow yet, which is why
    // updateParametersFromControls and updateButtonStates test for null.
    settingsContent = std::make_unique<juce::Component>();
    buildSettingsPanel();

    // False leaves ownership with settingsContent; the viewport only shows the component.
    settingsViewport.setViewedComponent (settingsContent.get(), false);
    settingsViewport.setScrollBarsShown (false, false, false, false);
    // Tab goes from the last control above straight to the panel's first.
    settingsViewport.setWantsKeyboardFocus (false);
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

    logView.setMultiLine (true, true);
    logView.setReadOnly (true);
    logView.setScrollbarsShown (true);
    logView.setCaretVisible (false);
    logView.setColour (juce::TextEditor::backgroundColourId, juce::Colour (DarkLookAndFeel::Palette::logBackground));
    logView.setColour (juce::TextEditor::textColourId, logTextColour);
    addAndMakeVisible (logView);

    generateButton.onClick = [this]
    { onGenerate(); };
    exportButton.onClick = [this]
    { onExport(); };
    addAndMakeVisible (generateButton);
    addAndMakeVisible (exportButton);

    validationLabel.setColour (juce::Label::textColourId, ValidationHighlight::colour);
    validationLabel.setFont (juce::Font (juce::FontOptions (13.0f)));
    addAndMakeVisible (validationLabel);

    // Without an output device the window still works; Play says so when pressed.
    deviceManager.initialiseWithDefaultDevices (0, 2);
    player.onFinished = [this]
    { playbackFinished(); };

    // The workflow reaches this component through these callbacks. They capture this, and they
    // read the current sweep and parameters at the time of the call, so the workflow sees later
    // changes too.
    MeasurementWorkflow::Host host;
    host.log = [this] (const juce::String& line)
    { appendLog (line); };
    host.launchJob = [this] (std::function<void()> job)
    { return launchJob (std::move (job)); };
    // Returns a further owner of the result, so a sweep in use by the workflow stays alive when a
    // settings change drops currentResult.
    host.currentSweep = [this]
    { return std::shared_ptr<const SweepGenerator::Result> (currentResult); };
    host.currentParameters = [this]
    { return parameters; };
    // Runs the continuation at once when a folder is set, otherwise after the dialog. If the
    // dialog is dismissed the continuation never runs. The parameters are read inside the inner
    // callback because the choice of folder has updated them by then.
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
    openMeasurementButton.onClick = [this]
    { measurement->openMeasurement(); };
    impulseResponseButton.onClick = [this]
    { measurement->showWindow(); };
    addAndMakeVisible (measureButton);
    audioSettingsButton.onClick = [this]
    {
        deviceManager.offerEveryDeviceType();
        AudioSettingsPanel::show (deviceManager, measurement->getSetup(), [this] (const MeasurementSetup& chosen)
                                  { measurement->setSetup (chosen); });
    };
    addAndMakeVisible (audioSettingsButton);
    addAndMakeVisible (openRecordingButton);
    addAndMakeVisible (openMeasurementButton);
    addAndMakeVisible (impulseResponseButton);
    addChildComponent (measurement->getProgressBar());
    addChildComponent (measurement->getLevelMeter());
    // The first pass, during buildSettingsPanel, ran without a workflow and left Open Measurement
    // disabled; this one enables it.
    updateButtonStates();

    addAndMakeVisible (focusRing);
    focusRing.setAlwaysOnTop (true);

    // Setting the size calls resized(), which places the workflow's progress bar and level meter,
    // so the workflow has to exist by now.
    setSize (LayoutData::width, LayoutData::height);
    updateValidationDisplay();
    appendLog (LogText::ready());
}

MainComponent::~MainComponent()
{
    // Nothing of the window's may run once it is gone: a deconvolution gives
    // up at its next check, the other jobs end on their own.
    jobs.cancelAndJoin();

    // The audio thread lets go of the sweep before the player goes.
    player.onFinished = nullptr;
    // The finish callback is cleared first, so stopping here cannot call back into a component
    // that is being destroyed. Messages already posted by jobs find their SafePointer empty once
    // the component has gone.
    player.stop();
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
    // Local bounds begin at 0, 0, so both are 0. They are the origin of the settings grid, whose
    // controls are children of settingsContent and are placed in its coordinates, not in those of
    // this component.
    const auto x = getLocalBounds().getX();
    const auto y = getLocalBounds().getY();
    const auto width = area.getWidth();

    titleLabel.setBounds (area.removeFromTop (titleHeight));
    // Read back from the label because removeFromTop gives less than titleHeight when the window
    // is too short for it.
    const auto shownTitleHeight = titleLabel.getHeight();

    // Each slice shrinks what is left, so the order of these calls is the layout: from the bottom
    // edge up to the button row. The remainder goes to the settings viewport.
    area.removeFromBottom (bottomGap);
    validationLabel.setBounds (area.removeFromBottom (validationHeight));
    logView.setBounds (area.removeFromBottom (logHeight));
    area.removeFromBottom (logGap);

    auto buttonRow = area.removeFromBottom (buttonRowHeight);
    generateButton.setBounds (buttonRow.removeFromLeft (wideButtonWidth));
    buttonRow.removeFromLeft (buttonGap);
    exportButton.setBounds (buttonRow.removeFromLeft (wideButtonWidth));
    // Slices from the right run outside in, so Stop takes the edge and Play sits to its left.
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
    buttonRow.removeFromLeft (buttonGap);
    openMeasurementButton.setBounds (buttonRow.removeFromLeft (openMeasurementButtonWidth));
    buttonRow.removeFromLeft (buttonGap);
    impulseResponseButton.setBounds (buttonRow.removeFromLeft (impulseResponseButtonWidth));
    buttonRow.removeFromLeft (statusGap);
    buttonRow.removeFromRight (statusGap);
    auto statusRow = buttonRow.reduced (0, statusInset);
    // The meter takes at most half of the free space, so the progress bar keeps a share in a
    // narrow window: of 100 pixels the meter gets no more than 50.
    measurement->getLevelMeter().setBounds (statusRow.removeFromRight (juce::jmin (levelMeterWidth, statusRow.getWidth() / 2)));
    statusRow.removeFromRight (buttonGap);
    measurement->getProgressBar().setBounds (statusRow);

    settingsViewport.setBounds (area);
    focusRing.setBounds (getLocalBounds());

    // The settings grid: three columns of (label, control) pairs under their headings.
    const auto columnWidth = width / 3;
    const auto fieldWidth = columnWidth - columnInset;
    // A label takes at most a third of its field, and the control gets what remains. For a field
    // of 300 the label is 100 wide at most and the control at least 200. The control's minimum
    // holds even if the field is narrower than that.
    const auto labelWidth = juce::jmin (maximumLabelWidth, fieldWidth / 3);
    const auto controlWidth = juce::jmax (minimumControlWidth, fieldWidth - labelWidth);
    const int columnLeft[] = { x + gridIndent, x + columnWidth + gridIndent, x + 2 * columnWidth + gridIndent };

    struct Pair
    {
        juce::Label* label;
        juce::Component* control;
    };

    // One line of the grid. A null heading continues the group above, and an empty pair leaves its
    // column blank.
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
            // The headings were added hidden by buildSettingsPanel and first appear here, once
            // they have a place.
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

    // After the loop rowY stands at the line below the last row, where the folder button and the
    // folder's path share one line.
    chooseFolderButton.setBounds (x + gridIndent, rowY, labelWidth + gridIndent + controlWidth, rowHeight);
    outputFolderLabel.setBounds (x + folderLabelIndent + width / 2, rowY, width / 2 - gridIndent, rowHeight);

    settingsContent->setSize (width, rowY + contentExtraHeight);

    // The panel scrolls only when the window is too short to show its last row whole.
    const auto panelFits = settingsViewport.getHeight() >= rowY + rowHeight;
    // The third argument allows vertical scrolling without a bar. It follows the first, so a panel
    // that fits cannot be moved by the mouse wheel either.
    settingsViewport.setScrollBarsShown (! panelFits, false, ! panelFits, false);

    // A panel scrolled down in a short window would otherwise keep its offset after the window
    // grows, with no bar left to bring the first rows back.
    if (panelFits)
        settingsViewport.setViewPosition (0, 0);
}

//==============================================================================
void MainComponent::buildSettingsPanel()
{
    // A default-constructed set supplies the initial values, so the panel starts out showing the
    // engine's own defaults.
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

        // Item ids start at 1 because a ComboBox keeps 0 for no selection. The rest of the code
        // reads the item index, which starts at 0.
        for (int i = 0; i < items.size(); ++i)
            combo.addItem (items[i], i + 1);

        combo.setSelectedId (1, juce::dontSendNotification);
        addRow (label, combo);
    };

    auto sliderRow = [&] (juce::Label& label, const juce::String& text, CheckedSlider& slider, SliderRange range, double initialValue, const juce::String& unit)
    {
        setUpLabel (label, text);
        slider.setName (text);
        // The range goes in before the value, since a slider constrains a value to the range it
        // has at that moment.
        slider.setRange (range.minimum, range.maximum, range.step);
        slider.setValue (initialValue, juce::dontSendNotification);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, LayoutData::sliderBoxWidth, LayoutData::sliderBoxHeight);
        slider.setTextValueSuffix (" " + unit);
        addRow (label, slider);
    };

    // The order of the items matters: updateParametersFromControls casts the selected index
    // straight to SweepType.
    comboRow (typeLabel, "Type", typeCombo, { "Exponential (log)", "Linear" });
    using namespace SettingsPanelData;
    sliderRow (startFrequencyLabel, "Start Frequency", startFrequencySlider, rangeOf (startFrequency), defaults.startFrequency, "Hz");
    sliderRow (endFrequencyLabel, "End Frequency", endFrequencySlider, rangeOf (endFrequency), defaults.endFrequency, "Hz");
    sliderRow (sweepTimeLabel, "Sweep Time", sweepTimeSlider, rangeOf (sweepSeconds), defaults.sweepSeconds, "s");
    sliderRow (preSilenceLabel, "Pre-Silence", preSilenceSlider, rangeOf (preSilenceSeconds), defaults.preSilenceSeconds, "s");
    sliderRow (postSilenceLabel, "Post-Silence", postSilenceSlider, rangeOf (postSilenceSeconds), defaults.postSilenceSeconds, "s");
    sliderRow (fadeInLabel, "Fade In", fadeInSlider, rangeOf (fadeInSeconds), defaults.fadeInSeconds, "s");
    sliderRow (fadeOutLabel, "Fade Out", fadeOutSlider, rangeOf (fadeOutSeconds), defaults.fadeOutSeconds, "s");
    comboRow (fadeShapeLabel, "Fade Shape", fadeShapeCombo, { "Tukey (cosine)", "Linear" });
    sliderRow (levelLabel, "Level", levelSlider, rangeOf (levelDbfs), defaults.levelDbfs, "dBFS");

    // Logarithmic, so that the low frequencies can be set by dragging too:
    // the middle of each track is the geometric middle of its range.
    for (auto* slider : { &startFrequencySlider, &endFrequencySlider })
        slider->setSkewFactorFromMidPoint (std::sqrt (slider->getMinimum() * slider->getMaximum()));

    juce::StringArray sampleRateItems;

    // Items are added in table order, so an item's index is also the index of its rate. The
    // rounded text is for display and is never parsed back.
    for (const auto rate : sampleRates)
        sampleRateItems.add (juce::String (juce::roundToInt (rate)));

    comboRow (sampleRateLabel, "Sample Rate", sampleRateCombo, sampleRateItems);

    // Stays at the first rate if the default is not in the table.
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
    // The index is cast to and from BitDepth, so the items above must keep the order of that
    // enumeration.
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
    {
        slider->onValueChange = [this, slider]
        {
            // The note describes a value typed into one slider. A change of that same slider
            // leaves it standing, as the typed entry can itself change the value; a change of
            // another slider makes it outdated.
            if (slider != noteSlider)
                typedValueNote.clear();

            updateParametersFromControls (true);
        };
        slider->onTypedValueNote = [this, slider] (const juce::String& note)
        { typedValueNoted (*slider, note); };
    }

    for (auto* combo : { &typeCombo, &sampleRateCombo, &bitDepthCombo, &fadeShapeCombo })
        combo->onChange = [this]
        {
            typedValueNote.clear();
            updateParametersFromControls (true);
        };

    // The name is not part of the signal, so false keeps the current sweep and anything that is
    // playing.
    outputNameEditor.onTextChange = [this]
    {
        typedValueNote.clear();
        updateParametersFromControls (false);
    };
    chooseFolderButton.onClick = [this]
    { chooseOutputFolder (nullptr); };

    // Fills the parameters from the initial control values. False because there is no sweep to
    // discard yet.
    updateParametersFromControls (false);
}

// Builds the whole set anew from the controls at each call, so the parameters never drift from
// what is shown. With affectsSignal the existing sweep no longer matches: running work is
// cancelled, playback stops and the result is released. Validation and buttons are updated last,
// when all of that state is settled.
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
    // With nothing selected the index is -1, which fails the test and gives the fallback rate.
    fromControls.sampleRate = juce::isPositiveAndBelow (rateIndex, numSampleRates) ? sampleRates[rateIndex] : (double) SampleRateData::fallbackSampleRate;

    fromControls.bitDepth = (SweepParameters::BitDepth) bitDepthCombo.getSelectedItemIndex();
    fromControls.outputName = outputNameEditor.getText();
    // The label doubles as the store of the chosen folder; its text is the path itself.
    fromControls.outputFolder = outputFolderLabel.getText();
    fromControls.existingFilePolicy = SweepParameters::ExistingFilePolicy::AppendNumber;

    parameters = fromControls;

    if (affectsSignal)
    {
        // A generation carries the number it was started with. If it began at 4 and a slider moves
        // the count to 5, generationFinished sees the difference and drops the sweep.
        ++settingsVersion;

        if (measurement != nullptr)
            measurement->cancelForSettingsChange();

        // A deconvolution of the old sweep is of no use any more.
        jobs.cancelRunning();

        // The player shares ownership of the result, so it has to let go as well before the
        // buffers can be freed.
        if (player.isPlaying())
            stopPlayback();

        if (currentResult != nullptr)
        {
            // The move leaves currentResult null, which is what makes updateButtonStates below
            // disable Play, Measure and Export.
            releaseInBackground (std::move (currentResult));
            appendLog (LogText::sweepDiscarded());
        }
    }

    updateValidationDisplay();
    updateButtonStates();
}

void MainComponent::updateValidationDisplay()
{
    const auto messages = parameters.validate();
    validationHighlight.show (messages);
    // This is also what enables Generate again after onGenerate has disabled it.
    generateButton.setEnabled (messages.isEmpty());

    // The note is added to a copy made for display. It appears in front of the messages but
    // neither highlights a field nor disables Generate.
    auto shown = messages;

    if (typedValueNote.isNotEmpty())
        shown.insert (0, typedValueNote);

    validationLabel.setText (shown.joinIntoString (" | "), juce::dontSendNotification);
}

void MainComponent::typedValueNoted (const juce::Slider& slider, const juce::String& note)
{
    typedValueNote = note;
    // The address is kept only to compare against the slider that changes later.
    noteSlider = &slider;
    updateValidationDisplay();
}

// Derives each button from the current state instead of switching it at single events, so callers
// only have to call this after changing the result, the player, the export or the measurement.
void MainComponent::updateButtonStates()
{
    const auto hasResult = currentResult != nullptr;
    const auto playing = player.isPlaying();

    // Until the workflow exists (while the settings panel is built) nothing measures.
    const auto measuring = measurement != nullptr && measurement->isBusy();

    playButton.setEnabled (hasResult && ! playing && ! measuring);
    // Stop ends a measurement and its deconvolution as it ends playback.
    stopButton.setEnabled (playing || measuring);
    // Compares identities: the result now being written cannot be exported a second time
    // meanwhile, but a newly generated one can.
    exportButton.setEnabled (hasResult && currentResult.get() != exportingResult && parameters.isValid());
    measureButton.setEnabled (hasResult && ! playing && ! measuring);
    // A recording needs the current sweep to be opened, while a saved measurement below needs no
    // sweep at all.
    openRecordingButton.setEnabled (hasResult && ! measuring);
    openMeasurementButton.setEnabled (measurement != nullptr);
    audioSettingsButton.setEnabled (! measuring && ! playing);
}

// Returns at once; the dialog runs asynchronously. The continuation may be null and is called only
// when an existing folder was picked, after the parameters have taken it in.
void MainComponent::chooseOutputFolder (std::function<void()> afterwards)
{
    // The callback keeps the chooser alive while the dialog is open.
    auto chooser = std::make_shared<juce::FileChooser> ("Choose output folder",
                                                        juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                                                        juce::String(),
                                                        true,
                                                        false,
                                                        nullptr);

    // The component may be destroyed while the dialog is open, so the callback checks this pointer
    // before it touches anything. The continuations passed in capture this and rely on the same
    // check.
    juce::Component::SafePointer<MainComponent> safeThis (this);

    chooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
        [safeThis, chooser, afterwards = std::move (afterwards)] (const juce::FileChooser&)
        {
            auto* self = safeThis.getComponent();

            if (self == nullptr)
                return;

            const auto folder = chooser->getResult();

            // A dismissed dialog yields an empty file, which does not exist.
            if (! folder.exists())
                return;

            self->outputFolderLabel.setText (folder.getFullPathName(), juce::dontSendNotification);
            // Must come before the continuation, which reads the folder from the parameters. A
            // folder does not change the signal, so the sweep is kept.
            self->updateParametersFromControls (false);

            if (afterwards != nullptr)
                afterwards();
        },
        nullptr);
}

//==============================================================================
bool MainComponent::launchThread (std::function<void()> job)
{
    // Holds the new thread back until the launch call has returned, so the job cannot begin before
    // then. The event is shared because either side may finish with it last.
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
    return jobs.launch (std::move (job));
}

// Accepts an owner of any type, because a shared pointer to void still deletes the object by its
// real type. The buffers go with the last reference, so if another job still holds the result,
// they are freed when that job lets go.
void MainComponent::releaseInBackground (std::shared_ptr<const void> result)
{
    if (result == nullptr)
        return;

    // The job frees its function, and with it this reference, before it
    // ends; should no thread start, the reference goes right here instead.
    jobs.launch ([last = std::move (result)] {});
}

void MainComponent::onGenerate()
{
    if (! parameters.isValid())
    {
        appendLog (LogText::invalidParameters());
        return;
    }

    appendLog (LogText::generating());
    // Prevents a second press while the job runs. Both generationFinished and the failure branch
    // below enable it again through updateValidationDisplay.
    generateButton.setEnabled (false);

    // The job works on copies, since the message thread may change the members while it runs. The
    // pointer to the component is followed only in the posted callback, back on the message
    // thread.
    const auto jobParameters = parameters;
    const auto jobVersion = settingsVersion;
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    const auto started = launchJob ([safeThis, jobParameters, jobVersion]
                                    {
                                        // Moved into the holder and out of it again: the buffers are never copied.
                                        auto holder = std::make_shared<SweepGenerator::Result> (SweepGenerator::generate (jobParameters, ParallelRanges::availableCores(), JobRunner::cancellationOfThisJob()));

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
    // Cancelled only for a stop or a close, when nothing waits for the sweep.
    const auto givenUp = ! jobResult.ok() && jobResult.failure->kind == Failure::Kind::cancelled;

    // A sweep for outdated settings is dropped even if it was generated without error.
    if (jobVersion != settingsVersion || ! jobResult.ok())
    {
        // The log line is made before the result is moved away, because it reads the failure's
        // message. Outdated settings come first, so a job cancelled by a settings change is
        // reported as discarded, not as cancelled.
        const auto line = jobVersion != settingsVersion ? LogText::generationDiscarded()
                          : givenUp                     ? LogText::generationCancelled()
                                                        : LogText::generationError (jobResult.failure->message);
        releaseInBackground (std::make_shared<SweepGenerator::Result> (std::move (jobResult)));
        appendLog (line);
        updateValidationDisplay();
        return;
    }

    // Installs the new result and passes the previous one on to be freed in one step. For a first
    // sweep the previous one is null, which releaseInBackground ignores.
    releaseInBackground (std::exchange (currentResult, std::make_shared<SweepGenerator::Result> (std::move (jobResult))));
    updateButtonStates();
    updateValidationDisplay();

    // Reads from currentResult because jobResult has been moved from.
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

    // Here the parameters are read after the dialog, not taken from the copy above, which has no
    // folder. The callback runs only while the component still exists.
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
    // The name or folder may have become invalid while the dialog was open.
    if (! exportParameters.isValid())
    {
        appendLog (LogText::invalidParameters());
        return;
    }

    appendLog (LogText::exporting());
    // A bare address used as a marker; the job's own shared pointer keeps the result alive.
    // Updating the buttons right after disables Export for this result.
    exportingResult = currentResult.get();
    updateButtonStates();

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
        // No job will report back, so the marker is cleared here or Export would stay disabled for
        // this sweep.
        exportingResult = nullptr;
        appendLog (LogText::exportThreadFailed());
        updateButtonStates();
    }
}

void MainComponent::exportFinished (const WavExporter::Result& outcome)
{
    exportingResult = nullptr;

    if (outcome.ok())
    {
        for (const auto& line : LogText::exportComplete (outcome.sweepFile, outcome.inverseFile))
            appendLog (line);
    }
    else
    {
        appendLog (LogText::exportError (outcome.failure->message));
    }

    updateButtonStates();
}

//==============================================================================
void MainComponent::onPlay()
{
    // The same conditions that enable the Play button, tested again for a call that comes in
    // another way.
    if (currentResult == nullptr || player.isPlaying() || measurement->isBusy())
        return;

    // The sweep itself, shared: a later generation replaces the result rather than changing it.
    std::shared_ptr<const juce::AudioBuffer<float>> sweep (currentResult, &currentResult->sweep);
    const auto outputChannel = measurement->getSetup().outputChannel;
    // The pointer handed over leads to the sweep alone but owns the whole result, inverse
    // included. The rate can come from the parameters because a change of sample rate discards the
    // sweep, so the two agree while a result exists.
    const auto started = player.start (std::move (sweep), parameters.sampleRate, outputChannel);

    switch (started.problem)
    {
        // Without a device nothing would ever pull the sweep, and playback would never end.
        case SweepPlayer::Problem::noDevice:
            appendLog (LogText::noOutputDevice());
            return;

        case SweepPlayer::Problem::unsupportedRate:
            appendLog (LogText::measureUnsupportedRate (parameters.sampleRate, started.availableRates));
            return;

        case SweepPlayer::Problem::missingChannel:
            // Channels count from 0 in the setup and from 1 in the message: index 2 is reported as
            // channel 3.
            appendLog (MeasurementText::measureProblem (MeasurementText::channelMissing ("output", outputChannel + 1, started.outputCount)));
            return;

        case SweepPlayer::Problem::none:
            break;
    }

    updateButtonStates();
    appendLog (LogText::playing());
}

void MainComponent::onStop()
{
    // A measurement goes first and ends the handling here. The flags of all running jobs are
    // raised, so a deconvolution that follows the recording gives up too.
    if (measurement->isBusy())
    {
        jobs.cancelRunning();
        measurement->stop();
        return;
    }

    if (! player.isPlaying())
        return;

    stopPlayback();
    appendLog (LogText::playbackStopped());
}

void MainComponent::stopPlayback()
{
    // The player stops before its signal is taken from it, so that the sweep is no longer being
    // read when the reference is given up.
    player.stop();
    // A large sweep no longer loaded is freed off the message thread.
    releaseInBackground (player.takeSignal());
    updateButtonStates();
}

// Called through the player's onFinished when the sweep ends by itself. It releases the signal as
// stopPlayback does, but needs no stop and logs a different line.
void MainComponent::playbackFinished()
{
    releaseInBackground (player.takeSignal());
    updateButtonStates();
    appendLog (LogText::playbackFinished());
}

//==============================================================================
void MainComponent::onMeasure()
{
    if (currentResult == nullptr || player.isPlaying() || measurement->isBusy())
        return;

    // A deconvolution left from a cancelled measurement need not finish first.
    jobs.cancelRunning();
    // Comes after the cancellation, since a job launched from here on starts with its own lowered
    // flag and is not affected by it.
    measurement->startMeasurement();
}

void MainComponent::measurementStateChanged()
{
    updateButtonStates();
}

//==============================================================================
void MainComponent::appendLog (const juce::String& message)
{
    const auto line = "[" + juce::Time::getCurrentTime().formatted ("%H:%M:%S") + "] " + message + "\n";
    // Text goes in at the caret, which a click in the log may have moved, so it is sent to the end
    // first.
    logView.moveCaretToEnd();

    // New text takes the editor's current colour.
    logView.setColour (juce::TextEditor::textColourId, LogText::isError (message) ? logErrorColour : logTextColour);
    logView.insertTextAtCaret (line);
    // Back to the normal colour for later text; the line just inserted keeps the one it was given.
    logView.setColour (juce::TextEditor::textColourId, logTextColour);
}

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // A button takes Return itself; Space reaches here unused.
    if (key == juce::KeyPress::spaceKey)
    {
        // The cast gives null when nothing has the focus or when it is not a button. Buttons
        // outside this component are left alone, and a disabled one does not use up the key.
        if (auto* button = dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent());
            button != nullptr && isParentOf (button) && button->isEnabled())
        {
            button->triggerClick();
            return true;
        }
    }

    // False lets the key travel on to the parent component.
    return false;
}
