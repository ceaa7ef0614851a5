#include "device/OnDemandDeviceManager.h"

void OnDemandDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::OwnedArray<juce::AudioIODeviceType> all;
    juce::AudioDeviceManager::createAudioDeviceTypes (all);

    // What JUCE offers here, but JACK: it waits for the user's choice.
    while (! all.isEmpty())
    {
        std::unique_ptr<juce::AudioIODeviceType> type (all.removeAndReturn (0));

        if (type->getTypeName() != "JACK")
            types.add (type.release());
    }
}

void OnDemandDeviceManager::offerEveryDeviceType()
{
    if (everyTypeOffered)
        return;

    everyTypeOffered = true;
    // The list is made (and ALSA scanned) first, so that JACK comes after it.
    getAvailableDeviceTypes();

    if (auto jack = std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()))
    {
        // A type added late is not in the manager's first scan.
        jack->scanForDevices();
        addAudioDeviceType (std::move (jack));
    }
}
