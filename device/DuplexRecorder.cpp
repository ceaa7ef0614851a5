/*
 * Plays a signal and records the inputs at the same time in one audio callback. start chooses the
 * devices, reopens them unless the open ones still fit, checks the channels, prepares the buffers
 * and attaches the callback, which fills recording up to its full length and then sets complete.
 * Progress, peak, clipping and clock breaks reach the other threads through atomics; the buffers
 * and indexes are set while the callback is detached. After stop come getDropouts and
 * takeRecording, which assert that it is detached; release then puts the original device setup
 * back.
 */
#include "device/DuplexRecorder.h"

#include "device/DeviceRates.h"
#include "engine/MeasurementText.h"

#include <cmath>

//==============================================================================
DuplexRecorder::DuplexRecorder (juce::AudioDeviceManager& manager)
    : deviceManager (manager)
{
}

DuplexRecorder::~DuplexRecorder()
{
    release();
}

// Each failure returns with the callback detached. Those from the reopening on also call
// release(), which restores the original setup; the earlier ones leave the device as it is.
DuplexRecorder::StartResult DuplexRecorder::start (const juce::AudioBuffer<float>& signal, double sampleRate, const MeasurementSetup& setup)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    // The callback reads the buffers and indexes rewritten below, so it has to be gone first.
    stop();

    StartResult outcome;
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr)
    {
        outcome.problem = Problem::noDevice;
        return outcome;
    }

    // Saved only by the first start since the last release; a later one would take the recorder's
    // own configuration for the original.
    if (! reconfigured)
    {
        originalSetup = deviceManager.getAudioDeviceSetup();
        hadDevice = deviceManager.getCurrentAudioDevice() != nullptr;
    }

    // The devices chosen now (the audio settings may have changed them since).
    auto duplex = deviceManager.getAudioDeviceSetup();
    // JUCE requires a scan before a device type is asked for its names.
    type->scanForDevices();

    // The default index can be -1, hence the jmax, and a StringArray gives an empty string for an
    // index it lacks.
    if (duplex.outputDeviceName.isEmpty())
        duplex.outputDeviceName = type->getDeviceNames (false)[juce::jmax (0, type->getDefaultDeviceIndex (false))];

    // An input device that is no longer listed is replaced by the default one as well. With no
    // inputs at all the name stays empty, which the next check reports.
    if (duplex.inputDeviceName.isEmpty() || ! type->getDeviceNames (true).contains (duplex.inputDeviceName))
        duplex.inputDeviceName = type->getDeviceNames (true)[juce::jmax (0, type->getDefaultDeviceIndex (true))];

    if (duplex.inputDeviceName.isEmpty())
    {
        outcome.problem = Problem::noInput;
        return outcome;
    }

    // The inputs asked for; by default the first two, or with a reference the
    // first that is not its own.
    auto measured = setup.inputChannels;

    // A reference on input 0 gives { 1 }, one on input 2 gives { 0 }, and no reference gives { 0,
    // 1 }.
    if (measured.isEmpty())
        measured = setup.hasReference() ? juce::Array<int> { setup.referenceInput == 0 ? 1 : 0 } : juce::Array<int> { 0, 1 };

    // Every channel up to the highest one needed: drivers open a range (JUCE's
    // ALSA device then calls back with the asked-for ones alone, but reports
    // the range as active), so the callback's arrays and the active channels agree.
    auto highestInput = setup.referenceInput;

    for (const auto channel : measured)
        highestInput = juce::jmax (highestInput, channel);

    juce::BigInteger wantedInputs;
    juce::BigInteger wantedOutputs;
    // With input 3 measured and the reference on input 0, the highest is 3 and channels 0 to 3 are
    // opened.
    wantedInputs.setRange (0, highestInput + 1, true);

    // At least the first two outputs are opened; output 0 with a reference on output 3 opens four.
    wantedOutputs.setRange (0, juce::jmax (2, juce::jmax (setup.outputChannel, setup.referenceOutput) + 1), true);

    // Still open from the previous recording at this rate with these channels: keep its latency.
    const auto current = deviceManager.getAudioDeviceSetup();
    auto* device = deviceManager.getCurrentAudioDevice();
    // Because reconfigured is part of the test, a device that was already open before the first
    // start is reopened even when its rate and channels fit, and so gets preferredBufferSize.
    const auto reuse = reconfigured && device != nullptr && device->isPlaying()
                       && current.inputDeviceName == duplex.inputDeviceName
                       && current.outputDeviceName == duplex.outputDeviceName
                       && DeviceRates::same (device->getCurrentSampleRate(), sampleRate)
                       && ! device->getActiveInputChannels().isZero()
                       && current.inputChannels == wantedInputs && current.outputChannels == wantedOutputs;

    if (! reuse)
    {
        // Asked of the open device before anything is reopened, where it is the one.
        if (device != nullptr && current.outputDeviceName == duplex.outputDeviceName
            && current.inputDeviceName == duplex.inputDeviceName && ! DeviceRates::offers (*device, sampleRate))
        {
            outcome.problem = Problem::unsupportedRate;
            outcome.availableRates = device->getAvailableSampleRates();
            return outcome;
        }

        duplex.sampleRate = sampleRate;
        duplex.bufferSize = preferredBufferSize;
        // While the default flags are set, the manager picks the channels itself and ignores the
        // masks given here.
        duplex.useDefaultInputChannels = false;
        duplex.inputChannels = wantedInputs;
        duplex.useDefaultOutputChannels = false;
        duplex.outputChannels = wantedOutputs;

        // The false keeps the manager from treating this setup as the user's own choice and saving
        // it as such.
        const auto error = deviceManager.setAudioDeviceSetup (duplex, false);
        // Set before the result is looked at: release() does nothing without it, and the failures
        // below rely on it to restore the setup.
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
        if (! DeviceRates::same (device->getCurrentSampleRate(), sampleRate))
        {
            outcome.problem = Problem::unsupportedRate;
            // Read before release(), which may delete the device this pointer refers to.
            outcome.availableRates = device->getAvailableSampleRates();
            release();
            return outcome;
        }
    }

    const auto activeInputs = device->getActiveInputChannels();
    const auto activeOutputs = device->getActiveOutputChannels();

    // A channel the device lacks: named, where the first inputs by default simply are fewer.
    const auto inputCount = device->getInputChannelNames().size();
    const auto outputCount = device->getOutputChannelNames().size();
    auto named = setup.inputChannels;

    if (setup.hasReference())
        named.add (setup.referenceInput);

    for (const auto channel : named)
    {
        if (channel >= inputCount || ! activeInputs[channel])
        {
            outcome.problem = Problem::missingChannel;
            // Channels count from 0 here and from 1 in the message: channel 2 is reported as 3.
            outcome.channelProblem = MeasurementText::channelMissing ("input", channel + 1, inputCount);
            release();
            return outcome;
        }
    }

    for (const auto channel : { setup.outputChannel, setup.referenceOutput })
    {
        // A negative channel stands for no output and is passed over.
        if (channel >= 0 && (channel >= outputCount || ! activeOutputs[channel]))
        {
            outcome.problem = Problem::missingChannel;
            outcome.channelProblem = MeasurementText::channelMissing ("output", channel + 1, outputCount);
            release();
            return outcome;
        }
    }

    // Reached only when no input was named, since each named one has been found active above.
    if (activeInputs.isZero())
    {
        outcome.problem = Problem::noInput;
        release();
        return outcome;
    }

    // The callback's channel arrays hold the active channels only, in order.
    const auto indexAmong = [] (const juce::BigInteger& active, int channel)
    { return active[channel] ? active.getBitRange (0, channel).countNumberOfSetBits() : -1; };

    int recorded = 0;
    conditions = {};

    for (const auto channel : measured)
    {
        // One slot is held back for the reference, which is recorded after the measured channels.
        // Inactive default inputs are left out here, and conditions lists just the inputs kept.
        if (activeInputs[channel] && recorded < maxChannels - 1)
        {
            // With inputs 0, 2 and 3 active, channel 3 has two active channels below it and so
            // index 2 in the callback's array.
            inputIndex[(size_t) recorded++] = indexAmong (activeInputs, channel);
            conditions.inputChannels.add (channel);
        }
    }

    referenceChannel = -1;

    if (setup.hasReference())
    {
        referenceChannel = recorded;
        inputIndex[(size_t) recorded++] = indexAmong (activeInputs, setup.referenceInput);
    }

    playIndex = indexAmong (activeOutputs, setup.outputChannel);
    referencePlayIndex = setup.hasReference() ? indexAmong (activeOutputs, setup.referenceOutput) : -1;
    repeats = juce::jlimit (1, MeasurementSetup::maxRepeats, setup.repeats);

    conditions.deviceType = device->getTypeName();
    conditions.deviceName = device->getName();
    conditions.sampleRate = device->getCurrentSampleRate();
    conditions.bufferSize = device->getCurrentBufferSizeSamples();
    conditions.outputChannel = setup.outputChannel;

    conditions.referenceOutput = setup.hasReference() ? setup.referenceOutput : -1;
    conditions.referenceInput = setup.hasReference() ? setup.referenceInput : -1;
    conditions.repeats = repeats;

    rate = sampleRate;
    reportedLatency = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    // A stream that is already running needs no time to settle.
    settleSamples = reuse ? 0 : juce::roundToInt (settleSeconds * sampleRate);
    startedDevice = device;
    xrunsAtStart = device->getXRunCount();
    blockSize = juce::jmax (1, device->getCurrentBufferSizeSamples());
    // Zero tells checkClock that no callback has come yet, so it starts its measurement afresh.
    firstTick = 0;
    samplesSinceFirst = 0;
    clockBreaks.store (0, std::memory_order_relaxed);

    // The callback plays from this copy, so the caller's buffer need not outlive the call.
    signalCopy.makeCopyOf (signal);
    // The latency and the margin leave room for the delayed end of the signal: 48000 samples
    // played twice with a latency of 1000 need 97000, plus the margin.
    const auto total = signal.getNumSamples() * repeats + reportedLatency + juce::roundToInt (marginSeconds * sampleRate);
    recording.setSize (recorded, total);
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

// Adds the breaks checkClock saw to the xruns the driver counted since start. The driver is asked
// only while the same device is still current, as startedDevice may otherwise be gone; call this
// before release(), which can replace the device. The jmax keeps a counter that went back from
// lowering the sum.
int DuplexRecorder::getDropouts() const
{
    jassert (! attached);
    auto count = clockBreaks.load (std::memory_order_relaxed);

    if (startedDevice != nullptr && startedDevice == deviceManager.getCurrentAudioDevice())
        count += juce::jmax (0, startedDevice->getXRunCount() - xrunsAtStart);

    return count;
}

void DuplexRecorder::stop()
{
    if (! attached)
        return;

    // Once this returns the callback no longer runs, and will not again.
    deviceManager.removeAudioCallback (this);
    attached = false;
}

// The callback is detached before the device changes, so it never runs on the restored one. Where
// no device was open at first, the recorder's is closed. Clearing reconfigured makes a second call
// do nothing and lets the next start save the setup anew.
void DuplexRecorder::release()
{
    stop();

    if (! reconfigured)
        return;

    reconfigured = false;

    if (hadDevice)
        deviceManager.setAudioDeviceSetup (originalSetup, false);
    else
        deviceManager.closeAudioDevice();
}

// Moves the samples out instead of copying them, and cuts off the part not reached when the
// recording was stopped early. A second call finds an empty recording and returns no samples.
juce::AudioBuffer<float> DuplexRecorder::takeRecording()
{
    jassert (! attached);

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
    // JUCE does not promise cleared output buffers, so silence is written first and holds for each
    // early return below.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    // Called ahead of the early returns so that settling blocks count too; a block left out of
    // samplesSinceFirst would look like a loss.
    checkClock (numSamples);

    // Whole blocks only, so that the signal starts on a block's first sample.
    if (settleSamples > 0)
    {
        // With 1000 samples to settle and blocks of 512, the count goes to 488 and then to -24:
        // two blocks pass, and the third starts the signal.
        settleSamples -= numSamples;
        return;
    }

    const auto start = position.load (std::memory_order_relaxed);
    const auto total = recording.getNumSamples();
    // The last block is cut to the room left: at 900 of 1000 samples, a block of 512 yields 100.
    // Once the recording is full the count is 0.
    const auto count = juce::jlimit (0, numSamples, total - start);

    if (count == 0)
        return;

    // The signal, repeats times back to back, on its output and the
    // reference's; silence after its end.
    const auto signalLength = signalCopy.getNumSamples();
    const auto playedLength = signalLength * repeats;

    for (const auto output : { playIndex, referencePlayIndex })
    {
        if (output < 0 || output >= numOutputChannels || outputChannelData[output] == nullptr)
            continue;

        // Each chunk stops at the signal's end, where the next repeat begins. With a signal of
        // 1000 played twice, a block of 512 at position 900 copies 100 samples from 900 and then
        // 412 from 0. An empty signal never enters the loop, so the modulo cannot divide by zero.
        for (int done = 0; done < count && start + done < playedLength;)
        {
            const auto at = (start + done) % signalLength;
            const auto chunk = juce::jmin (count - done, signalLength - at, playedLength - start - done);
            juce::FloatVectorOperations::copy (outputChannelData[output] + done, signalCopy.getReadPointer (0, at), chunk);
            done += chunk;
        }
    }

    auto blockPeak = 0.0f;
    juce::int64 blockClipped = 0;

    for (int channel = 0; channel < recording.getNumChannels(); ++channel)
    {
        auto* destination = recording.getWritePointer (channel, start);
        const auto source = inputIndex[(size_t) channel];

        if (source < 0 || source >= numInputChannels || inputChannelData[source] == nullptr)
        {
            // An input without data is recorded as silence, which keeps the channels aligned.
            juce::FloatVectorOperations::clear (destination, count);
            continue;
        }

        const auto* samples = inputChannelData[source];
        juce::FloatVectorOperations::copy (destination, samples, count);

        for (int i = 0; i < count; ++i)
        {
            const auto magnitude = std::abs (samples[i]);
            blockPeak = juce::jmax (blockPeak, magnitude);

            // Counted per channel, the reference included: two channels clipping at the same
            // instant add 2.
            if (magnitude >= clipLevel)
                ++blockClipped;
        }
    }

    auto previousPeak = peak.load (std::memory_order_relaxed);

    // A failed exchange reloads previousPeak, so the loop ends as soon as peak is no lower than
    // this block's.
    while (blockPeak > previousPeak && ! peak.compare_exchange_weak (previousPeak, blockPeak, std::memory_order_relaxed))
    {
    }

    if (blockClipped > 0)
        clipped.fetch_add (blockClipped, std::memory_order_relaxed);

    // Released after the samples, so that whoever sees the position sees them.
    position.store (start + count, std::memory_order_release);

    if (start + count >= total)
        complete.store (true, std::memory_order_release);
}

void DuplexRecorder::checkClock (int numSamples) noexcept
{
    const auto now = juce::Time::getHighResolutionTicks();

    if (firstTick == 0)
    {
        firstTick = now;
        windowStart = now;
        baselineDrift = windowMinDrift = 0.0;
        baselineSet = false;
        samplesSinceFirst = numSamples;
        return;
    }

    // How far the clock has run ahead of the samples: a late callback raises
    // it for a moment, a lost block for good. The lowest value over half a
    // second is what stays.
    const auto elapsed = juce::Time::highResolutionTicksToSeconds (now - firstTick);
    // Taken before this block is added, so a steady stream stays near 0: at 48000 Hz with blocks
    // of 480, the second callback comes 10 ms after the first, and 480 - 480 is 0.
    const auto drift = elapsed * rate - (double) samplesSinceFirst;
    samplesSinceFirst += numSamples;
    windowMinDrift = juce::jmin (windowMinDrift, drift);

    if (juce::Time::highResolutionTicksToSeconds (now - windowStart) < 0.5)
        return;

    // The first half second sets the baseline: a stream's start fills its buffers in a burst.
    if (baselineSet && std::abs (windowMinDrift - baselineDrift) > 1.5 * blockSize)
        clockBreaks.fetch_add (1, std::memory_order_relaxed);

    baselineSet = true;

    // The baseline follows each window, so a lasting jump is counted once and a slow difference
    // between the two clocks does not add up to a break.
    baselineDrift = windowMinDrift;
    windowStart = now;
    // Restarted from the present drift and not from 0, which after a jump upwards would stay the
    // lowest value and hide the new level.
    windowMinDrift = drift;
}
