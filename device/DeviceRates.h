#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

//==============================================================================
/** Whether a device runs a signal's rate as it is: the player and the
    recorder never resample, so both ask the same question the same way.
*/
struct DeviceRates
{
    /** Two rates the same to within the tolerance the signal files allow. */
    static bool same (double a, double b);

    /** Whether the device offers the rate among its own. */
    static bool offers (juce::AudioIODevice& device, double sampleRate);
};
