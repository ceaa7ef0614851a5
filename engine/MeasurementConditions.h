#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** How a measurement was taken, as it ran: the device as it was open and the
    channels, reference and repeats the recorder actually used (the defaults
    resolved). Channels count from 0 here, as in MeasurementSetup.

    Plain data: any thread.
*/
struct MeasurementConditions
{
    juce::String deviceType;
    juce::String deviceName;
    double sampleRate = 0.0;
    int bufferSize = 0;

    int outputChannel = 0;
    juce::Array<int> inputChannels;

    /** Both -1 when there was no reference. */
    int referenceOutput = -1;
    int referenceInput = -1;

    int repeats = 1;

    bool hasReference() const noexcept { return referenceOutput >= 0 && referenceInput >= 0; }
};
