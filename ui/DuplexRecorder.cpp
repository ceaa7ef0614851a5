/*
 * Plays a signal and records the inputs at the same time, as an audio callback of the device
 * manager. start() remembers the current setup, opens or reuses a device with inputs and outputs,
 * sizes the buffers and attaches the callback, which fills the recording and publishes its
 * progress through atomics. stop() detaches it, takeRecording() may then move the result out, and
 * release() puts the remembered setup back.
 */
#include "ui/DuplexRecorder.h"

#include <cmath>

namespace
{
constexpr int maxRecordedChannels = 2;

juce::BigInteger firstChannels (int count)
{
    juce::BigInteger channels;
    channels.setRange (0, count, true);
    return channels;
}

// Compared within a tolerance, since rates are doubles and a device may report one slightly off.
bool offersRate (juce::AudioIODevice& device, double sampleRate)
{
    for (const auto offered : device.getAvailableSampleRates())
        if (std::abs (offered - sampleRate) < SignalLimitsData::rateTolerance)
            return true;

    return false;
}
}

//==============================================================================
DuplexRecorder::DuplexRecorder (juce::AudioDeviceManager& manager)
    : deviceManager (manager)
{
}

DuplexRecorder::~DuplexRecorder()
{
    release();
}

// A failure returns with problem set and no callback attached. Those found after
// setAudioDeviceSetup() also call release(), so the earlier setup comes back.
DuplexRecorder::StartResult DuplexRecorder::start (const juce::AudioBuffer<float>& signal, double sampleRate)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    // The callback must be gone before the buffers it uses are replaced below.
    stop();

    StartResult outcome;
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr)
    {
        outcome.problem = Problem::noDevice;
        return outcome;
    }

    // Remembered only while the manager still has its own setup. After an earlier recording it
    // holds the duplex one, and saving that would lose the setup release() has to restore.
    if (! reconfigured)
    {
        originalSetup = deviceManager.getAudioDeviceSetup();
        hadDevice = deviceManager.getCurrentAudioDevice() != nullptr;
    }

    auto duplex = originalSetup;
    // JUCE requires a scan before the device names are asked for.
    type->scanForDevices();

    if (duplex.outputDeviceName.isEmpty())
        duplex.outputDeviceName = type->getDeviceNames (false)[juce::jmax (0, type->getDefaultDeviceIndex (false))];

    // The default input is used whatever input the setup names. jmax turns a negative index into
    // 0, and a StringArray gives an empty string past its end, so having no inputs shows up as an
    // empty name.
    duplex.inputDeviceName = type->getDeviceNames (true)[juce::jmax (0, type->getDefaultDeviceIndex (true))];

    if (duplex.inputDeviceName.isEmpty())
    {
        outcome.problem = Problem::noInput;
        return outcome;
    }

    // Still open from the previous recording at this rate: keep its latency.
    const auto current = deviceManager.getAudioDeviceSetup();
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto reuse = reconfigured && device != nullptr && device->isPlaying()
                       && current.inputDeviceName == duplex.inputDeviceName
                       && current.outputDeviceName == duplex.outputDeviceName
                       && std::abs (device->getCurrentSampleRate() - sampleRate) < SignalLimitsData::rateTolerance
                       && ! device->getActiveInputChannels().isZero();

    if (! reuse)
    {
        // Asked of the open device before anything is reopened, where it is the one.
        if (device != nullptr && current.outputDeviceName == duplex.outputDeviceName
            && current.inputDeviceName == duplex.inputDeviceName && ! offersRate (*device, sampleRate))
        {
            outcome.problem = Problem::unsupportedRate;
            outcome.availableRates = device->getAvailableSampleRates();
            return outcome;
        }

        duplex.sampleRate = sampleRate;
        duplex.bufferSize = preferredBufferSize;
        duplex.useDefaultInputChannels = false;
        duplex.inputChannels = firstChannels (maxRecordedChannels);
        duplex.useDefaultOutputChannels = false;
        duplex.outputChannels = firstChannels (2);

        // False keeps this temporary setup from counting as the user's own choice in the manager's
        // saved state.
        const auto error = deviceManager.setAudioDeviceSetup (duplex, false);
        // Set before the error check, because release() restores nothing unless this is true, and
        // a failed opening may already have closed the earlier device.
        reconfigured = true;
        device = deviceManager.getCurrentAudioDevice();

        if (error.isNotEmpty() || device == nullptr)
        {
            outcome.problem = Problem::noDevice;
            outcome.deviceError = error;
            release();
            return outcome;
        }

        // The manager settles on another rate where the device lacks this one.
        if (std::abs (device->getCurrentSampleRate() - sampleRate) >= SignalLimitsData::rateTolerance)
        {
            outcome.problem = Problem::unsupportedRate;
            outcome.availableRates = device->getAvailableSampleRates();
            release();
            return outcome;
        }
    }

    // A device with one active input gives a mono recording.
    const auto inputs = juce::jmin (maxRecordedChannels, device->getActiveInputChannels().countNumberOfSetBits());

    if (inputs < 1)
    {
        outcome.problem = Problem::noInput;
        release();
        return outcome;
    }

    rate = sampleRate;
    reportedLatency = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    // A device left running has already settled, so its recording starts with the first callback.
    settleSamples = reuse ? 0 : juce::roundToInt (settleSeconds * sampleRate);

    signalCopy.makeCopyOf (signal);
    // The recording outlasts the signal by the reported latency and a margin, so that its delayed
    // end is still caught: 48000 samples with a latency of 1000 need 49000 before the margin.
    const auto total = signal.getNumSamples() + reportedLatency + juce::roundToInt (marginSeconds * sampleRate);
    recording.setSize (inputs, total);
    recording.clear();

    position.store (0, std::memory_order_relaxed);
    complete.store (false, std::memory_order_relaxed);
    peak.store (0.0f, std::memory_order_relaxed);
    clipped.store (0, std::memory_order_relaxed);

    // The manager takes its callback lock here, which orders everything above
    // before the first callback.
    deviceManager.addAudioCallback (this);
    attached = true;
    return outcome;
}

void DuplexRecorder::stop()
{
    if (! attached)
        return;

    // Once this returns the callback no longer runs, and will not again.
    deviceManager.removeAudioCallback (this);
    attached = false;
}

// Also ends the reuse of the open device: the next start() remembers the setup afresh and reopens.
// A second call changes nothing.
void DuplexRecorder::release()
{
    stop();

    if (! reconfigured)
        return;

    reconfigured = false;

    // If no device was open before, the one opened for recording is closed instead.
    if (hadDevice)
        deviceManager.setAudioDeviceSetup (originalSetup, false);
    else
        deviceManager.closeAudioDevice();
}

// Call after stop(), since the callback writes into the buffer moved out here. A recording stopped
// early is cut to the samples that arrived.
juce::AudioBuffer<float> DuplexRecorder::takeRecording()
{
    jassert (! attached);

    // The minimum makes a second call return an empty buffer, as recording has been emptied by
    // then.
    const auto recorded = juce::jmin (getNumSamplesRecorded(), recording.getNumSamples());
    juce::AudioBuffer<float> taken (std::move (recording));
    recording = {};
    signalCopy = {};

    if (recorded < taken.getNumSamples())
        taken.setSize (taken.getNumChannels(), recorded, true, false, false);

    return taken;
}

//==============================================================================
void DuplexRecorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                       int numInputChannels,
                                                       float* const* outputChannelData,
                                                       int numOutputChannels,
                                                       int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    // Cleared first, so that each early return below, the other outputs and the time after the
    // signal are silent.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    // Whole blocks only, so that the signal starts on a block's first sample.
    if (settleSamples > 0)
    {
        // With 1000 samples to settle and blocks of 512 the count goes 488, then -24: two silent
        // blocks, and the signal starts with the third.
        settleSamples -= numSamples;
        return;
    }

    const auto start = position.load (std::memory_order_relaxed);
    const auto total = recording.getNumSamples();
    // The last block is cut to what still fits: with a total of 1100 and start at 1024, a block of
    // 512 records 76 samples. Once the recording is full the count is 0.
    const auto count = juce::jlimit (0, numSamples, total - start);

    if (count == 0)
        return;

    // The signal on the first output, as Play sounds it; silence after its end.
    const auto signalLength = signalCopy.getNumSamples();
    // Negative once start is past the signal's end, hence the lower limit. A signal of 1050
    // samples still plays 26 in that last block.
    const auto toPlay = juce::jlimit (0, count, signalLength - start);

    if (numOutputChannels > 0 && outputChannelData[0] != nullptr && toPlay > 0)
        juce::FloatVectorOperations::copy (outputChannelData[0], signalCopy.getReadPointer (0, start), toPlay);

    auto blockPeak = 0.0f;
    juce::int64 blockClipped = 0;

    for (int channel = 0; channel < recording.getNumChannels(); ++channel)
    {
        auto* destination = recording.getWritePointer (channel, start);

        // An input the device does not deliver is recorded as silence and left out of the peak and
        // the clip count.
        if (channel >= numInputChannels || inputChannelData[channel] == nullptr)
        {
            juce::FloatVectorOperations::clear (destination, count);
            continue;
        }

        const auto* source = inputChannelData[channel];
        juce::FloatVectorOperations::copy (destination, source, count);

        for (int i = 0; i < count; ++i)
        {
            const auto magnitude = std::abs (source[i]);
            blockPeak = juce::jmax (blockPeak, magnitude);

            // Counted per channel: two channels clipping at the same moment count as two.
            if (magnitude >= clipLevel)
                ++blockClipped;
        }
    }

    auto previousPeak = peak.load (std::memory_order_relaxed);

    // A failed exchange reloads previousPeak, so the comparison is made again and a higher value
    // stored meanwhile by another thread is not overwritten.
    while (blockPeak > previousPeak && ! peak.compare_exchange_weak (previousPeak, blockPeak, std::memory_order_relaxed))
    {
    }

    if (blockClipped > 0)
        clipped.fetch_add (blockClipped, std::memory_order_relaxed);

    // Released after the samples, so that whoever sees the position sees them.
    position.store (start + count, std::memory_order_release);

    // Stored after the position, so a reader that acquires complete as true also sees the final
    // position and the samples.
    if (start + count >= total)
        complete.store (true, std::memory_order_release);
}
