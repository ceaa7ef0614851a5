/*
 * Readies the device for one output channel at the signal's rate, then streams the samples from
 * the audio callback until they run out. start() fills the plain members the callback reads
 * (samples, totalSamples, playIndex) only while detached, so they need no lock; while attached,
 * just position and ended cross between the threads. The callback raises ended, the timer polls it
 * on the message thread, and stop() detaches before onFinished runs.
 */
#include "device/SweepPlayer.h"

#include "device/DeviceRates.h"

#include <cmath>
#include <utility>

//==============================================================================
SweepPlayer::SweepPlayer (juce::AudioDeviceManager& manager)
    : deviceManager (manager)
{
}

SweepPlayer::~SweepPlayer()
{
    // The manager keeps a pointer to this object while attached, so it must be detached before the
    // members go.
    stop();
}

SweepPlayer::StartResult SweepPlayer::start (std::shared_ptr<const juce::AudioBuffer<float>> newSignal, double sampleRate, int outputChannel)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    jassert (newSignal != nullptr);
    // Detaches the callback first, as the members it reads without a lock are rewritten below.
    stop();

    StartResult outcome;
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        outcome.problem = Problem::noDevice;
        return outcome;
    }

    // Asked before anything is reopened: a refusal leaves the device alone.
    if (! DeviceRates::offers (*device, sampleRate))
    {
        outcome.problem = Problem::unsupportedRate;
        outcome.availableRates = device->getAvailableSampleRates();
        return outcome;
    }

    outcome.outputCount = device->getOutputChannelNames().size();

    if (! juce::isPositiveAndBelow (outputChannel, outcome.outputCount))
    {
        outcome.problem = Problem::missingChannel;
        return outcome;
    }

    const auto before = deviceManager.getAudioDeviceSetup();
    const auto channelOpen = device->getActiveOutputChannels()[outputChannel]
                             && (before.useDefaultOutputChannels || before.outputChannels[outputChannel]);

    if (! DeviceRates::same (device->getCurrentSampleRate(), sampleRate) || ! channelOpen)
    {
        auto wanted = before;
        wanted.sampleRate = sampleRate;

        // Drivers open a range of outputs: every one up to the chosen one.
        wanted.useDefaultOutputChannels = false;
        wanted.outputChannels = device->getActiveOutputChannels();
        // At least the first two outputs are opened: channel 0 gives 0 to 1, channel 5 gives 0 to
        // 5.
        wanted.outputChannels.setRange (0, juce::jmax (2, outputChannel + 1), true);

        const auto error = deviceManager.setAudioDeviceSetup (wanted, false);
        // Reopening may replace the device object, so the earlier pointer must not be used again.
        device = deviceManager.getCurrentAudioDevice();

        const auto problem = error.isNotEmpty() || device == nullptr                            ? Problem::noDevice
                             : ! DeviceRates::same (device->getCurrentSampleRate(), sampleRate) ? Problem::unsupportedRate
                             : ! device->getActiveOutputChannels()[outputChannel]               ? Problem::missingChannel
                                                                                                : Problem::none;

        if (problem != Problem::none)
        {
            // Read before the old set-up goes back, which may delete this device.
            if (device != nullptr)
                outcome.availableRates = device->getAvailableSampleRates();

            outcome.problem = problem;
            deviceManager.setAudioDeviceSetup (before, false);
            return outcome;
        }
    }

    const auto active = device->getActiveOutputChannels();
    // The callback gets only the active outputs, packed together: with 0, 1, 4 and 5 active,
    // channel 4 has two active ones below it and so is index 2.
    playIndex = active.getBitRange (0, outputChannel).countNumberOfSetBits();

    signal = std::move (newSignal);
    // A signal without channels or samples still starts; the first callback then ends it, and
    // onFinished follows as usual.
    samples = signal->getNumChannels() > 0 ? signal->getReadPointer (0) : nullptr;
    totalSamples = samples != nullptr ? signal->getNumSamples() : 0;
    position.store (0, std::memory_order_relaxed);
    ended.store (false, std::memory_order_relaxed);

    // The manager takes its callback lock here, which orders everything above
    // before the first callback.
    deviceManager.addAudioCallback (this);
    attached = true;
    startTimerHz (checksPerSecond);
    return outcome;
}

void SweepPlayer::stop()
{
    if (! attached)
        return;

    stopTimer();

    // Once this returns the callback no longer runs, and will not again.
    deviceManager.removeAudioCallback (this);
    attached = false;
}

std::shared_ptr<const juce::AudioBuffer<float>> SweepPlayer::takeSignal()
{
    jassert (! attached);
    // The raw pointer goes too, since the buffer may be freed once its owner lets go.
    samples = nullptr;
    totalSamples = 0;
    return std::exchange (signal, nullptr);
}

void SweepPlayer::timerCallback()
{
    if (! ended.load (std::memory_order_acquire))
        return;

    // Detached before the call, so onFinished may take the signal or start another one.
    stop();

    if (onFinished != nullptr)
        onFinished();
}

//==============================================================================
void SweepPlayer::audioDeviceIOCallbackWithContext (const float* const*,
                                                    int,
                                                    float* const* outputChannelData,
                                                    int numOutputChannels,
                                                    int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    const auto start = position.load (std::memory_order_relaxed);
    // With 1000 samples and blocks of 512 this gives 512, 488, then 0; the rest of a block keeps
    // the silence written above.
    const auto count = juce::jlimit (0, numSamples, totalSamples - start);

    if (count > 0 && playIndex < numOutputChannels && outputChannelData[playIndex] != nullptr)
        juce::FloatVectorOperations::copy (outputChannelData[playIndex], samples + start, count);

    // Moves on even when the output is missing from this block, so playback still reaches its end.
    position.store (start + count, std::memory_order_release);

    if (start + count >= totalSamples)
        ended.store (true, std::memory_order_release);
}
