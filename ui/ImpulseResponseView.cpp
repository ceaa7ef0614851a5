/*
 * Shows the measurements of a list as plots of time, magnitude, phase, group delay and gated
 * response, and exports them. A change of the list runs listChanged(), which hands the selected
 * outcome to the analysis views and rebuilds the plots from the shown entries; a control rebuilds
 * just the plots it concerns. Gated curves take a detour: showGated() sends a request to a worker,
 * and gatedResponsesArrived() draws the answer with the names and limits that gatedRequest()
 * stored. The CSV export copies the plots on the message thread and writes them in a job, whose
 * result comes back as a message.
 */
#include "ui/ImpulseResponseView.h"

#include "engine/ImpulseResponseAnalysis.h"
#include "engine/LogText.h"
#include "ui/DarkLookAndFeel.h"
#include "ui/MeasurementCsv.h"

#include <cmath>
#include <utility>

namespace
{
constexpr double envelopeFloorDb = -90.0;
// A loudest level below this counts as this, so silence cannot drag the axis down without end:
// -150 dB gives an axis from -216 to -144 dB.
constexpr double magnitudeFloorDb = -150.0;
constexpr double magnitudeRangeDb = 72.0;

/** Where the gate opens and closes by default, re the direct sound: a
    loudspeaker's response before a typical room's first reflection.
*/
constexpr double defaultGateBeforeMs = 1.0;
constexpr double defaultGateAfterMs = 5.0;

constexpr int pointsPerOctave = 48;
constexpr int listWidth = 250;
constexpr int controlRowHeight = 26;

// Calls function with entry, channel index and channel for the channels of the shown entries, in
// list order. A hidden entry is skipped even when it is the selected one.
template <typename Function>
void forEachShownChannel (const MeasurementList& list, Function&& function)
{
    for (const auto& entry : list.getEntries())
        if (entry.shown)
            for (int channel = 0; channel < (int) entry.outcome->channels.size(); ++channel)
                function (entry, channel, entry.outcome->channels[(size_t) channel]);
}

// Makes a curve with name and colour but no points. The colour depends on entry and channel alone,
// so a channel looks the same on each plot: with firstColour 2, its second channel takes colour 3.
ResponsePlot::Curve curveFor (const MeasurementList::Entry& entry, int channel)
{
    ResponsePlot::Curve curve;
    curve.colour = DarkLookAndFeel::Palette::curve (entry.firstColour + channel);
    curve.name = MeasurementList::curveName (entry, channel);
    return curve;
}

}

//==============================================================================
double ImpulseResponseView::envelopeSpanMs (const MeasurementOutcome& shown, double lengthMs)
{
    // Up to where the last channel has decayed by 60 dB, with room after it:
    // the decay is what matters, and the noise after it would squeeze it.
    auto decayedMs = 0.0;

    // Searches each channel from its end for the last point above -60 dB, so that a dip on the way
    // down does not pass for the end of the decay. The test i-- > 0 visits index 0 and still stops
    // before the unsigned index is used wrapped round.
    for (const auto& c : shown.channels)
        for (size_t i = c.envelopeDb.size(); i-- > 0;)
            if (c.envelopeDb[i] > -60.0f)
            {
                decayedMs = juce::jmax (decayedMs, (double) (i + 1) * c.envelopeStepMs);
                break;
            }

    // Half as long again as the decay plus 10 ms, but at least 20 ms and at most the whole IR: 200
    // ms of decay in an IR of 1000 ms give 310 ms, and 4 ms give 16, raised to 20. The jmin and
    // jmax keep the lower limit from passing the upper one when the IR is shorter than 20 ms.
    return juce::jlimit (juce::jmin (20.0, lengthMs), juce::jmax (1.0, lengthMs), 1.5 * decayedMs + 10.0);
}

juce::Colour ImpulseResponseView::channelColour (int channel)
{
    return DarkLookAndFeel::Palette::curve (channel);
}

ImpulseResponseView::ImpulseResponseView()
{
    headingLabel.setFont (juce::FontOptions (15.0f));
    harmonicsLabel.setFont (juce::FontOptions (13.0f));
    warningsLabel.setFont (juce::FontOptions (13.0f));
    statusLabel.setFont (juce::FontOptions (13.0f));
    warningsLabel.setColour (juce::Label::textColourId, juce::Colour (DarkLookAndFeel::Palette::warning));

    envelopePlot.setTitle ("Envelope");
    magnitudePlot.setTitle ("Magnitude response");
    phasePlot.setTitle ("Phase");
    groupDelayPlot.setTitle ("Group delay");
    gatedPlot.setTitle ("Gated magnitude response");

    // Item ids start at 1 because JUCE keeps 0 for no selection. The rest of the code goes by item
    // index, which starts at 0.
    timeViewCombo.addItem ("Envelope (ETC, dB)", 1);
    timeViewCombo.addItem ("Linear", 2);
    timeViewCombo.setSelectedItemIndex (envelopeView, juce::dontSendNotification);
    timeViewCombo.setTitle ("Time view");
    timeViewCombo.onChange = [this]
    { showTime(); };

    smoothingLabel.setText ("Smoothing", juce::dontSendNotification);
    smoothingLabel.setFont (juce::FontOptions (13.0f));
    smoothingLabel.setJustificationType (juce::Justification::centredRight);
    // The item index picks the row of magnitudeDb in showMagnitude() and the entry of the list in
    // gatedRequest(), so a moved or added item has to change in both places.
    smoothingCombo.addItem ("None", 1);
    smoothingCombo.addItem ("1/12 octave", 2);
    smoothingCombo.addItem ("1/3 octave", 3);
    smoothingCombo.setSelectedItemIndex (MeasurementOutcome::twelfthOctave, juce::dontSendNotification);
    smoothingCombo.setTitle ("Smoothing");
    smoothingCombo.onChange = [this]
    {
        showMagnitude();
        showGated();
    };

    phaseCombo.addItem ("Wrapped phase", 1);
    phaseCombo.addItem ("Unwrapped phase", 2);
    phaseCombo.setSelectedItemIndex (0, juce::dontSendNotification);
    phaseCombo.setTitle ("Phase");
    phaseCombo.onChange = [this]
    { showPhase(); };

    gateLabel.setText ("Gate (ms)", juce::dontSendNotification);
    gateLabel.setFont (juce::FontOptions (13.0f));
    gateLabel.setJustificationType (juce::Justification::centredRight);

    for (auto* slider : { &gateStartSlider, &gateEndSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearBar);
        // Provisional, until addMeasurement() fits the range to the IR's length. Set before
        // onValueChange exists, so nothing is drawn from here.
        slider->setRange (0.0, 1000.0, 0.01);
        slider->setNumDecimalPlacesToDisplay (2);
        // Dragging a gate marker on the time plot ends up here too, since the marker sets its
        // slider with a notification.
        slider->onValueChange = [this]
        {
            showGated();
            showMarkers();
        };
    }

    gateStartSlider.setTitle ("Gate start");
    gateEndSlider.setTitle ("Gate end");
    // In the order of the shapes listed in gateFor(), which this combo's index picks from.
    gateShapeCombo.addItem ("Rectangular", 1);
    gateShapeCombo.addItem ("Hann halves", 2);
    gateShapeCombo.addItem ("Tukey", 3);
    gateShapeCombo.setSelectedItemIndex (1, juce::dontSendNotification);
    gateShapeCombo.setTitle ("Gate shape");
    gateShapeCombo.onChange = [this]
    { showGated(); };

    const auto tabColour = juce::Colour (DarkLookAndFeel::Palette::panel);
    // The last argument, false, leaves the plots and views in this object's ownership instead of
    // the tab component's. The order of the tabs matters: gatedTab is compared with the current
    // tab's index.
    analysisTabs.addTab ("Magnitude", tabColour, &magnitudePlot, false);
    analysisTabs.addTab ("Phase", tabColour, &phasePlot, false);
    analysisTabs.addTab ("Group delay", tabColour, &groupDelayPlot, false);
    analysisTabs.addTab ("Gated", tabColour, &gatedPlot, false);
    analysisTabs.addTab ("Room acoustics", tabColour, &roomAcousticsView, false);
    analysisTabs.addTab ("Distortion", tabColour, &distortionView, false);
    analysisTabs.addTab ("Spectrogram", tabColour, &spectrogramView, false);
    analysisTabs.setTabBarDepth (24);
    analysisTabs.setOutline (0);
    analysisTabs.getTabbedButtonBar().addChangeListener (this);

    exportImpulseResponseButton.onClick = [this]
    {
        if (onExportImpulseResponse != nullptr)
            onExportImpulseResponse();
    };
    exportRecordingButton.onClick = [this]
    {
        if (onExportRecording != nullptr)
            onExportRecording();
    };
    saveMeasurementButton.onClick = [this]
    {
        if (onSaveMeasurement != nullptr)
            onSaveMeasurement();
    };
    exportCsvButton.onClick = [this]
    { chooseCsvFile(); };

    measurementList.onChange = [this]
    { listChanged(); };

    // Can run inside GatedResponseWorker::request() itself, when no thread could be started.
    gatedWorker.onFinished = [this] (GatedResponseWorker::Responses responses)
    { gatedResponsesArrived (std::move (responses)); };

    // Later children lie in front of earlier ones: timeViewCombo has to come after envelopePlot,
    // whose corner it covers. The other plots are missing here because the tabs show them.
    for (auto* child : std::initializer_list<juce::Component*> { &measurementList, &headingLabel, &envelopePlot, &timeViewCombo, &analysisTabs, &smoothingLabel, &smoothingCombo, &phaseCombo, &gateLabel, &gateStartSlider, &gateEndSlider, &gateShapeCombo, &harmonicsLabel, &warningsLabel, &statusLabel, &exportImpulseResponseButton, &exportRecordingButton, &exportCsvButton, &saveMeasurementButton })
        addAndMakeVisible (child);

    // Draws the empty state: heading, disabled buttons and the plots' fallback axes.
    listChanged();
    setSize (1060, 700);
}

ImpulseResponseView::~ImpulseResponseView()
{
    // The tabs only borrow the plots.
    analysisTabs.getTabbedButtonBar().removeChangeListener (this);
    // With the listener removed, a tab change caused by this reaches no callback of a view being
    // destroyed.
    analysisTabs.clearTabs();
}

// Called when the current tab changes. Entering the Gated tab brings up the gate's markers and
// asks for the curves; leaving it takes both away.
void ImpulseResponseView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The gate's markers are on the time plot while its tab is up.
    showMarkers();
    showGated();
}

void ImpulseResponseView::setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome)
{
    if (newOutcome != nullptr)
    {
        // Copied before the move below: arguments are evaluated in no fixed order, so reading
        // origin inside the call could meet a pointer already emptied.
        const auto name = newOutcome->origin;
        addMeasurement (std::move (newOutcome), name);
    }
}

// Fits the sliders to the new IR and adds it to the list, in this order, so that plots redrawn by
// the list's onChange already use the new gate.
void ImpulseResponseView::addMeasurement (std::shared_ptr<const MeasurementOutcome> newOutcome, const juce::String& name, juce::Time made)
{
    if (newOutcome == nullptr)
        return;

    // A new selection gets its own gate, round its direct sound.
    const auto first = newOutcome->channels.empty() ? 0.0 : newOutcome->channels.front().directMs;
    const auto lengthMs = 1000.0 * newOutcome->response.impulseResponse.getNumSamples() / newOutcome->response.sampleRate;

    // The range comes before the values, because a slider clamps a value to its range: a late
    // direct sound would be cut to the previous IR's length. At least 1 ms keeps the range from
    // being empty.
    for (auto* slider : { &gateStartSlider, &gateEndSlider })
        slider->setRange (0.0, juce::jmax (1.0, lengthMs), 0.01);

    // A direct sound at 3.2 ms gives a gate from 2.2 to 8.2 ms; one at 0.4 ms starts it at 0, and
    // the end stops at the IR's end. Set silently, as a notification would request gated curves
    // for a list that lacks the new entry.
    gateStartSlider.setValue (juce::jmax (0.0, first - defaultGateBeforeMs), juce::dontSendNotification);
    gateEndSlider.setValue (juce::jmin (lengthMs, first + defaultGateAfterMs), juce::dontSendNotification);

    measurementList.add (std::move (newOutcome), name, made);
}

// Null while nothing is selected. The caller shares ownership, so the outcome stays whole even if
// its entry is removed meanwhile.
std::shared_ptr<const MeasurementOutcome> ImpulseResponseView::getOutcome() const
{
    const auto* selected = measurementList.getSelected();
    return selected != nullptr ? selected->outcome : nullptr;
}

void ImpulseResponseView::showStatus (const juce::String& line, bool failed)
{
    statusLabel.setText (line, juce::dontSendNotification);
    // Keeps a line readable that is too long for the label, such as one with a full path.
    statusLabel.setTooltip (line);
    statusLabel.setColour (juce::Label::textColourId,
                           failed ? juce::Colour (DarkLookAndFeel::Palette::warning) : juce::Colour (DarkLookAndFeel::Palette::text));
}

// Turns the gate from ms into samples of the given outcome, so that one setting covers the same
// time at different sample rates: 2.2 ms is sample 106 at 48000 Hz and sample 97 at 44100 Hz.
ImpulseResponseGate ImpulseResponseView::gateFor (const MeasurementOutcome& shown, int channel) const
{
    const auto rate = shown.response.sampleRate;
    const auto shapes = { ImpulseResponseGate::Shape::rectangular, ImpulseResponseGate::Shape::hannHalves, ImpulseResponseGate::Shape::tukey };
    // The index is -1 when no item is selected; the limit turns that into the first shape.
    const auto shapeIndex = juce::jlimit (0, (int) shapes.size() - 1, gateShapeCombo.getSelectedItemIndex());

    ImpulseResponseGate gate;
    gate.start = juce::roundToInt (gateStartSlider.getValue() * rate / 1000.0);
    // Nothing stops the user from setting the end before the start. The gate then keeps one
    // sample: at 48000 Hz, a start of 5 ms and an end of 3 ms give 240 and 241.
    gate.end = juce::jmax (gate.start + 1, juce::roundToInt (gateEndSlider.getValue() * rate / 1000.0));
    // Each channel's own direct sound is its pivot, so channels that arrive at different times
    // share the edges but not the pivot. An index without a channel falls back on the start.
    gate.pivot = juce::isPositiveAndBelow (channel, (int) shown.channels.size()) ? shown.channels[(size_t) channel].directSample : gate.start;
    gate.shape = *(shapes.begin() + shapeIndex);
    return gate;
}

//==============================================================================
void ImpulseResponseView::listChanged()
{
    // The selection decides the buttons, the heading and the three analysis views, while the plots
    // draw the shown entries, selected or not. The list reports both kinds of change here, so
    // everything is renewed.
    const auto selected = getOutcome();
    const auto hasOutcome = selected != nullptr;
    exportImpulseResponseButton.setEnabled (hasOutcome);
    saveMeasurementButton.setEnabled (hasOutcome);
    // A new selection during an export must not enable the button again; csvExported() does that.
    exportCsvButton.setEnabled (hasOutcome && ! exportingCsv);

    // A recording opened from a file is there already: only a measured one is offered.
    exportRecordingButton.setEnabled (hasOutcome && selected->sourceFile == juce::File());

    // Passed on even when null, which is how the views learn that the selection is gone.
    roomAcousticsView.setOutcome (selected);
    distortionView.setOutcome (selected);
    spectrogramView.setOutcome (selected);

    showHeading();
    showTime();
    showMagnitude();
    showPhase();
    showGated();
}

void ImpulseResponseView::showHeading()
{
    const auto outcome = getOutcome();

    if (outcome == nullptr)
    {
        headingLabel.setText ("No impulse response yet.", juce::dontSendNotification);
        harmonicsLabel.setText ({}, juce::dontSendNotification);
        warningsLabel.setText ({}, juce::dontSendNotification);
        return;
    }

    const auto& response = outcome->response;
    const auto numChannels = (int) outcome->channels.size();

    juce::StringArray heading;
    // getSelected() cannot be null here, because the outcome checked above was taken from it.
    heading.add (measurementList.getSelected()->name
                 + (outcome->timeZeroNote.isNotEmpty() ? " (" + outcome->timeZeroNote + ")" : juce::String()));
    heading.add (juce::String (juce::roundToInt (response.sampleRate)) + " Hz");
    heading.add (juce::String (numChannels) + (numChannels == 1 ? " channel" : " channels"));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto& c = outcome->channels[(size_t) channel];
        heading.add ("ch " + juce::String (channel + 1) + ": direct sound " + LogText::decimal (c.directMs, 2) + " ms, peak "
                     + LogText::decimal (c.peakDbfs, 1) + " dBFS");
    }

    headingLabel.setText (heading.joinIntoString ("   "), juce::dontSendNotification);

    if (response.exponential && ! response.harmonics.empty())
    {
        juce::StringArray levels;

        for (const auto& harmonic : response.harmonics)
        {
            juce::StringArray perChannel;

            for (const auto level : harmonic.levelDb)
                perChannel.add (LogText::decimal (level, 1));

            // One level per channel within each order: two channels read like H2 -52.1 / -50.8 dB.
            levels.add ("H" + juce::String (harmonic.order) + " " + perChannel.joinIntoString (" / ") + " dB");
        }

        harmonicsLabel.setText ("Harmonic distortion (re the linear response): " + levels.joinIntoString (",  "), juce::dontSendNotification);
    }
    else
    {
        harmonicsLabel.setText ("Harmonic distortion: only an exponential sweep separates the harmonics.", juce::dontSendNotification);
    }

    warningsLabel.setText (response.warnings.isEmpty() ? juce::String ("No warnings.")
                                                       : "Warnings: " + response.warnings.joinIntoString (" | "),
                           juce::dontSendNotification);
}

// Draws the shown channels, as envelopes or as linear IRs, over one time axis. One pass collects
// the curves along with what the axes need: the longest span and the largest level.
void ImpulseResponseView::showTime()
{
    const auto linear = timeViewCombo.getSelectedItemIndex() == linearView;
    std::vector<ResponsePlot::Curve> curves;
    auto spanMs = 0.0, peak = 0.0, rate = 0.0;

    forEachShownChannel (measurementList, [&] (const MeasurementList::Entry& entry, int channel, const MeasurementOutcome::Channel& c)
                         {
                             const auto& ir = entry.outcome->response.impulseResponse;
                             rate = entry.outcome->response.sampleRate;
                             auto curve = curveFor (entry, channel);

                             if (linear)
                             {
                                 // Reduced on the outcome's job; one put together by hand is reduced here.
                                 if (c.linearMs.empty() && ir.getNumSamples() > 0)
                                 {
                                     // A scratch channel takes the result, since the outcome is
                                     // shared and const. It is not kept, so such an outcome is
                                     // reduced again at each redraw.
                                     MeasurementOutcome::Channel reduced;
                                     MeasurementOutcome::reduceLinear (ir, channel, rate, reduced);
                                     curve.x = std::move (reduced.linearMs);
                                     curve.y = std::move (reduced.linearLevels);
                                 }
                                 else
                                 {
                                     curve.x = c.linearMs;
                                     curve.y = c.linearLevels;
                                 }

                                 // Each share's largest sample is kept: the largest of them is the IR's peak.
                                 for (const auto level : curve.y)
                                     peak = juce::jmax (peak, (double) std::abs (level));
                             }
                             else
                             {
                                 curve.y = c.envelopeDb;
                                 curve.x.resize (c.envelopeDb.size());

                                 // The envelope stores levels at a fixed step and no times: at 0.5
                                 // ms a step, index 9 lies at 4.5 ms.
                                 for (size_t i = 0; i < curve.x.size(); ++i)
                                     curve.x[i] = (double) i * c.envelopeStepMs;
                             }

                             // The linear view takes its span from the envelope as well, so
                             // changing the view leaves the time axis as it was.
                             spanMs = juce::jmax (spanMs, envelopeSpanMs (*entry.outcome, 1000.0 * ir.getNumSamples() / rate));

                             curves.push_back (std::move (curve)); });

    envelopePlot.setTitle (linear ? "Impulse response" : "Envelope");
    // The linear axis is symmetric with a tenth to spare: a peak of 0.5 gives -0.55 to 0.55. The
    // 1.0e-9 gives the axis some height when the IR is silent or nothing is shown.
    const auto vertical = linear ? ResponsePlot::Axis { -1.1 * juce::jmax (peak, 1.0e-9), 1.1 * juce::jmax (peak, 1.0e-9), false, {} }
                                 : ResponsePlot::Axis { envelopeFloorDb, 5.0, false, "dB" };
    envelopePlot.setAxes ({ 0.0, juce::jmax (1.0, spanMs), false, "ms" }, vertical);
    envelopePlot.setSamplesPerUnit (rate / 1000.0);
    envelopePlot.setCurves (std::move (curves));
    // The list or the selection may have changed, and the direct sound's markers go with them.
    showMarkers();
}

// Marks the direct sound in each channel of the selected measurement, unless that one is hidden,
// and, while the Gated tab is up, the two edges of the gate.
void ImpulseResponseView::showMarkers()
{
    // Apart from the curves, so that moving the gate leaves the zoom alone.
    std::vector<ResponsePlot::Marker> markers;

    forEachShownChannel (measurementList, [&] (const MeasurementList::Entry& entry, int channel, const MeasurementOutcome::Channel& c)
                         {
                             if (entry.outcome == getOutcome())
                                 markers.push_back ({ c.directMs, "direct " + LogText::decimal (c.directMs, 2) + " ms", curveFor (entry, channel).colour.brighter (0.4f), {} }); });

    if (analysisTabs.getCurrentTabIndex() == gatedTab && getOutcome() != nullptr)
    {
        const auto colour = juce::Colour (DarkLookAndFeel::Palette::plotCursor);

        // The slider remains the one holder of the gate's edge: a dragged marker sets it, and the
        // slider's onValueChange then renews curves and markers. The position arrives in ms, the
        // unit of both the axis and the slider.
        for (auto* slider : { &gateStartSlider, &gateEndSlider })
            markers.push_back ({ slider->getValue(), slider == &gateStartSlider ? "gate start" : "gate end", colour, [slider] (double x)
                                 { slider->setValue (x, juce::sendNotificationSync); } });
    }

    envelopePlot.setMarkers (std::move (markers));
}

// Copies responses that the outcome already holds for each smoothing, so unlike showGated() it
// needs no transform and no job.
void ImpulseResponseView::showMagnitude()
{
    const auto smoothing = (size_t) juce::jlimit (0, (int) MeasurementOutcome::numSmoothings - 1, smoothingCombo.getSelectedItemIndex());
    std::vector<ResponsePlot::Curve> magnitudes;
    auto low = 0.0, high = 0.0;
    // Lies below magnitudeFloorDb, so that without a single level the floor decides the axis.
    auto loudest = -200.0f;

    forEachShownChannel (measurementList, [&] (const MeasurementList::Entry& entry, int channel, const MeasurementOutcome::Channel& c)
                         {
                             auto curve = curveFor (entry, channel);
                             curve.x = c.frequencies;
                             curve.y = c.magnitudeDb[smoothing];

                             if (! c.frequencies.empty())
                             {
                                 // A low of 0 stands for no channel yet. After that the widest
                                 // range wins: 50 to 10000 Hz beside 20 to 20000 Hz gives 20 to
                                 // 20000 Hz.
                                 low = low > 0.0 ? juce::jmin (low, c.frequencies.front()) : c.frequencies.front();
                                 high = juce::jmax (high, c.frequencies.back());
                             }

                             // The unsmoothed levels set the top whichever smoothing is shown, so
                             // the axis holds still while the user compares smoothings.
                             for (const auto level : c.magnitudeDb[MeasurementOutcome::none])
                                 loudest = juce::jmax (loudest, level);

                             magnitudes.push_back (std::move (curve)); });

    // No shown channel had any frequencies. A logarithmic axis cannot start at 0, so it gets the
    // audible range.
    if (! (low > 0.0))
        low = 20.0, high = 20000.0;

    // From a little above the loudest level down by the range, in steps of 6 dB.
    const auto top = 6.0 * std::ceil ((juce::jmax ((double) loudest, magnitudeFloorDb) + 3.0) / 6.0);
    // A loudest level of -10.2 dB gives ceil (-1.2) = -1, so the axis runs from -78 to -6 dB. The
    // upper frequency is kept at least an octave above the lower, which leaves the axis some
    // width.
    magnitudePlot.setAxes ({ low, juce::jmax (low * 2.0, high), true, "Hz" }, { top - magnitudeRangeDb, top, false, "dB" });
    magnitudePlot.setCurves (std::move (magnitudes));
}

// Fills the phase plot and the group delay plot from the same channels over the same frequency
// axis. A channel without phase data is left out of both.
void ImpulseResponseView::showPhase()
{
    const auto unwrapped = phaseCombo.getSelectedItemIndex() == 1;
    std::vector<ResponsePlot::Curve> phases, delays;
    // lowest and highest start at 0, so the unwrapped axis includes 0 degrees whatever the curves
    // do. earliest starts far beyond a real arrival, so the first channel replaces it.
    auto low = 0.0, high = 0.0, lowest = 0.0, highest = 0.0, earliest = 1.0e9, latest = 0.0;

    forEachShownChannel (measurementList, [&] (const MeasurementList::Entry& entry, int channel, const MeasurementOutcome::Channel& c)
                         {
                             if (c.phase.frequencies.empty())
                                 return;

                             auto phase = curveFor (entry, channel);
                             phase.x = c.phase.frequencies;
                             phase.y = unwrapped ? c.phase.unwrappedDegrees : c.phase.wrappedDegrees;

                             for (const auto value : phase.y)
                             {
                                 lowest = juce::jmin (lowest, (double) value);
                                 highest = juce::jmax (highest, (double) value);
                             }

                             auto delay = curveFor (entry, channel);
                             delay.x = c.phase.frequencies;
                             delay.y = c.phase.groupDelayMs;
                             earliest = juce::jmin (earliest, c.directMs);
                             latest = juce::jmax (latest, c.directMs);

                             // Has to stay ahead of the push_back below, which moves phase away.
                             // The vector is not empty, as the check at the top of this function
                             // object made sure.
                             low = low > 0.0 ? juce::jmin (low, phase.x.front()) : phase.x.front();
                             high = juce::jmax (high, phase.x.back());
                             phases.push_back (std::move (phase));
                             delays.push_back (std::move (delay)); });

    // With no phase data earliest is still 1.0e9 and would push the group delay axis out there;
    // zeros give -5 to 10 ms instead.
    if (! (low > 0.0))
        low = 20.0, high = 20000.0, earliest = latest = 0.0;

    const ResponsePlot::Axis frequency { low, juce::jmax (low * 2.0, high), true, "Hz" };
    // The unwrapped axis goes out to the next multiple of 90 degrees and one further: curves from
    // -400 to 30 give -540 to 180. The wrapped one leaves 10 degrees beyond the 180 that wrapped
    // phase can reach.
    const auto phaseAxis = unwrapped ? ResponsePlot::Axis { 90.0 * std::floor (lowest / 90.0) - 90.0, 90.0 * std::ceil (highest / 90.0) + 90.0, false, "deg" }
                                     : ResponsePlot::Axis { -190.0, 190.0, false, "deg" };
    phasePlot.setTitle (unwrapped ? "Unwrapped phase (direct sound's delay removed)" : "Phase (direct sound's delay removed)");
    phasePlot.setAxes (frequency, phaseAxis);
    phasePlot.setCurves (std::move (phases));

    // Round the direct sound's arrival: what a speaker adds is a few ms at most.
    groupDelayPlot.setAxes (frequency, { juce::jmax (-5.0, earliest - 5.0), latest + 10.0, false, "ms" });
    groupDelayPlot.setCurves (std::move (delays));
}

// Builds the request and also replaces gatedCurves, gatedLowHz and gatedHighHz, which
// gatedResponsesArrived() matches with the responses by index. A call made while a job runs leaves
// them fitting that job just as long as the list has not changed since its request.
GatedResponseWorker::Request ImpulseResponseView::gatedRequest()
{
    const auto smoothings = { ImpulseResponseAnalysis::Smoothing::none, ImpulseResponseAnalysis::Smoothing::twelfthOctave, ImpulseResponseAnalysis::Smoothing::thirdOctave };
    GatedResponseWorker::Request request;
    request.smoothing = *(smoothings.begin() + juce::jlimit (0, (int) smoothings.size() - 1, smoothingCombo.getSelectedItemIndex()));
    request.pointsPerOctave = pointsPerOctave;
    gatedCurves.clear();
    gatedLowHz = gatedHighHz = 0.0;

    forEachShownChannel (measurementList, [&] (const MeasurementList::Entry& entry, int channel, const MeasurementOutcome::Channel& c)
                         {
                             if (c.frequencies.empty())
                                 return;

                             // The same visit adds to both request.channels and gatedCurves, and
                             // the early return skips both, which keeps their lengths and order
                             // equal.
                             request.channels.push_back ({ entry.outcome, channel, gateFor (*entry.outcome, channel), c.frequencies.front(), c.frequencies.back() });
                             gatedCurves.push_back (curveFor (entry, channel));
                             gatedLowHz = gatedLowHz > 0.0 ? juce::jmin (gatedLowHz, c.frequencies.front()) : c.frequencies.front();
                             gatedHighHz = juce::jmax (gatedHighHz, c.frequencies.back()); });

    return request;
}

juce::String ImpulseResponseView::gatedTitle() const
{
    return "Gated magnitude response (" + LogText::decimal (gateStartSlider.getValue(), 2) + " to "
           + LogText::decimal (gateEndSlider.getValue(), 2) + " ms)";
}

void ImpulseResponseView::setOnScreen (bool shouldBeOnScreen)
{
    // Stores the new state and compares the old one, so a repeated call changes nothing. The state
    // has to be stored before showGated(), which reads it.
    if (std::exchange (onScreen, shouldBeOnScreen) == shouldBeOnScreen)
        return;

    showGated();
}

// Three cases: off screen, the work stops and the old curves stay; on another tab, the work stops
// and the curves go; on the Gated tab, new ones are requested.
void ImpulseResponseView::showGated()
{
    if (! onScreen)
    {
        // What is shown stays; it is made anew when the window shows again.
        if (gatedWorker.isBusy())
        {
            gatedWorker.cancel();
            // Takes the note about computing off the title, since no answer will come to do it.
            gatedPlot.setTitle (gatedTitle());
        }

        return;
    }

    // A transform of every shown IR: only while the tab is up.
    if (analysisTabs.getCurrentTabIndex() != gatedTab)
    {
        // Cancelled as well as cleared, or a late answer could fill the plot again.
        gatedWorker.cancel();
        gatedPlot.setCurves ({});
        gatedPlot.setTitle (gatedTitle());
        return;
    }

    // Dragging the gate comes through here at each step; the worker drops all but the newest
    // request.
    gatedWorker.request (gatedRequest());

    // An idle worker at this point has computed on this thread, and gatedResponsesArrived() has
    // already set the final title, which must stay.
    if (gatedWorker.isBusy())
        gatedPlot.setTitle (gatedTitle() + " Computing...");
}

// Draws what the worker hands over. Results of superseded requests do not get this far, so
// gatedCurves belongs to these responses.
void ImpulseResponseView::gatedResponsesArrived (GatedResponseWorker::Responses responses)
{
    // The tab bar tells of a change through a message of its own: a job that
    // ends before it comes was asked for by a tab no longer up.
    if (! onScreen || analysisTabs.getCurrentTabIndex() != gatedTab)
        return;

    auto low = gatedLowHz, high = gatedHighHz;
    auto loudest = -200.0;

    for (size_t i = 0; i < juce::jmin (responses.size(), gatedCurves.size()); ++i)
        for (const auto level : responses[i].levelsDb)
            loudest = juce::jmax (loudest, level);

    // Takes the responses over, so the loudest level had to be found above.
    auto curves = GatedResponseWorker::curvesOf (std::move (responses), gatedCurves);

    if (! (low > 0.0))
        low = 20.0, high = 20000.0;

    // Same rounding and range as in showMagnitude(), but here the levels come with the chosen
    // smoothing. A loudest level of 1.5 dB gives ceil (0.75) = 1, so the axis runs from -66 to 6
    // dB.
    const auto top = 6.0 * std::ceil ((juce::jmax (loudest, magnitudeFloorDb) + 3.0) / 6.0);
    gatedPlot.setTitle (gatedTitle());
    gatedPlot.setAxes ({ low, juce::jmax (low * 2.0, high), true, "Hz" }, { top - magnitudeRangeDb, top, false, "dB" });
    gatedPlot.setCurves (std::move (curves));

    if (onGatedShown != nullptr)
        onGatedShown();
}

//==============================================================================
CsvExport ImpulseResponseView::csvExportNow()
{
    CsvExport made;

    // The gated plot has to stay last: the replacement below finds it at the end of the list.
    for (const auto* plot : { &envelopePlot, &magnitudePlot, &phasePlot, &groupDelayPlot, &gatedPlot })
        made.plots.push_back (MeasurementCsv::Plot::of (*plot));

    // The file holds the gate set now: the curves shown are of it unless they
    // are being made or were not wanted, and then the job makes them.
    if (! onScreen || analysisTabs.getCurrentTabIndex() != gatedTab || gatedWorker.isBusy())
    {
        // Comes before the new plot is put together, because it refills gatedCurves, whose names
        // and colours that plot takes.
        made.gated = gatedRequest();
        made.gatedPlot = made.plots.size() - 1;
        made.plots.back() = { gatedTitle(), "Hz", "dB", gatedCurves };
    }

    for (const auto& entry : measurementList.getEntries())
    {
        // Hidden measurements are left out, as they are on the plots.
        if (! entry.shown)
            continue;

        const auto& response = entry.outcome->response;
        made.parameters.push_back ({ entry.name, "sample rate", response.sampleRate, "Hz" });
        made.parameters.push_back ({ entry.name, "low frequency", response.lowFrequency, "Hz" });
        made.parameters.push_back ({ entry.name, "high frequency", response.highFrequency, "Hz" });

        for (int channel = 0; channel < (int) entry.outcome->channels.size(); ++channel)
        {
            const auto& c = entry.outcome->channels[(size_t) channel];
            // Channels count from 1 in the file: ch 2 H3 is the harmonic of order 3 in the channel
            // at index 1.
            const auto prefix = "ch " + juce::String (channel + 1) + " ";
            made.parameters.push_back ({ entry.name, prefix + "direct sound", c.directMs, "ms" });
            made.parameters.push_back ({ entry.name, prefix + "peak", c.peakDbfs, "dBFS" });

            // A harmonic may hold fewer levels than the outcome has channels; the missing ones get
            // no row.
            for (const auto& harmonic : response.harmonics)
                if (juce::isPositiveAndBelow (channel, (int) harmonic.levelDb.size()))
                    made.parameters.push_back ({ entry.name, prefix + "H" + juce::String (harmonic.order), harmonic.levelDb[(size_t) channel], "dB" });
        }
    }

    return made;
}

// Takes the snapshot here and leaves the writing to a job. While one export runs, another call
// returns at once and its finished is not called.
void ImpulseResponseView::exportCsv (const juce::File& file, std::function<void (const Outcome<juce::File>&)> finished)
{
    if (exportingCsv)
        return;

    auto job = std::make_shared<CsvExport> (csvExportNow());
    // Set before the launch, because without a thread csvExported() runs inside this call and
    // resets all of it.
    exportingCsv = true;
    csvFinished = std::move (finished);
    exportCsvButton.setEnabled (false);

    // The job works on its own copies and leaves the view alone; the pointer is followed on the
    // message thread. If the view is gone by then, the result is dropped and finished is not
    // called.
    juce::Component::SafePointer<ImpulseResponseView> safeThis (this);
    const auto launched = csvJobs.launch ([safeThis, job, file]
                                          {
                                              auto written = std::make_shared<Outcome<juce::File>> (job->write (file, JobRunner::cancellationOfThisJob()));
                                              juce::MessageManager::callAsync ([safeThis, written]
                                                                               {
                                                                                   if (auto* self = safeThis.getComponent())
                                                                                       self->csvExported (*written); }); });

    // No thread to be had: on this one then, rather than never.
    if (! launched)
        csvExported (job->write (file, nullptr));
}

void ImpulseResponseView::csvExported (const Outcome<juce::File>& written)
{
    exportingCsv = false;
    // The selection may have gone during the export, so it is asked for again.
    exportCsvButton.setEnabled (getOutcome() != nullptr);
    showStatus (written ? "CSV exported: " + written->getFullPathName() : "CSV ERROR: " + written.failure().message, ! written.ok());

    // Emptied before the call, so that finished may start another export without its new callback
    // being wiped afterwards.
    if (auto finished = std::exchange (csvFinished, nullptr))
        finished (written);
}

void ImpulseResponseView::chooseCsvFile()
{
    const auto* selected = measurementList.getSelected();

    if (selected == nullptr)
        return;

    // The measurement's name is free text, so characters that a file name cannot hold are removed.
    const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                           .getChildFile (juce::File::createLegalFileName (selected->name) + ".csv");
    // A member, because launchAsync() returns at once and the chooser has to live as long as its
    // dialog is open.
    chooser = std::make_unique<juce::FileChooser> ("Export CSV", start, "*.csv");

    juce::Component::SafePointer<ImpulseResponseView> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safeThis] (const juce::FileChooser& chosen)
                          {
                              const auto file = chosen.getResult();

                              // The view may have been deleted while the dialog was open, and an
                              // empty File means that the dialog was cancelled.
                              if (safeThis == nullptr || file == juce::File())
                                  return;

                              // The export copies the plots as they are now, after the choice, and
                              // not as they were when the button was pressed.
                              safeThis->exportCsv (file);
                          });
}

//==============================================================================
void ImpulseResponseView::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId, false));
}

// Each removeFrom call cuts a strip off what is left, so the order of the calls is the layout:
// heading on top, buttons and two text rows at the bottom, the list at the left, and the plots in
// the rest.
void ImpulseResponseView::resized()
{
    auto area = getLocalBounds().reduced (8);

    headingLabel.setBounds (area.removeFromTop (26));

    auto buttons = area.removeFromBottom (32);
    exportImpulseResponseButton.setBounds (buttons.removeFromLeft (100));
    buttons.removeFromLeft (6);
    exportRecordingButton.setBounds (buttons.removeFromLeft (130));
    buttons.removeFromLeft (6);
    exportCsvButton.setBounds (buttons.removeFromLeft (110));
    buttons.removeFromLeft (6);
    saveMeasurementButton.setBounds (buttons.removeFromLeft (150));
    buttons.removeFromLeft (8);
    // The status line gets what the buttons leave, 528 of 1044 pixels at the default size.
    statusLabel.setBounds (buttons);
    area.removeFromBottom (6);

    warningsLabel.setBounds (area.removeFromBottom (20));
    harmonicsLabel.setBounds (area.removeFromBottom (20));

    // Full width from 750 pixels up; below that the list shrinks to a third, so that the plots
    // keep the larger share.
    measurementList.setBounds (area.removeFromLeft (juce::jmin (listWidth, area.getWidth() / 3)));
    area.removeFromLeft (8);

    // At the default size 580 pixels of height are left here: 243 go to the time plot, 26 to the
    // controls and 311 to the tabs.
    auto top = area.removeFromTop (area.getHeight() * 42 / 100);
    envelopePlot.setBounds (top);
    // The plot already has the whole of top, so this cut places the combo over the plot's upper
    // right corner.
    timeViewCombo.setBounds (top.removeFromTop (24).removeFromRight (170).reduced (0, 1));

    auto controls = area.removeFromTop (controlRowHeight).reduced (0, 2);
    smoothingLabel.setBounds (controls.removeFromLeft (72));
    smoothingCombo.setBounds (controls.removeFromLeft (110));
    controls.removeFromLeft (6);
    phaseCombo.setBounds (controls.removeFromLeft (140));
    // Placed from the right edge inwards, so they read start, end, shape from left to right.
    gateShapeCombo.setBounds (controls.removeFromRight (110));
    controls.removeFromRight (4);
    gateEndSlider.setBounds (controls.removeFromRight (70));
    controls.removeFromRight (4);
    gateStartSlider.setBounds (controls.removeFromRight (70));
    // Fills the gap that remains in the middle; its text is right-justified, which puts it beside
    // the sliders.
    gateLabel.setBounds (controls);

    analysisTabs.setBounds (area);
}
