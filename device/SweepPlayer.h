#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>

//==============================================================================
/** Plays a signal once on one output channel of the manager's device, at the
    signal's own rate: the other outputs stay silent, and nothing is resampled.
    When the device does not run at that rate it is reopened at it, where it
    offers it; where it does not, start() refuses and nothing plays. The device
    stays at the rate afterwards, as a measurement leaves it.

    The signal is shared, not copied: whoever hands it over keeps it unchanged.

    start, stop and the queries run on the message thread. The audio callback
    allocates nothing and takes no lock: it only reads the signal and moves an
    atomic position; the end is noticed by a timer on the message thread, which
    then detaches the callback and calls onFinished.
*/
class SweepPlayer : private juce::AudioIODeviceCallback
    , private juce::Timer
{
public:
    explicit SweepPlayer (juce::AudioDeviceManager& manager);
    ~SweepPlayer() override;

    /** Why a start failed. */
    enum class Problem
    {
        none,
        noDevice,
        unsupportedRate,

        /** The device has no such output. */
        missingChannel
    };

    struct StartResult
    {
        Problem problem = Problem::none;

        /** The rates the device offers, when it cannot run at the one asked. */
        juce::Array<double> availableRates;

        /** For missingChannel: how many outputs the device has. */
        int outputCount = 0;
    };

    /** Plays the signal's first channel from its first sample on outputChannel
        (counted from 0). Anything still playing is stopped first, without
        onFinished. On a failure the device is as it was.
    */
    StartResult start (std::shared_ptr<const juce::AudioBuffer<float>> signal, double sampleRate, int outputChannel);

    /** Silences the output at once; onFinished is not called. */
    void stop();

    bool isPlaying() const noexcept { return attached; }

    /** Hands back the signal of the last start (null once taken or when none
        was given), so that its owner chooses where a large buffer is freed.
        Only while not playing.
    */
    std::shared_ptr<const juce::AudioBuffer<float>> takeSignal();

    /** The signal of the last start, until taken. */
    const juce::AudioBuffer<float>* getSignal() const noexcept { return signal.get(); }

    /** The samples handed to the device so far. */
    int getPosition() const noexcept { return position.load (std::memory_order_acquire); }

    /** The whole signal has been handed to the device and the callback
        detached; called on the message thread.
    */
    std::function<void()> onFinished;

    /** How often the message thread looks for the end. */
    static constexpr int checksPerSecond = 50;

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    void timerCallback() override;

    juce::AudioDeviceManager& deviceManager;

    std::shared_ptr<const juce::AudioBuffer<float>> signal;
    const float* samples = nullptr;
    int totalSamples = 0;

    /** The output among the callback's active ones that plays the signal. */
    int playIndex = 0;
    bool attached = false;

    std::atomic<int> position { 0 };
    std::atomic<bool> ended { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepPlayer)
};
