#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

//==============================================================================
/** A device manager with ALSA from the start, the other device types
    (JACK, where built) once the user asks to choose a device.

    JACK's scan opens and closes a client of its server whenever a manager
    starts, and libjack has been seen to hang for good in that close on a
    loaded machine (a lock left held by one of its own ended threads), before
    the window was shown. Playing and measuring on the default device never
    needs it, so that is not paid for at every start.

    Message thread only, as juce::AudioDeviceManager.
*/
class OnDemandDeviceManager : public juce::AudioDeviceManager
{
public:
    OnDemandDeviceManager() = default;

    /** Adds and scans the device types left out at the start; once. */
    void offerEveryDeviceType();

    /** Whether offerEveryDeviceType() has run. */
    bool offersEveryDeviceType() const noexcept { return everyTypeOffered; }

protected:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    bool everyTypeOffered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnDemandDeviceManager)
};
