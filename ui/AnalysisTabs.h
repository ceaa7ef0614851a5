#pragma once

#include "ui/DistortionView.h"
#include "ui/RoomAcousticsView.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The analyses beside an impulse response: the room-acoustic parameters
    and the distortion against frequency, one tab each.

    Message thread only.
*/
class AnalysisTabs : public juce::TabbedComponent
{
public:
    AnalysisTabs();

    void setOutcome (const std::shared_ptr<const MeasurementOutcome>& outcome);

    RoomAcousticsView roomAcoustics;
    DistortionView distortion;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisTabs)
};
