/*
 * Takes a measurement from playing the sweep to showing and exporting its impulse response. The
 * state goes from idle to measuring, where a timer follows the recorder, then to deconvolving,
 * where a background job analyses the recording, and back to idle; an opened recording joins at
 * the deconvolving step. Jobs own or share their data and report through the message queue,
 * guarded by a weak reference and, for deconvolutions, by a token that discards outdated results.
 * The finished outcome goes to a window made on first use. Saving and opening measurements is
 * passed to a store that shares the host's log and job launcher.
 */
#include "ui/MeasurementWorkflow.h"

#include "engine/LogText.h"
#include "engine/MeasurementAnalysis.h"
#include "engine/MeasurementText.h"
#include "engine/facts/SignalLimitsData.h"
#include "export/MeasurementFile.h"
#include "export/WavExporter.h"
#include "export/WavFileReader.h"
#include "export/WavInfoChunk.h"
#include "ui/ImpulseResponseView.h"
#include "ui/ImpulseResponseWindow.h"
#include "ui/JobRunner.h"
#include "ui/MeasurementStore.h"

#include <cmath>
#include <utility>

namespace
{
// The samples left divided by the rate, to one decimal: 72000 samples at 48000 Hz read "1.5 s
// left". Negative values are held at 0, so a recorder running past its total never shows negative
// time.
juce::String secondsLeftText (int samplesLeft, double sampleRate)
{
    return juce::String (juce::jmax (0.0, samplesLeft / sampleRate), 1) + " s left";
}
}

//==============================================================================
MeasurementWorkflow::MeasurementWorkflow (juce::AudioDeviceManager& manager, Host hostToUse)
    : host (std::move (hostToUse))
    , recorder (manager)
{
    // The bar shows the seconds left as its text, set at the start and on each timer tick, in
    // place of a percentage.
    progressBar.setPercentageDisplay (false);
    progressBar.setVisible (false);
    levelMeter.setVisible (false);

    MeasurementStore::Host storeHost;
    storeHost.log = host.log;
    storeHost.launchJob = host.launchJob;
    // showWindow creates the window when there is none, so it must run before the pointer is
    // followed.
    storeHost.showView = [this]() -> ImpulseResponseView&
    {
        showWindow();
        return window->getView();
    };
    // Returns null while no window has been made, which lets the store ask for the view without
    // opening one.
    storeHost.findView = [this]
    { return window != nullptr ? &window->getView() : nullptr; };
    store = std::make_unique<MeasurementStore> (std::move (storeHost));
}

MeasurementWorkflow::~MeasurementWorkflow()
{
    stopTimer();
    // Detaches from the device before the manager can go; a running job
    // finds no workflow when it reports back.
    recorder.stop();
}

//==============================================================================
void MeasurementWorkflow::startMeasurement()
{
    // Holding the sweep in a local pointer keeps it alive through this method even if the host
    // replaces its own.
    auto sweep = host.currentSweep();

    if (sweep == nullptr || isBusy())
        return;

    const auto sweepParameters = host.currentParameters();

    // Checked before the recorder is started, and every problem is logged, so that the user can
    // correct them all in one go.
    if (const auto problems = setup.validate(); ! problems.isEmpty())
    {
        for (const auto& problem : problems)
            host.log (MeasurementText::measureProblem (problem));

        return;
    }

    // Nothing of the workflow's state changes until the start has succeeded, so each early return
    // below leaves it idle with no progress shown.
    const auto started = recorder.start (sweep->sweep, sweepParameters.sampleRate, setup);

    switch (started.problem)
    {
        case DuplexRecorder::Problem::noDevice:
            host.log (LogText::measureNoDevice (started.deviceError));
            return;

        case DuplexRecorder::Problem::unsupportedRate:
            host.log (LogText::measureUnsupportedRate (sweepParameters.sampleRate, started.availableRates));
            return;

        case DuplexRecorder::Problem::noInput:
            host.log (LogText::measureNoInput());
            return;

        case DuplexRecorder::Problem::missingChannel:
            host.log (MeasurementText::measureProblem (started.channelProblem));
            return;

        case DuplexRecorder::Problem::none:
            break;
    }

    // The settings are derived from the sweep, so this must come before the pointer is moved away
    // on the next line. Both are kept for the deconvolution: the settings shown in the window may
    // be changed later, but the recording belongs to these.
    measuredSettings = SweepSettings::of (sweepParameters, *sweep);
    measuredSweep = std::move (sweep);
    measuredRate = sweepParameters.sampleRate;

    progress = 0.0;
    // The total is asked for only now, after the recorder has been started with this sweep and
    // setup.
    progressBar.setTextToDisplay (secondsLeftText (recorder.getTotalSamples(), measuredRate));
    levelMeter.reset();
    showProgress (true);

    host.log (LogText::measuring (recorder.getNumInputChannels(), measuredRate));
    // Set before the timer starts, because timerCallback stops the timer whenever the state isn't
    // measuring.
    setState (State::measuring);
    startTimerHz (updatesPerSecond);
}

// Polls the recorder on the message thread, so the display and the end of the recording are
// handled here and not in the audio callback.
void MeasurementWorkflow::timerCallback()
{
    if (state != State::measuring)
    {
        stopTimer();
        return;
    }

    const auto recorded = recorder.getNumSamplesRecorded();
    const auto total = recorder.getTotalSamples();

    // The fraction done, 24000 of 96000 samples giving 0.25. A total of 0 yields 0 instead of a
    // division by zero.
    progress = total > 0 ? (double) recorded / total : 0.0;
    progressBar.setTextToDisplay (secondsLeftText (total - recorded, measuredRate));
    levelMeter.setLevel (recorder.takePeak(), recorder.getClippedSamples() > 0);

    // Ends the measuring state: endRecording stops this timer and hands the recording to a
    // deconvolution job.
    if (recorder.isComplete())
        endRecording (true);
}

// Stops the timer and the recorder, then either launches the deconvolution or drops the recording.
// With keep false the state is still measuring on return, and the caller has to set it to idle, as
// cancel does. With keep true launchDeconvolution sets the next state.
void MeasurementWorkflow::endRecording (bool keep)
{
    stopTimer();
    recorder.stop();
    auto recording = recorder.takeRecording();
    showProgress (false);

    if (! keep)
    {
        // Gives up this share of the sweep, as no deconvolution will need it.
        measuredSweep.reset();
        return;
    }

    host.log (LogText::recordingComplete (recording.getNumSamples(), measuredRate, recording.getNumChannels(), recorder.getClippedSamples()));

    // Copies what the recorder knows about this run into a plain value, so the job never has to
    // ask the recorder, which may be busy with another measurement by then.
    Recorded recorded;
    recorded.repeats = recorder.getRepeats();
    recorded.referenceChannel = recorder.getReferenceChannel();
    recorded.dropouts = recorder.getDropouts();
    recorded.conditions = recorder.getConditions();

    const auto origin = "Measurement of " + juce::Time::getCurrentTime().formatted ("%H:%M:%S");
    // The exchange leaves measuredSweep null and makes the job its holder. The empty file argument
    // marks this as a measurement and not an opened recording.
    launchDeconvolution (std::exchange (measuredSweep, nullptr), measuredSettings, origin, std::move (recording), {}, recorded);
}

void MeasurementWorkflow::stop() { cancel (LogText::measurementStopped()); }

void MeasurementWorkflow::cancelForSettingsChange() { cancel (LogText::measurementCancelled()); }

// Shared by stop and cancelForSettingsChange, which differ only in the line logged. When idle it
// does nothing and logs nothing. Raising the token disowns a running job: one launched with token
// 4 reports back, finds 5 and is ignored. The state goes to idle last, so the host's callback sees
// the recording already ended.
void MeasurementWorkflow::cancel (const juce::String& line)
{
    if (! isBusy())
        return;

    // A deconvolution still running finds its token outdated when it reports.
    ++deconvolutionToken;

    if (state == State::measuring)
        endRecording (false);

    host.log (line);
    setState (State::idle);
}

void MeasurementWorkflow::setState (State newState)
{
    // Assigned before the host is told, since its callback may well ask for the state.
    state = newState;

    if (host.stateChanged != nullptr)
        host.stateChanged();
}

void MeasurementWorkflow::showProgress (bool shouldShow)
{
    progressBar.setVisible (shouldShow);
    levelMeter.setVisible (shouldShow);
}

//==============================================================================
void MeasurementWorkflow::openRecording()
{
    // Without a sweep there is nothing to deconvolve with, so the dialog isn't even opened.
    if (host.currentSweep() == nullptr || isBusy())
        return;

    // The callback keeps the chooser alive while the dialog is open.
    auto chooser = std::make_shared<juce::FileChooser> ("Open recording",
                                                        juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                                                        "*.wav;*.WAV",
                                                        true,
                                                        false,
                                                        nullptr);
    juce::WeakReference<MeasurementWorkflow> weakThis (this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [weakThis, chooser] (const juce::FileChooser&)
                          {
                              const auto file = chooser->getResult();

                              // A dismissed dialog leaves an empty File, which doesn't exist on
                              // disk and so ends here.
                              if (auto* self = weakThis.get(); self != nullptr && file.existsAsFile())
                                  self->deconvolveFile (file);
                          });
}

void MeasurementWorkflow::deconvolveFile (const juce::File& file)
{
    // The sweep may have been discarded, or a measurement begun, while the dialog was open.
    auto sweep = host.currentSweep();

    if (sweep == nullptr)
    {
        host.log (LogText::generateFirst());
        return;
    }

    if (isBusy())
        return;

    host.log (LogText::openingRecording (file));
    // Deconvolved with the current sweep: the one whose settings it keeps.
    const auto settings = SweepSettings::of (host.currentParameters(), *sweep);
    // The settings were taken first because this moves the sweep away. The empty buffer is filled
    // from the file by the job, and the default Recorded stands for a recording whose device facts
    // aren't known.
    launchDeconvolution (std::move (sweep),
                         settings,
                         "Recording " + file.getFileName(),
                         {},
                         file,
                         {});
}

//==============================================================================
void MeasurementWorkflow::launchDeconvolution (std::shared_ptr<const SweepGenerator::Result> sweep,
                                               const SweepSettings& settings,
                                               juce::String origin,
                                               juce::AudioBuffer<float> recording,
                                               juce::File file,
                                               const Recorded& recorded)
{
    // Each launch takes a new number, so an earlier job's result can no longer match. The job
    // carries this copy, and the comparison is made on the message thread, where the counter is
    // also changed; it needs no lock.
    const auto token = ++deconvolutionToken;
    setState (State::deconvolving);

    juce::WeakReference<MeasurementWorkflow> weakThis (this);
    // Owns the recording and a share of the sweep, and holds the workflow only weakly. It is
    // mutable because the recording is filled from the file or moved into the outcome.
    auto job = [weakThis, token, sweep = std::move (sweep), settings, origin = std::move (origin), recording = std::move (recording), file = std::move (file), recorded]() mutable
    {
        juce::StringArray errors;
        juce::StringArray notes;
        std::shared_ptr<const MeasurementOutcome> result;
        const auto sweepRate = settings.parameters.sampleRate;
        auto recordingRate = sweepRate;

        // An empty file means that the recording was captured with the job and was made at the
        // sweep's rate. Otherwise it is read here, off the message thread, and refused unless its
        // rate lies within the tolerance: a sweep at another rate wouldn't line up with it sample
        // for sample.
        if (file != juce::File())
        {
            auto read = WavFileReader::load (file);

            if (! read)
                errors.add (LogText::openError (read.failure().message));
            else if (std::abs (read->sampleRate - sweepRate) >= SignalLimitsData::rateTolerance)
                errors.add (LogText::recordingRateMismatch (read->sampleRate, sweepRate));
            else
                recording = std::move (read->samples);

            // The 0 after a failed read never reaches the analysis, since that failure has already
            // added an error.
            recordingRate = read ? read->sampleRate : 0.0;
        }

        if (errors.isEmpty())
        {
            // The input holds pointers to the job's own recording and sweep, so neither may be
            // moved away before analyse has returned.
            MeasurementAnalysis::Input input;
            input.recording = &recording;
            input.sampleRate = recordingRate;
            input.sweep = &sweep->sweep;
            input.inverse = &sweep->inverse;
            input.repeats = recorded.repeats;
            input.referenceChannel = recorded.referenceChannel;
            input.deviceDropouts = recorded.dropouts;
            input.isCancelled = JobRunner::cancellationOfThisJob();
            auto analysed = MeasurementAnalysis::analyse (input);

            if (! analysed.ok())
            {
                errors.add (file != juce::File() ? LogText::openError (analysed.failure().message)
                                                 : LogText::deconvolutionError (analysed.failure().message));
            }
            else
            {
                auto& measured = *analysed;

                // Reference timing and repeats are facts of a measurement, so an opened file gets
                // no notes about them.
                if (file == juce::File())
                {
                    notes.add (measured.referenceUsed ? MeasurementText::referenceTiming (measured.referenceDelay, recordingRate)
                                                      : MeasurementText::noReference());

                    // Counts the repeats that went into the average: with 4 played and 1 left out,
                    // it passes 3 and 4.
                    if (measured.repeats > 1)
                        notes.add (MeasurementText::repeatsAveraged (measured.repeats - measured.repeatsLeftOut.size(), measured.repeats));
                }

                // Reads the response before it is moved into the outcome below; the order of these
                // steps matters.
                notes.add (MeasurementText::noiseFloors (measured.response.tailDb));

                // A measurement says where its time zero is; an opened file has only the sweep's first sample.
                const auto timeZero = file != juce::File()     ? juce::String()
                                      : measured.referenceUsed ? juce::String ("time zero: the reference")
                                                               : juce::String ("time zero: the sweep's first sample played");
                // Recording and response are moved to avoid copying long buffers, while the sweep
                // and its inverse are only lent for the distortion curves.
                result = MeasurementOutcome::make (origin, std::move (measured.response), std::move (recording), recordingRate, file, &sweep->sweep, &sweep->inverse, timeZero, recorded.conditions, settings);
            }
        }

        // Posted after a failure too, with a null result, because deconvolutionFinished is what
        // brings the state back to idle.
        juce::MessageManager::callAsync ([weakThis, token, result, errors, notes]
                                         {
                                             if (auto* self = weakThis.get())
                                                 self->deconvolutionFinished (token, result, errors, notes); });
    };

    // No job means no report through the queue, so the state set above has to be undone here or
    // the workflow would stay busy.
    if (! host.launchJob (std::move (job)))
    {
        host.log (LogText::deconvolutionThreadFailed());
        setState (State::idle);
    }
}

void MeasurementWorkflow::deconvolutionFinished (int token, std::shared_ptr<const MeasurementOutcome> result, const juce::StringArray& errors, const juce::StringArray& notes)
{
    // Stopped, cancelled or superseded meanwhile: its line was logged then.
    if (token != deconvolutionToken || state != State::deconvolving)
        return;

    for (const auto& error : errors)
        host.log (error);

    // The result is null when the job met an error. The previous outcome then stays in place and
    // can still be exported.
    if (result != nullptr)
    {
        // Replaces only this object's pointer: an export job still working on the earlier outcome
        // keeps its own share.
        outcome = std::move (result);
        const auto& response = outcome->response;

        // Before the channels' lines, which the log's reader looks for last.
        for (const auto& note : notes)
            host.log (note);

        // Channels count from 0 in the vector but from 1 in the log, so channels[0] is logged as
        // channel 1.
        for (size_t channel = 0; channel < outcome->channels.size(); ++channel)
            host.log (LogText::impulseResponseChannel ((int) channel + 1, outcome->channels[channel].peakDbfs, outcome->channels[channel].directMs));

        for (const auto& text : response.warnings)
            host.log (LogText::warning (text));

        showOutcome();
    }

    // Reached after success and failure alike, once the log and the window are up to date, so the
    // host hears of the change last.
    setState (State::idle);
}

void MeasurementWorkflow::showOutcome()
{
    showWindow();
    window->getView().setOutcome (outcome);
}

// Makes the window on first use and keeps it from then on, so its position and contents survive
// being hidden. On return the window pointer is never null, which showOutcome and the store's
// showView rely on.
void MeasurementWorkflow::showWindow()
{
    if (window == nullptr)
    {
        window = std::make_unique<ImpulseResponseWindow>();
        auto& view = window->getView();
        // The callbacks may capture this plainly because the window belongs to this object.
        view.onExportImpulseResponse = [this]
        { exportImpulseResponse(); };
        view.onExportRecording = [this]
        { exportRecording(); };
        view.onSaveMeasurement = [this]
        { saveMeasurement(); };

        // Beside the main window the first time; where the user puts it afterwards.
        window->placeBesideMainWindow();
    }

    if (window->isMinimised())
        window->setMinimised (false);

    window->setVisible (true);
    // Raised without taking the keyboard focus, so the user's typing stays where it was.
    window->toFront (false);
}

//==============================================================================
void MeasurementWorkflow::exportImpulseResponse() { exportSignal (true); }

void MeasurementWorkflow::saveMeasurement() { store->save(); }
void MeasurementWorkflow::openMeasurement() { store->open(); }
void MeasurementWorkflow::saveMeasurementFile (const juce::File& file) { store->saveTo (file); }
void MeasurementWorkflow::openMeasurementFile (const juce::File& file) { store->openFrom (file); }

void MeasurementWorkflow::reportExport (const juce::String& line, bool failed)
{
    host.log (line);

    // The IR window covers the main window's log: it says it too.
    if (window != nullptr)
        window->getView().showStatus (line, failed);
}
void MeasurementWorkflow::exportRecording() { exportSignal (false); }

// Exports the impulse response or the raw recording. The view's own outcome is preferred, since it
// may be an older or reopened measurement; the latest one serves when there is no window or it
// shows none.
void MeasurementWorkflow::exportSignal (bool impulseResponse)
{
    // The outcome exported is the one selected when the button was pressed.
    auto shown = window != nullptr && window->getView().getOutcome() != nullptr ? window->getView().getOutcome() : outcome;

    if (shown == nullptr)
        return;

    juce::WeakReference<MeasurementWorkflow> weakThis (this);

    // The host may call back later, for instance after asking for a folder. The captured pointer
    // keeps the chosen outcome whatever is selected by then, and the weak reference covers a
    // workflow that has gone.
    host.withOutputFolder ([weakThis, impulseResponse, shown] (const SweepParameters& target)
                           {
                               auto* self = weakThis.get();

                               if (self == nullptr)
                                   return;

                               self->host.log (impulseResponse ? LogText::exportingImpulseResponse() : LogText::exportingRecording());

                               // Takes the target by value, so later changes to the settings don't
                               // affect a file being written.
                               auto job = [weakThis, impulseResponse, shown, target]
                               {
                                   // Refers into the shared outcome, which the job's capture keeps
                                   // alive. Buffer and rate are chosen by the same flag and must
                                   // stay a pair, as the response carries a rate of its own.
                                   const auto& buffer = impulseResponse ? shown->response.impulseResponse : shown->recording;
                                   const auto rate = impulseResponse ? shown->response.sampleRate : shown->sampleRate;

                                   // Both as 32-bit float: an IR has no natural full scale, and a raw
                                   // recording keeps its every sample.
                                   // An opened recording is named after its file, not after the settings.
                                   const auto name = shown->sourceFile != juce::File() ? shown->sourceFile.getFileNameWithoutExtension() : target.outputName;
                                   // For a response from an opened "hall.wav", the name passed is
                                   // "hall" with "_ir" as its suffix, which keeps it apart from
                                   // the "_recording" export.
                                   const auto written = WavExporter::exportSignal (target.outputFolder,
                                                                                   name,
                                                                                   impulseResponse ? "_ir" : "_recording",
                                                                                   impulseResponse ? "impulse response" : "recording",
                                                                                   buffer,
                                                                                   rate,
                                                                                   SweepParameters::BitDepth::Float32);

                                   auto line = ! written.ok() ? LogText::exportError (written.failure->message)
                                               : impulseResponse ? LogText::impulseResponseExported (written.file)
                                                                 : LogText::recordingExported (written.file);

                                   // The settings and date ride along in a LIST/INFO chunk.
                                   if (written.ok())
                                       if (const auto tagged = WavInfoChunk::appendTo (written.file, MeasurementFile::wavMetadata (shown->origin, shown->origin, juce::Time::getCurrentTime(), shown->response, shown->sweepSettings, impulseResponse ? "impulse response" : "recording")); ! tagged)
                                           line << " " << LogText::warning (tagged.failure().message);

                                   // Only the audio write decides whether the export failed. If
                                   // just the info chunk couldn't be added, the line gains a
                                   // warning but still counts as a success.
                                   juce::MessageManager::callAsync ([weakThis, line, failed = ! written.ok()]
                                                                    {
                                                                        if (auto* alive = weakThis.get())
                                                                            alive->reportExport (line, failed);
                                                                    });
                               };

                               // Without a thread the job never reports, so this line is the only
                               // sign that nothing was exported.
                               if (! self->host.launchJob (std::move (job)))
                                   self->host.log (LogText::exportThreadFailed()); });
}
