#pragma once

#include "engine/MeasurementConditions.h"
#include "engine/MeasurementSetup.h"
#include "engine/facts/SignalLimitsData.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>

//==============================================================================
/** Plays a signal and records the input in one duplex stream: the same audio
    callback writes the signal's samples to the chosen output channel (and to
    a reference output, when there is one) and reads the chosen input
    channels (by default the first, two at most), so playback and recording
    share one clock and one start. The signal may be played several times
    back to back.

    It borrows the given device manager: start() reopens its device for input
    and output at the signal's own rate, and the device stays that way after
    the recording, so that the next recording at that rate runs on the same
    open stream: drivers that start their input and output independently
    (USB devices, bridges such as ALSA to JACK) give each opening a latency of
    its own, but keep it while the stream runs. release(), a failed start and
    the destructor put the manager's original set-up back. One device opened
    once is what exclusive drivers (ALSA hw, WASAPI exclusive, ASIO) allow; a
    second manager on the same device would fail there. Whatever else is
    attached to the manager (the sweep player) keeps running and mixes
    into the output.

    start, stop and the queries run on the message thread; the audio callback
    allocates nothing and takes no lock: the recording buffer is allocated in
    start, and position, peak and clip count are atomics.
*/
class DuplexRecorder : private juce::AudioIODeviceCallback
{
public:
    explicit DuplexRecorder (juce::AudioDeviceManager& manager);
    ~DuplexRecorder() override;

    /** How much longer than the signal the recording runs, on top of the
        device's reported input and output latency: room for the latency the
        device does not report.
    */
    static constexpr double marginSeconds = 0.25;

    /** The buffer size asked for: latency costs a measurement nothing, while a
        dropout on a busy machine spoils it, and shifts the latency of every
        measurement after it.
    */
    static constexpr int preferredBufferSize = 2048;

    /** After the device has been (re)opened, it runs this long before the
        signal starts: drivers settle their buffers in the first periods.
    */
    static constexpr double settleSeconds = 0.3;

    /** A level from which an input sample counts as clipped: a 16-bit
        converter's largest value, where every integer converter has run out,
        and the deconvolution's own threshold, so that both count the same.
    */
    static constexpr float clipLevel = (float) SignalLimitsData::clipLevel;

    /** Why a start failed. */
    enum class Problem
    {
        none,
        noDevice,
        unsupportedRate,
        noInput,

        /** The device lacks a channel the set-up names. */
        missingChannel
    };

    struct StartResult
    {
        Problem problem = Problem::none;

        /** The device's own words when it did not open. */
        juce::String deviceError;

        /** The rates the device offers, when it cannot run at the one asked. */
        juce::Array<double> availableRates;

        /** For missingChannel: the sentence naming it. */
        juce::String channelProblem;
    };

    /** Opens the duplex stream at sampleRate and starts playing a copy of the
        signal (its first channel) from its first sample, setup.repeats times
        back to back. Fails, with the manager's set-up put back, when the
        device cannot run at that rate (never resampled), offers no input,
        lacks a channel the set-up names, or does not open. The recording holds
        the measured inputs in the set-up's order, then the reference input.
    */
    StartResult start (const juce::AudioBuffer<float>& signal, double sampleRate, const MeasurementSetup& setup = {});

    /** Detaches from the device, which stays open for input and output; what
        was recorded so far stays available. Does nothing when not started.
    */
    void stop();

    /** Stops, and puts the manager's set-up from before the first start back. */
    void release();

    /** Started and not yet stopped. */
    bool isActive() const noexcept { return attached; }

    /** The whole length has been recorded. */
    bool isComplete() const noexcept { return complete.load (std::memory_order_acquire); }

    int getNumSamplesRecorded() const noexcept { return position.load (std::memory_order_acquire); }
    int getTotalSamples() const noexcept { return recording.getNumSamples(); }
    int getNumInputChannels() const noexcept { return recording.getNumChannels(); }
    double getSampleRate() const noexcept { return rate; }

    /** The device's reported input plus output latency, in samples. */
    int getReportedLatency() const noexcept { return reportedLatency; }

    /** The largest input magnitude since the previous call. */
    float takePeak() noexcept { return peak.exchange (0.0f, std::memory_order_relaxed); }

    juce::int64 getClippedSamples() const noexcept { return clipped.load (std::memory_order_relaxed); }

    /** The recording's channel that holds the reference, -1 when there is none. */
    int getReferenceChannel() const noexcept { return referenceChannel; }

    /** How many times the signal is played. */
    int getRepeats() const noexcept { return repeats; }

    /** The device, channels, reference and repeats of the last start that succeeded. */
    const MeasurementConditions& getConditions() const noexcept { return conditions; }

    /** What went wrong in the stream since start: the xruns the device
        reported and the breaks in the stream's own clock (its sample count
        against the system's clock, moved by more than a period and a half).
        Once stopped.
    */
    int getDropouts() const;

    /** The most recorded and referenced channels. */
    static constexpr int maxChannels = 16;

    /** Hands over what was recorded (the samples recorded so far, every
        channel); only once stopped. Afterwards the recorder holds nothing.
    */
    juce::AudioBuffer<float> takeRecording();

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void checkClock (int numSamples) noexcept;
    void audioDeviceStopped() override {}

    juce::AudioDeviceManager& deviceManager;

    /** The set-up found before the first start, while reconfigured is set. */
    juce::AudioDeviceManager::AudioDeviceSetup originalSetup;
    bool hadDevice = false;
    bool reconfigured = false;
    bool attached = false;

    juce::AudioBuffer<float> signalCopy;
    juce::AudioBuffer<float> recording;
    double rate = 0.0;
    int reportedLatency = 0;

    /** Samples the callback lets pass before the signal; only it counts them down. */
    int settleSamples = 0;

    /** Where the callback finds each recorded channel among its inputs, and
        the outputs that play the signal (-1: none).
    */
    std::array<int, maxChannels> inputIndex {};
    int playIndex = 0;
    int referencePlayIndex = -1;
    int referenceChannel = -1;
    int repeats = 1;
    MeasurementConditions conditions;

    int xrunsAtStart = 0;
    juce::AudioIODevice* startedDevice = nullptr;

    /** The stream's clock, kept by the callback alone but for breaks. */
    juce::int64 firstTick = 0;
    juce::int64 samplesSinceFirst = 0;
    double baselineDrift = 0.0;
    double windowMinDrift = 0.0;
    bool baselineSet = false;
    juce::int64 windowStart = 0;
    int blockSize = 0;
    std::atomic<int> clockBreaks { 0 };

    std::atomic<int> position { 0 };
    std::atomic<bool> complete { false };
    std::atomic<float> peak { 0.0f };
    std::atomic<juce::int64> clipped { 0 };

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<juce::int64>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuplexRecorder)
};
