// Measure through the window: play and record in one duplex stream on the
// test rig's ALSA default device (scripts/rig/audio.sh), whose input hears the
// output again through a wire or through a known system, then deconvolve and
// show the impulse response.

#include "AudioRig.h"
#include "MainComponentFixture.h"
#include "ui/ImpulseResponseWindow.h"

#include <cmath>
#include <cstdlib>

namespace
{
// A 0.5 s exponential sweep with 0.5 s of trailing silence at the rig's rate.
constexpr double sweepSeconds = 0.5;
constexpr double postSilenceSeconds = 0.5;

// The known system's taps (tests/rig/RigLoop.c): channel 1 against the wire
// on channel 2.
constexpr int directDelay = 240;
constexpr float directGain = 0.5f;
constexpr int reflectionDelay = 720;
constexpr float reflectionGain = -0.25f;

double gainDb (double gain) { return 20.0 * std::log10 (std::abs (gain)); }

}

//==============================================================================
class Measurement : public MainComponentFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (AudioRig::isRunning());

        // No thread of the test's runs yet: the device reads these when it opens.
        ASSERT_TRUE (AudioRig::recordInto (tap));
        create();
        ASSERT_NE (ui().deviceManager().getCurrentAudioDevice(), nullptr);

        setSlider (ui().sweepTimeSlider(), sweepSeconds);
        setSlider (ui().postSilenceSlider(), postSilenceSeconds);
        generate();
    }

    void TearDown() override
    {
        MainComponentFixture::TearDown();
        AudioRig::reset();
        tap.deleteFile();
    }

    static void recordThroughKnownSystem()
    {
        ::setenv ("TARNWELL_CAPTURE_PCM", "tarnwell_rig_capture_system", 1); // NOLINT(concurrency-mt-unsafe)
    }

    /** Presses Measure and waits for the impulse response to be shown. */
    std::shared_ptr<const MeasurementOutcome> measure()
    {
        const auto before = ui().measurement().getOutcome();
        EXPECT_TRUE (ui().measureButton().isEnabled());
        click (ui().measureButton());
        EXPECT_EQ (ui().measurement().getState(), MeasurementWorkflow::State::measuring) << ui().logView().getText();
        EXPECT_TRUE (ui().stopButton().isEnabled());
        EXPECT_FALSE (ui().measureButton().isEnabled());
        EXPECT_FALSE (ui().playButton().isEnabled());

        const auto shown = MessagePump::until ([&]
                                               { return ui().measurement().getState() == MeasurementWorkflow::State::idle; });
        EXPECT_TRUE (shown) << ui().logView().getText();

        auto outcome = ui().measurement().getOutcome();
        EXPECT_NE (outcome, before) << "no new impulse response; the log:\n"
                                    << ui().logView().getText();
        return outcome;
    }

    /** After a measurement the stream stays open for the next one at its rate. */
    void expectStreamKeptOpen (int inputs)
    {
        auto* device = ui().deviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isPlaying());
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), inputs);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    }

    /** The device as Play left it: output only, at its own rate. */
    void expectDeviceAsBefore()
    {
        auto* device = ui().deviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    }

    void expectIdleButtons()
    {
        EXPECT_EQ (ui().measurement().getState(), MeasurementWorkflow::State::idle);
        EXPECT_TRUE (ui().measureButton().isEnabled());
        EXPECT_TRUE (ui().openRecordingButton().isEnabled());
        EXPECT_TRUE (ui().playButton().isEnabled());
        EXPECT_FALSE (ui().stopButton().isEnabled());
        EXPECT_FALSE (ui().measurement().getProgressBar().isVisible());
    }

    struct Tap
    {
        int delay;
        float gain;
    };

    /** The first sample of the recording's channel that differs from the sum
        of delayed, scaled copies of the signal (silence elsewhere), or -1.
    */
    int delayedCopyMismatch (const juce::AudioBuffer<float>& recording, int channel, const juce::AudioBuffer<float>& signal, const std::vector<Tap>& taps)
    {
        const auto expected = delayedCopies (signal, taps, recording.getNumSamples());

        for (int i = 0; i < recording.getNumSamples(); ++i)
            if (std::abs (recording.getSample (channel, i) - expected.getSample (0, i)) > 1.0e-6f)
                return i;

        return -1;
    }

    static juce::AudioBuffer<float> delayedCopies (const juce::AudioBuffer<float>& signal, const std::vector<Tap>& taps, int length)
    {
        juce::AudioBuffer<float> copies (1, length);
        copies.clear();

        for (const auto& tap : taps)
            for (int i = 0; i < signal.getNumSamples() && tap.delay + i < length; ++i)
                copies.addSample (0, tap.delay + i, tap.gain * signal.getSample (0, i));

        return copies;
    }

    /** What the deconvolver makes of a recording of exactly these taps. */
    juce::AudioBuffer<float> idealResponse (const std::vector<Tap>& taps, int length)
    {
        const auto& sweep = *ui().currentResult();
        auto result = Deconvolver::deconvolve (delayedCopies (sweep.sweep, taps, length), 48000.0, sweep.sweep, sweep.inverse, 48000.0, {});
        EXPECT_FALSE (result.failure) << result.failure->message;
        return std::move (result.impulseResponse);
    }

    static void expectSameResponse (const juce::AudioBuffer<float>& measured, int channel, const juce::AudioBuffer<float>& ideal)
    {
        ASSERT_EQ (measured.getNumSamples(), ideal.getNumSamples());
        auto largest = 0.0f;

        for (int i = 0; i < ideal.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (measured.getSample (channel, i) - ideal.getSample (0, i)));

        EXPECT_LT (largest, 1.0e-4f) << "channel " << channel + 1;
    }

    juce::File tap = uniqueTempFile ("tarnwell-measure-", ".raw");
};

TEST_F (Measurement, ThroughTheWireRecordsTheSweepExactlyAndFindsItsDelayTwice)
{
    int firstDelay = -1;

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run + 1));
        const auto outcome = measure();
        ASSERT_NE (outcome, nullptr);

        const auto& sweep = ui().currentResult()->sweep;
        const auto& recording = outcome->recording;
        ASSERT_EQ (recording.getNumChannels(), 1);
        ASSERT_EQ (outcome->response.impulseResponse.getNumChannels(), 1);
        EXPECT_EQ (outcome->sampleRate, 48000.0);

        // The whole signal and its silence were recorded, plus the latency and the margin.
        const auto& recorder = ui().measurement().getRecorder();
        EXPECT_GE (recording.getNumSamples(), sweep.getNumSamples() + recorder.getReportedLatency());

        // Played and recorded in one stream: the wire gives the sweep back
        // sample for sample, at one delay, with nothing lost or repeated.
        const auto delay = outcome->response.peakSample[0];
        ASSERT_GT (delay, 0) << "the recording cannot start before the playback";
        ASSERT_LE (delay + sweep.getNumSamples(), recording.getNumSamples());
        EXPECT_EQ (delayedCopyMismatch (recording, 0, sweep, { { delay, 1.0f } }), -1);

        // Its impulse response is the deconvolver's own for a wire at that delay.
        const auto ideal = idealResponse ({ { delay, 1.0f } }, recording.getNumSamples());
        expectSameResponse (outcome->response.impulseResponse, 0, ideal);
        EXPECT_EQ (outcome->channels[0].directSample, delay);
        EXPECT_NEAR (outcome->channels[0].directMs, 1000.0 * delay / 48000.0, 1.0e-9);

        if (run == 0)
            firstDelay = delay;
        else
            EXPECT_EQ (delay, firstDelay) << "the loop's delay changed between two runs";

        expectIdleButtons();
        expectStreamKeptOpen (1);
    }

    EXPECT_EQ (countInLog ("Measuring: playing the sweep and recording 1 input channel at 48000 Hz..."), 2);
    EXPECT_EQ (countStartingWith ("Impulse response: channel 1 peak "), 2);

    auto* window = ui().measurement().getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Impulse Response");
    EXPECT_EQ (window->getView().getOutcome(), ui().measurement().getOutcome());
}

TEST_F (Measurement, ThroughTheKnownSystemFindsItsTapsOnTheWiresDelay)
{
    recordThroughKnownSystem();
    int firstDelay = -1;

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run + 1));
        const auto outcome = measure();
        ASSERT_NE (outcome, nullptr);

        const auto& sweep = ui().currentResult()->sweep;
        const auto& recording = outcome->recording;
        const auto& ir = outcome->response.impulseResponse;
        ASSERT_EQ (recording.getNumChannels(), 2);
        ASSERT_EQ (ir.getNumChannels(), 2);

        // Channel 2 is a wire through the same client: the rig's own latency.
        const auto latency = outcome->response.peakSample[1];
        ASSERT_GT (latency, 0);
        const std::vector<Tap> system { { latency + directDelay, directGain }, { latency + reflectionDelay, reflectionGain } };

        EXPECT_EQ (delayedCopyMismatch (recording, 1, sweep, { { latency, 1.0f } }), -1);
        EXPECT_EQ (delayedCopyMismatch (recording, 0, sweep, system), -1);

        // Channel 1: the delayed direct sound at its gain and the reflection
        // with its sign, exactly as the deconvolver sees those taps.
        EXPECT_EQ (outcome->response.peakSample[0], latency + directDelay);
        EXPECT_NEAR (outcome->response.peakDbfs[0] - outcome->response.peakDbfs[1], gainDb (directGain), 0.01);
        expectSameResponse (ir, 0, idealResponse (system, recording.getNumSamples()));
        expectSameResponse (ir, 1, idealResponse ({ { latency, 1.0f } }, recording.getNumSamples()));
        EXPECT_EQ (outcome->channels[0].directSample, latency + directDelay);

        if (run == 0)
            firstDelay = latency;
        else
            EXPECT_EQ (latency, firstDelay) << "the loop's delay changed between two runs";
    }

    EXPECT_EQ (countInLog ("Measuring: playing the sweep and recording 2 input channels at 48000 Hz..."), 2);
}

TEST_F (Measurement, AFullScaleInputLightsTheClipIndicatorAndIsWarnedAbout)
{
    setSlider (ui().levelSlider(), 0.0);
    generate();

    click (ui().measureButton());
    auto& meter = ui().measurement().getLevelMeter();
    EXPECT_FALSE (meter.isClipLit());
    ASSERT_TRUE (MessagePump::until ([&]
                                     { return meter.isClipLit() || ui().measurement().getState() != MeasurementWorkflow::State::measuring; }));
    EXPECT_TRUE (meter.isClipLit());
    EXPECT_NEAR (meter.getLevelDb(), 0.0f, 0.5f);

    ASSERT_TRUE (MessagePump::until ([this]
                                     { return ui().measurement().getState() == MeasurementWorkflow::State::idle; }));
    const auto outcome = ui().measurement().getOutcome();
    ASSERT_NE (outcome, nullptr) << ui().logView().getText();

    const auto clipped = ui().measurement().getRecorder().getClippedSamples();
    EXPECT_GT (clipped, 0);
    EXPECT_EQ (outcome->response.clippedSamples, clipped) << "the meter and the deconvolution count clipping differently";
    EXPECT_EQ (countStartingWith ("Recording complete: "), 1);
    EXPECT_EQ (countStartingWith ("WARNING: The recording is clipped: " + juce::String (clipped) + " samples"), 1) << ui().logView().getText();

    const auto& view = ui().measurement().getWindow()->getView();
    EXPECT_TRUE (view.warningsLabel.getText().startsWith ("Warnings: The recording is clipped")) << view.warningsLabel.getText();
}

TEST_F (Measurement, StopAndASettingsChangeCancelAndKeepNothing)
{
    struct Case
    {
        const char* name;
        std::function<void()> cancel;
        juce::StringArray lines;
    };

    const Case cases[] = {
        { "Stop", [this]
          { click (ui().stopButton()); },
          { "Measurement stopped; nothing was kept." } },
        { "a level change", [this]
          { setSlider (ui().levelSlider(), -12.0); },
          { "Measurement cancelled because sweep settings changed; nothing was kept.", LogText::sweepDiscarded() } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (ui().currentResult() == nullptr)
            generate();

        click (ui().measureButton());
        ASSERT_EQ (ui().measurement().getState(), MeasurementWorkflow::State::measuring);
        ASSERT_TRUE (ui().measurement().getProgressBar().isVisible());
        ASSERT_TRUE (ui().measurement().getLevelMeter().isVisible());

        // Part of the way in, and the meter has seen the sweep come back.
        ASSERT_TRUE (MessagePump::until ([this]
                                         { return ui().measurement().getLevelMeter().getLevelDb() > -20.0f; }));
        const auto versionBefore = ui().settingsVersion();

        c.cancel();

        EXPECT_EQ (ui().measurement().getState(), MeasurementWorkflow::State::idle);
        EXPECT_FALSE (ui().measurement().getRecorder().isActive());
        EXPECT_EQ (ui().measurement().getOutcome(), nullptr);
        EXPECT_EQ (lastLines (c.lines.size()), c.lines);
        EXPECT_FALSE (ui().stopButton().isEnabled());
        EXPECT_FALSE (ui().measurement().getProgressBar().isVisible());
        expectStreamKeptOpen (1);

        // Nothing arrives later either.
        MessagePump::runFor (1500);
        EXPECT_EQ (ui().measurement().getOutcome(), nullptr);
        EXPECT_EQ (countStartingWith ("Recording complete: "), 0);

        if (ui().currentResult() != nullptr)
        {
            EXPECT_EQ (ui().settingsVersion(), versionBefore);
            expectIdleButtons();
        }
        else
        {
            EXPECT_GT (ui().settingsVersion(), versionBefore);
            EXPECT_FALSE (ui().measureButton().isEnabled());
            EXPECT_FALSE (ui().openRecordingButton().isEnabled());
        }
    }
}

TEST_F (Measurement, ARateTheDeviceCannotRunIsRefusedWithoutResampling)
{
    selectIndex (ui().sampleRateCombo(), 0);
    ASSERT_EQ (ui().parameters().sampleRate, 44100.0);
    generate();

    click (ui().measureButton());

    EXPECT_EQ (ui().measurement().getState(), MeasurementWorkflow::State::idle);
    EXPECT_EQ (logMessages().strings.getLast(),
               "MEASURE ERROR: The audio device cannot run at the sweep's 44100 Hz (it offers 48000 Hz); a measurement never resamples. Generate the sweep at a rate the device offers.");
    EXPECT_FALSE (ui().stopButton().isEnabled());
    EXPECT_TRUE (ui().measureButton().isEnabled());
    expectDeviceAsBefore();

    // Play still plays, resampled as ever.
    click (ui().playButton());
    EXPECT_TRUE (ui().transportSource().isPlaying());
    click (ui().stopButton());
    EXPECT_EQ (logMessages().strings.getLast(), "Playback stopped.");
}

TEST_F (Measurement, ClosingTheWindowWhileMeasuringOrDeconvolvingEndsCleanly)
{
    // While recording: the device lets go of the recorder as the window goes.
    click (ui().measureButton());
    ASSERT_EQ (ui().measurement().getState(), MeasurementWorkflow::State::measuring);
    MessagePump::runFor (200);
    destroy();
    MessagePump::runFor (300);

    // While deconvolving: the job outlives the window and reports to no one.
    create();
    setSlider (ui().sweepTimeSlider(), sweepSeconds);
    setSlider (ui().postSilenceSlider(), postSilenceSeconds);
    generate();
    component->launchMode = TestableMainComponent::Launch::hold;
    click (ui().measureButton());
    ASSERT_TRUE (MessagePump::until ([this]
                                     { return component->numHeldJobs() == 1; }));
    EXPECT_EQ (ui().measurement().getState(), MeasurementWorkflow::State::deconvolving);
    EXPECT_TRUE (ui().stopButton().isEnabled());

    auto job = component->takeHeldJob (0);
    destroy();
    const auto done = TestableMainComponent::startJob (std::move (job));
    ASSERT_TRUE (MessagePump::until ([done]
                                     { return done->load(); }));
    EXPECT_TRUE (MessagePump::flush());
}
