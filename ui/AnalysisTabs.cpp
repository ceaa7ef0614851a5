/*
 * Puts the two analysis views on tabs and hands a new outcome to both, so the hidden tab is
 * current when opened.
 */
#include "ui/AnalysisTabs.h"

AnalysisTabs::AnalysisTabs()
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
    const auto background = findColour (juce::ResizableWindow::backgroundColourId, false);
    // The last argument is false because the views are members, which the tabs must not delete.
    addTab ("Room acoustics", background, &roomAcoustics, false);
    addTab ("Distortion", background, &distortion, false);
}

void AnalysisTabs::setOutcome (const std::shared_ptr<const MeasurementOutcome>& outcome)
{
    roomAcoustics.setOutcome (outcome);
    distortion.setOutcome (outcome);
}
