/*
 * Compares sample rates strictly within rateTolerance, so a device listing a marginally different
 * rate still counts as offering it.
 */
#include "device/DeviceRates.h"

#include "engine/facts/SignalLimitsData.h"

#include <cmath>

bool DeviceRates::same (double a, double b) { return std::abs (a - b) < SignalLimitsData::rateTolerance; }

bool DeviceRates::offers (juce::AudioIODevice& device, double sampleRate)
{
    for (const auto offered : device.getAvailableSampleRates())
        if (same (offered, sampleRate))
            return true;

    return false;
}
