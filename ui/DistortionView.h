#pragma once

#include "ui/MeasurementOutcome.h"
#include "ui/ResponsePlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

//==============================================================================
/** Harmonic distortion against the fundamental's frequency for one channel:
    harmonics 2 to 5 and the THD, each with its noise floor (darker), in dB
    re the fundamental or in %.

    Message thread only; it only reads the shared outcome.
*/
class DistortionView : public juce::Component
{
public:
    DistortionView();

    void setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome);

    void resized() override;

    //==============================================================================
    juce::ComboBox channelCombo, unitCombo;
    ResponsePlot plot;
    juce::Label messageLabel;

    /** The curves the plot was last given: H2 .. H5 and THD, then their noise floors. */
    std::vector<ResponsePlot::Curve> shownCurves;

private:
    void showCurves();

    std::shared_ptr<const MeasurementOutcome> outcome;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionView)
};
