#pragma once

#include "device/DuplexRecorder.h"
#include "engine/SweepGenerator.h"
#include "engine/SweepParameters.h"
#include "engine/SweepSettings.h"
#include "ui/InputLevelMeter.h"
#include "ui/MeasurementOutcome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ImpulseResponseWindow;
class MeasurementStore;

//==============================================================================
/** The measurement: play the current sweep and record the input in one pass,
    deconvolve the recording on a background thread, and show the impulse
    response in its own window, with its exports; or the same for a recording
    opened from a file.

    Its state (idle, measuring, deconvolving) is its own; the main component
    asks it rather than reading its buttons. Message thread only; background
    jobs own copies of what they read and come back through the message queue,
    to a workflow that may be gone by then.
*/
class MeasurementWorkflow : private juce::Timer
{
public:
    enum class State
    {
        idle,
        measuring,
        deconvolving
    };

    /** What the workflow needs of the window that holds it. */
    struct Host
    {
        /** One event-log line. */
        std::function<void (const juce::String&)> log;

        /** Starts a background job; false when no thread could be started. */
        std::function<bool (std::function<void()>)> launchJob;

        /** The sweep that is loaded (null when none) and the settings it was made with. */
        std::function<std::shared_ptr<const SweepGenerator::Result>()> currentSweep;
        std::function<SweepParameters()> currentParameters;

        /** Calls back with the settings once an output folder is set, asking
            for one first when none is (a cancelled dialog calls nothing).
        */
        std::function<void (std::function<void (const SweepParameters&)>)> withOutputFolder;

        /** The state changed: the buttons need a refresh. */
        std::function<void()> stateChanged;
    };

    MeasurementWorkflow (juce::AudioDeviceManager& deviceManager, Host host);
    ~MeasurementWorkflow() override;

    State getState() const noexcept { return state; }
    bool isBusy() const noexcept { return state != State::idle; }

    /** The channels, reference and repeats of the next measurement; they hold
        for the session (nothing is saved).
    */
    void setSetup (const MeasurementSetup& newSetup) { setup = newSetup; }
    const MeasurementSetup& getSetup() const noexcept { return setup; }

    /** Plays the loaded sweep and records; logs why when it cannot. */
    void startMeasurement();

    /** Stop: ends a measurement or its deconvolution, keeping nothing. */
    void stop();

    /** A signal setting changed: as stop, with its own log line. */
    void cancelForSettingsChange();

    /** Asks for a WAV recording of the loaded sweep and deconvolves it. */
    void openRecording();

    /** Deconvolves a recording read from a file (what the dialog's answer runs). */
    void deconvolveFile (const juce::File& file);

    void exportImpulseResponse();
    void exportRecording();

    /** Shows the impulse-response window (made the first time), with what it
        holds, in front.
    */
    void showWindow();

    /** Asks for a file and saves the selected measurement in it. */
    void saveMeasurement();

    /** Asks for a saved measurement and adds it to the window's list. */
    void openMeasurement();

    /** Reads a saved measurement on a job and adds it to the list. */
    void openMeasurementFile (const juce::File& file);

    /** Saves the selected measurement to a file on a job. */
    void saveMeasurementFile (const juce::File& file);

    //==============================================================================
    /** Shown while measuring; the main component places them. */
    juce::ProgressBar& getProgressBar() noexcept { return progressBar; }
    InputLevelMeter& getLevelMeter() noexcept { return levelMeter; }

    DuplexRecorder& getRecorder() noexcept { return recorder; }

    /** The outcome shown in the impulse-response window; null before the first. */
    std::shared_ptr<const MeasurementOutcome> getOutcome() const noexcept { return outcome; }

    /** The impulse-response window, once it has been opened. */
    ImpulseResponseWindow* getWindow() const noexcept { return window.get(); }

    /** The shortest time between two updates of the progress and the meter. */
    static constexpr int updatesPerSecond = InputLevelMeter::updatesPerSecond;

private:
    void timerCallback() override;

    void endRecording (bool keep);
    void cancel (const juce::String& line);
    void setState (State newState);
    void showProgress (bool shouldShow);

    /** Runs the deconvolution of a recording on a job; reading the file first
        when one is given.
    */
    /** What the device layer said about the recording being deconvolved. */
    struct Recorded
    {
        int repeats = 1;
        int referenceChannel = -1;
        int dropouts = 0;
        std::optional<MeasurementConditions> conditions;
    };

    void launchDeconvolution (std::shared_ptr<const SweepGenerator::Result> sweep,
                              const SweepSettings& settings,
                              juce::String origin,
                              juce::AudioBuffer<float> recording,
                              juce::File file,
                              const Recorded& recorded);
    void deconvolutionFinished (int token, std::shared_ptr<const MeasurementOutcome> result, const juce::StringArray& errors, const juce::StringArray& notes);
    void showOutcome();

    void exportSignal (bool impulseResponse);
    void reportExport (const juce::String& line, bool failed);

    Host host;

    State state = State::idle;

    /** Bumped whenever a running deconvolution stops being wanted. */
    int deconvolutionToken = 0;

    DuplexRecorder recorder;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    InputLevelMeter levelMeter;

    /** What the running measurement plays and deconvolves with: a copy, as
        the loaded sweep may be discarded meanwhile; shared with its job.
    */
    std::shared_ptr<const SweepGenerator::Result> measuredSweep;
    SweepSettings measuredSettings;
    double measuredRate = 0.0;

    MeasurementSetup setup;

    std::shared_ptr<const MeasurementOutcome> outcome;
    std::unique_ptr<ImpulseResponseWindow> window;
    std::unique_ptr<MeasurementStore> store;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MeasurementWorkflow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasurementWorkflow)
};
