#pragma once

#include "engine/Failure.h"
#include "engine/ImpulseResponseGate.h"
#include "ui/CsvExport.h"
#include "ui/DistortionView.h"
#include "ui/GatedResponseWorker.h"
#include "ui/MeasurementList.h"
#include "ui/MeasurementOutcome.h"
#include "ui/ResponsePlot.h"
#include "ui/RoomAcousticsView.h"
#include "ui/TimeFrequencyView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

//==============================================================================
/** The session's impulse responses: the list of measurements, and the shown
    ones overlaid in the plots: the IR over time (its envelope in dB, or the
    linear samples) with the direct sound marked, and in tabs the magnitude
    response with a choice of smoothing, the phase (wrapped or unwrapped, the
    direct sound's delay taken out), the group delay, the magnitude of the
    gated IR and the selected measurement's spectrogram. Below them the
    selected measurement's harmonics and warnings, the exports and what the
    last one came to. The CSV export runs on a background job.

    The gated responses are made on a background job while the Gated tab is
    up; until the newest gate's arrive, the plot keeps the curves it has and
    says it is computing. The gate's markers on the time plot can be dragged.

    Message thread only; it only reads the shared outcomes.
*/
class ImpulseResponseView : public juce::Component
    , private juce::ChangeListener
{
public:
    ImpulseResponseView();
    ~ImpulseResponseView() override;

    /** Adds an outcome to the list (named after its origin) and selects it;
        null changes nothing.
    */
    void setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome);

    /** Adds an outcome under a name of its own (a saved measurement's), made
        when given (else now), and selects it.
    */
    void addMeasurement (std::shared_ptr<const MeasurementOutcome> newOutcome, const juce::String& name, juce::Time made = {});

    /** The selected measurement: the one the exports write; null when none. */
    std::shared_ptr<const MeasurementOutcome> getOutcome() const;

    /** The presses of the export and save buttons. */
    std::function<void()> onExportImpulseResponse, onExportRecording, onSaveMeasurement;

    /** Shows how an export or a save ended, beside the buttons: the log's
        line, in the warning colour when it failed.
    */
    void showStatus (const juce::String& line, bool failed);

    /** Writes what the plots show as CSV (see MeasurementCsv) on a
        background job, the gate set now included; the status line says how
        it ended, and finished (when given) hears it too, on the message
        thread. One at a time: Export CSV... is disabled meanwhile, and a
        call while one runs does nothing.
    */
    void exportCsv (const juce::File& file, std::function<void (const Outcome<juce::File>&)> finished = nullptr);

    /** True from exportCsv until its outcome is shown. */
    bool isExportingCsv() const noexcept { return exportingCsv; }

    /** How much of the response the envelope shows, in ms: the decay by
        60 dB and half as long again, within the response's length.
    */
    static double envelopeSpanMs (const MeasurementOutcome& shown, double lengthMs);

    /** The colour of each channel's curves for a measurement listed first. */
    static juce::Colour channelColour (int channel);

    /** The gate as the fields set it, for one measurement's IR. */
    ImpulseResponseGate gateFor (const MeasurementOutcome& shown, int channel) const;

    /** Whether the view's window can be seen: a hidden one's gated curves are
        not made (the job running is cancelled), and are made again when it
        shows. Shown unless told otherwise.
    */
    void setOnScreen (bool shouldBeOnScreen);

    /** True while the gated curves being made are not yet shown. */
    bool isComputingGated() const noexcept { return gatedWorker.isBusy(); }

    /** Called when the gated plot has taken the newest gate's curves. */
    std::function<void()> onGatedShown;

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    enum TimeView
    {
        envelopeView,
        linearView
    };

    enum Tab
    {
        magnitudeTab,
        phaseTab,
        groupDelayTab,
        gatedTab,
        roomAcousticsTab,
        distortionTab,
        spectrogramTab
    };

    MeasurementList measurementList;
    juce::Label headingLabel, harmonicsLabel, warningsLabel, statusLabel;
    ResponsePlot envelopePlot, magnitudePlot, phasePlot, groupDelayPlot, gatedPlot;
    juce::ComboBox timeViewCombo, smoothingCombo, phaseCombo, gateShapeCombo;
    juce::Label smoothingLabel, gateLabel;
    juce::Slider gateStartSlider, gateEndSlider;
    RoomAcousticsView roomAcousticsView;
    DistortionView distortionView;
    TimeFrequencyView spectrogramView;
    juce::TabbedComponent analysisTabs { juce::TabbedButtonBar::TabsAtTop };
    juce::TextButton exportImpulseResponseButton { "Export IR" };
    juce::TextButton exportRecordingButton { "Export Recording" };
    juce::TextButton exportCsvButton { "Export CSV..." };
    juce::TextButton saveMeasurementButton { "Save Measurement..." };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void listChanged();
    void showHeading();
    void showTime();
    void showMarkers();
    void showMagnitude();
    void showPhase();
    void showGated();
    void gatedResponsesArrived (GatedResponseWorker::Responses responses);

    /** What the gate set now asks for; keeps the names, colours and band of
        its curves for when they arrive.
    */
    GatedResponseWorker::Request gatedRequest();
    juce::String gatedTitle() const;
    void chooseCsvFile();

    /** What the file is made of, as the plots and the gate are now. */
    CsvExport csvExportNow();
    void csvExported (const Outcome<juce::File>& written);

    std::unique_ptr<juce::FileChooser> chooser;

    /** The names and colours of the curves of the newest gated request, in its order. */
    std::vector<ResponsePlot::Curve> gatedCurves;
    double gatedLowHz = 0.0, gatedHighHz = 0.0;
    bool onScreen = true;
    bool exportingCsv = false;
    std::function<void (const Outcome<juce::File>&)> csvFinished;

    /** The CSV export's job; it owns copies of all it reads. */
    JobRunner csvJobs;

    /** Last, so that its job is cancelled and joined before the rest goes. */
    GatedResponseWorker gatedWorker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpulseResponseView)
};
