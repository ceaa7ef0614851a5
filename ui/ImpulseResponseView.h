#pragma once

#include "ui/AnalysisTabs.h"
#include "ui/MeasurementOutcome.h"
#include "ui/ResponsePlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

//==============================================================================
/** The impulse response of one measurement: its envelope in dB over time with
    the direct sound marked, its magnitude response over a logarithmic
    frequency axis with a choice of smoothing, the harmonics' levels for an
    exponential sweep, the warnings, and the two exports.

    Message thread only; it only reads the shared outcome.
*/
class ImpulseResponseView : public juce::Component
{
public:
    ImpulseResponseView();

    void setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome);
    std::shared_ptr<const MeasurementOutcome> getOutcome() const noexcept { return outcome; }

    /** The presses of the two export buttons. */
    std::function<void()> onExportImpulseResponse, onExportRecording;

    /** How much of the response the envelope shows, in ms: the decay by
        60 dB and half as long again, within the response's length.
    */
    static double envelopeSpanMs (const MeasurementOutcome& shown, double lengthMs);

    /** The colour of each channel's curves. */
    static juce::Colour channelColour (int channel);

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    juce::Label headingLabel, harmonicsLabel, warningsLabel;
    ResponsePlot envelopePlot, magnitudePlot;
    juce::Label smoothingLabel;
    juce::ComboBox smoothingCombo;
    juce::TextButton exportImpulseResponseButton { "Export IR" };
    juce::TextButton exportRecordingButton { "Export Recording" };
    AnalysisTabs analysisTabs;

private:
    void showMagnitude();

    std::shared_ptr<const MeasurementOutcome> outcome;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpulseResponseView)
};
