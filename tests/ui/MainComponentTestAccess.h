/*
 * Hands tests references to one MainComponent's controls, state and a few of its private actions,
 * so that a test can act on the real objects and read back what the component made of it. Nearly
 * everything returned refers to a live member rather than a copy, so it follows later changes and
 * dies with the component. The struct owns nothing and keeps no state beyond its reference. A test
 * that destroys and recreates the component therefore needs a new access object and must fetch its
 * controls again.
 */
#pragma once

#include "ui/MainComponent.h"

//==============================================================================
/** The tests' one way into MainComponent's private members. Tests drive the
    real controls through these references, exactly as a user's clicks would.
*/
struct MainComponentTestAccess
{
    // Stores only a reference, so the component must outlive this object. The fixture keeps to
    // that by resetting the access before the component.
    explicit MainComponentTestAccess (MainComponent& c)
        : component (c)
    {
    }

    // A live view: a reference kept across a control change shows the values after the change, and
    // it is const so that tests alter settings through the controls only.
    const SweepParameters& parameters() const { return component.parameters; }
    // Null while no sweep is held. The component keeps ownership, so fetch the pointer again after
    // anything that may replace or drop the result.
    const SweepGenerator::Result* currentResult() const { return component.currentResult.get(); }
    // A copy, unlike its neighbours: to see whether a change was counted, call it again and
    // compare.
    int settingsVersion() const { return component.settingsVersion; }

    juce::Viewport& settingsViewport() { return component.settingsViewport; }
    // The panel is held through a pointer and dereferenced here, so it must exist by the time a
    // test asks for it.
    juce::Component& settingsContent() { return *component.settingsContent; }
    juce::Label& titleLabel() { return component.titleLabel; }

    juce::Label& typeLabel() { return component.typeLabel; }
    juce::Label& startFrequencyLabel() { return component.startFrequencyLabel; }
    juce::Label& endFrequencyLabel() { return component.endFrequencyLabel; }
    juce::Label& sweepTimeLabel() { return component.sweepTimeLabel; }
    juce::Label& preSilenceLabel() { return component.preSilenceLabel; }
    juce::Label& postSilenceLabel() { return component.postSilenceLabel; }
    juce::Label& fadeInLabel() { return component.fadeInLabel; }
    juce::Label& fadeOutLabel() { return component.fadeOutLabel; }
    juce::Label& fadeShapeLabel() { return component.fadeShapeLabel; }
    juce::Label& levelLabel() { return component.levelLabel; }
    juce::Label& sampleRateLabel() { return component.sampleRateLabel; }
    juce::Label& bitDepthLabel() { return component.bitDepthLabel; }

    juce::Label& sweepHeading() { return component.sweepHeading; }
    juce::Label& timingHeading() { return component.timingHeading; }
    juce::Label& fadesHeading() { return component.fadesHeading; }
    juce::Label& formatHeading() { return component.formatHeading; }
    juce::Label& outputHeading() { return component.outputHeading; }

    juce::ComboBox& typeCombo() { return component.typeCombo; }
    juce::ComboBox& sampleRateCombo() { return component.sampleRateCombo; }
    juce::ComboBox& bitDepthCombo() { return component.bitDepthCombo; }
    juce::ComboBox& fadeShapeCombo() { return component.fadeShapeCombo; }

    juce::Slider& startFrequencySlider() { return component.startFrequencySlider; }
    juce::Slider& endFrequencySlider() { return component.endFrequencySlider; }
    juce::Slider& sweepTimeSlider() { return component.sweepTimeSlider; }
    juce::Slider& preSilenceSlider() { return component.preSilenceSlider; }
    juce::Slider& postSilenceSlider() { return component.postSilenceSlider; }
    juce::Slider& fadeInSlider() { return component.fadeInSlider; }
    juce::Slider& fadeOutSlider() { return component.fadeOutSlider; }
    juce::Slider& levelSlider() { return component.levelSlider; }

    juce::Label& outputNameLabel() { return component.outputNameLabel; }
    juce::TextEditor& outputNameEditor() { return component.outputNameEditor; }
    juce::TextButton& chooseFolderButton() { return component.chooseFolderButton; }
    juce::Label& outputFolderLabel() { return component.outputFolderLabel; }

    juce::TextButton& playButton() { return component.playButton; }
    juce::TextButton& stopButton() { return component.stopButton; }
    juce::TextEditor& logView() { return component.logView; }
    juce::TextButton& generateButton() { return component.generateButton; }
    juce::TextButton& exportButton() { return component.exportButton; }
    juce::Label& validationLabel() { return component.validationLabel; }
    // Const, so tests can ask which messages name a row but cannot change what is highlighted.
    const ValidationHighlight& validationHighlight() const { return component.validationHighlight; }
    juce::TextButton& measureButton() { return component.measureButton; }
    juce::TextButton& audioSettingsButton() { return component.audioSettingsButton; }
    juce::TextButton& openRecordingButton() { return component.openRecordingButton; }
    juce::TextButton& openMeasurementButton() { return component.openMeasurementButton; }
    juce::TextButton& impulseResponseButton() { return component.impulseResponseButton; }
    // Dereferenced like the settings panel: valid only while the component holds a workflow.
    MeasurementWorkflow& measurement() { return *component.measurement; }

    juce::AudioDeviceManager& deviceManager() { return component.deviceManager; }
    SweepPlayer& player() { return component.player; }

    /** What no enabled button reaches: the export without a current result,
        and a log line with any text.
    */
    void onExport() { component.onExport(); }
    // Takes the component's own path into the log, so the line gets its time stamp and colour just
    // as the component's messages do.
    void appendLog (const juce::String& message) { component.appendLog (message); }

    // A reference cannot be rebound, which is why the fixture makes a new access object along with
    // each new component.
    MainComponent& component;
};
