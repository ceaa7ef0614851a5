#pragma once

#include "engine/SweepGenerator.h"
#include "engine/SweepParameters.h"
#include "export/WavExporter.h"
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

    Everything here runs on the message thread. Generation and export run on
    short-lived background threads that work on their own copies and hand their
    outcome back through the message queue.
*/
class MainComponent : public juce::Component
    , public juce::ChangeListener
{
public:
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Reacts to the transport reaching the end of the sweep. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** juce::Thread::launch, made safe for jobs that end at once: in JUCE 8.0.6
        a thread that finishes before launch has returned deletes itself while
        launch still holds its start lock. The job waits until launch is done.
    */
    static bool launchThread (std::function<void()> job);

protected:
    /** Starts a background job on its own thread; false when no thread could
        be started. Every generation and export job goes through here.
    */
    virtual bool launchJob (std::function<void()> job);

private:
    friend struct MainComponentTestAccess;

    //==============================================================================
    void buildSettingsPanel();
    void updateParametersFromControls (bool affectsSignal);
    void updateValidationDisplay();
    void updateButtonStates();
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

    void onMeasure();
    void measurementStateChanged();

    void appendLog (const juce::String& message);

    //==============================================================================
    SweepParameters parameters;
    std::shared_ptr<SweepGenerator::Result> currentResult;
    juce::int32 settingsVersion = 0;

    juce::Viewport settingsViewport;
    std::unique_ptr<juce::Component> settingsContent;

    juce::Label titleLabel;

    juce::Label typeLabel, startFrequencyLabel, endFrequencyLabel, sweepTimeLabel,
        preSilenceLabel, postSilenceLabel, fadeInLabel, fadeOutLabel, fadeShapeLabel,
        levelLabel, sampleRateLabel, bitDepthLabel;

    juce::Label sweepHeading, timingHeading, fadesHeading, formatHeading, outputHeading;

    juce::ComboBox typeCombo, sampleRateCombo, bitDepthCombo, fadeShapeCombo;

    juce::Slider startFrequencySlider, endFrequencySlider, sweepTimeSlider, preSilenceSlider,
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

    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer audioSourcePlayer;
    juce::AudioTransportSource transportSource;
    std::unique_ptr<juce::MemoryAudioSource> memorySource;

    /** Last, so that it lets go of the device before the audio objects go. */
    std::unique_ptr<MeasurementWorkflow> measurement;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
