#pragma once

#include "device/OnDemandDeviceManager.h"
#include "device/SweepPlayer.h"
#include "engine/SweepGenerator.h"
#include "engine/SweepParameters.h"
#include "export/WavExporter.h"
#include "ui/CheckedSlider.h"
#include "ui/FocusRing.h"
#include "ui/JobRunner.h"
#include "ui/MeasurementWorkflow.h"
#include "ui/ValidationHighlight.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

//==============================================================================
/** The content of the main window: the settings panel, the buttons, the event
    log and the validation line, and the workflows behind them (generation,
    export, playback).

    Everything here runs on the message thread. Generation, export and
    deconvolution run on background threads owned by a JobRunner; they work on
    their own copies and hand their outcome back through the message queue.
    Closing the window cancels them and waits (bounded) until they have ended.
*/
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Space presses a focused button, as Return does. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The colour of the log's error lines. */
    static const juce::Colour logErrorColour;

    /** juce::Thread::launch, made safe for jobs that end at once: in JUCE 8.0.6
        a thread that finishes before launch has returned deletes itself while
        launch still holds its start lock. The job waits until launch is done.
    */
    static bool launchThread (std::function<void()> job);

protected:
    /** Starts a background job on a thread of the window's JobRunner; false
        when no thread could be started. Every generation, export and
        deconvolution job goes through here.
    */
    virtual bool launchJob (std::function<void()> job);

private:
    friend struct MainComponentTestAccess;

    //==============================================================================
    void buildSettingsPanel();
    void updateParametersFromControls (bool affectsSignal);
    void updateValidationDisplay();
    void updateButtonStates();
    /** A typed slider value was clamped or refused (or, empty, accepted). */
    void typedValueNoted (const juce::Slider& slider, const juce::String& note);
    /** Frees a result on a job thread: returning a large sweep's pages to the
        system takes long enough to stall the window.
    */
    void releaseInBackground (std::shared_ptr<const void> result);
    /** Asks for the output folder; once one is chosen, runs afterwards (when given). */
    void chooseOutputFolder (std::function<void()> afterwards);

    void onGenerate();
    void generationFinished (int jobVersion, SweepGenerator::Result& jobResult);

    void onExport();
    void doExport (const SweepParameters& exportParameters);
    void exportFinished (const WavExporter::Result& outcome);

    void onPlay();
    void onStop();
    void stopPlayback();
    void playbackFinished();

    void onMeasure();
    void measurementStateChanged();

    void appendLog (const juce::String& message);

    //==============================================================================
    SweepParameters parameters;
    std::shared_ptr<SweepGenerator::Result> currentResult;
    juce::int32 settingsVersion = 0;
    /** The sweep the latest export writes, until it reports; Export waits for a new one. */
    const SweepGenerator::Result* exportingResult = nullptr;

    /** What the validation line says of the last typed value, and the slider
        it was typed into; any other control's change clears it.
    */
    juce::String typedValueNote;
    const juce::Slider* noteSlider = nullptr;

    JobRunner jobs;

    juce::Viewport settingsViewport;
    std::unique_ptr<juce::Component> settingsContent;

    juce::Label titleLabel;

    juce::Label typeLabel, startFrequencyLabel, endFrequencyLabel, sweepTimeLabel,
        preSilenceLabel, postSilenceLabel, fadeInLabel, fadeOutLabel, fadeShapeLabel,
        levelLabel, sampleRateLabel, bitDepthLabel;

    juce::Label sweepHeading, timingHeading, fadesHeading, formatHeading, outputHeading;

    juce::ComboBox typeCombo, sampleRateCombo, bitDepthCombo, fadeShapeCombo;

    CheckedSlider startFrequencySlider, endFrequencySlider, sweepTimeSlider, preSilenceSlider,
        postSilenceSlider, fadeInSlider, fadeOutSlider, levelSlider;

    juce::Label outputNameLabel;
    juce::TextEditor outputNameEditor;
    juce::TextButton chooseFolderButton { "Choose Folder..." };
    juce::Label outputFolderLabel;

    juce::TextButton playButton { "Play" };
    juce::TextButton stopButton { "Stop" };
    juce::TextEditor logView;
    juce::TextButton generateButton { "Generate" };
    juce::TextButton exportButton { "Export WAVs" };
    juce::Label validationLabel;
    ValidationHighlight validationHighlight;
    juce::TextButton measureButton { "Measure" };
    juce::TextButton audioSettingsButton { "Audio Settings..." };
    juce::TextButton openRecordingButton { "Open Recording..." };
    juce::TextButton openMeasurementButton { "Open Measurement..." };
    juce::TextButton impulseResponseButton { "Impulse Response" };

    OnDemandDeviceManager deviceManager;
    SweepPlayer player { deviceManager };

    /** Last, so that it lets go of the device before the audio objects go. */
    std::unique_ptr<MeasurementWorkflow> measurement;

    /** Over every child; added last. */
    FocusRing focusRing { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
