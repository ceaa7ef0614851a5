#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/** The measurement's sentences, from resources/facts/measurement_text.json
    with their fields filled in. Any thread.
*/
struct MeasurementText
{
    static juce::String dropoutNear (double seconds);
    static juce::String dropoutsReported (int count);
    static juce::String energyBeforeOnset (int channel);
    static juce::String repeatLeftOut (int repeat);
    static juce::String referenceTiming (int samples, double sampleRate);
    static juce::String noReference();
    static juce::String repeatsAveraged (int kept, int repeats);
    /** Each channel's noise floor (the RMS of its response's last tenth) re its peak, in dB. */
    static juce::String noiseFloors (const std::vector<double>& db);

    /** A measurement that cannot start, as the window logs it. */
    static juce::String measureProblem (const juce::String& message);

    /** A device that did not open, in Tarnwell's words, with what the device
        said as a sentence of its own (JUCE's texts are lower-case fragments).
    */
    static juce::String deviceNotOpened (const juce::String& deviceError);

    /** Only what the device said, as a sentence of Tarnwell's (empty when it said nothing). */
    static juce::String deviceWords (const juce::String& deviceError);

    /** direction is "output" or "input"; channel counted from 1. */
    static juce::String channelMissing (const juce::String& direction, int channel, int count);
    static juce::String deviceUnknown (const juce::String& name);
    static juce::String measurementTooShort (int recorded, int expected);
};
