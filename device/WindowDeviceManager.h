#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

//==============================================================================
/** The window's device manager: ALSA from the start, the other device types
    (JACK, where built) once the user asks to choose a device.

    JACK's scan opens and closes a client of its server whenever a manager
    starts, and libjack has been seen to hang for good in that close on a
    loaded machine (a lock left held by one of its own ended threads), with the
    window still to be shown. A window that plays and measures on the default
    device never needs it, so it does not pay for it at every start.

    Message thread only, as juce::AudioDeviceManager.
*/
class WindowDeviceManager : public juce::AudioDeviceManager
{
public:
    WindowDeviceManager() = default;

    /** Adds and scans the device types left out at the start; once. */
    void offerEveryDeviceType();

    /** Whether offerEveryDeviceType() has run. */
    bool offersEveryDeviceType() const noexcept { return everyTypeOffered; }

protected:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    bool everyTypeOffered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowDeviceManager)
};
