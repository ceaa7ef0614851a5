// Measure through the window: play and record in one duplex stream on the
// test rig's ALSA default device (scripts/rig/audio.sh), whose input hears the
// output again through a wire or through a known system, then deconvolve and
// show the impulse response.

#include "AudioRig.h"
#include "MainComponentFixture.h"
#include "engine/facts/MeasurementTextData.h"
#include "ui/ImpulseResponseWindow.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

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

    /** The rig's inputs with the reference (output 2 to input 3), measuring these.
        Before the device opens again: the main component is made afresh.
    */
    void recordThroughReference (juce::Array<int> inputs)
    {
        MainComponentFixture::TearDown();
        AudioRig::recordThroughReference();
        create();
        setSlider (ui().sweepTimeSlider(), sweepSeconds);
        setSlider (ui().postSilenceSlider(), postSilenceSeconds);
        generate();

        MeasurementSetup setup;
        setup.inputChannels = std::move (inputs);
        setup.referenceOutput = 1;
        setup.referenceInput = 2;
        ui().measurement().setSetup (setup);
    }

    /** Measures; again while the outcome has a warning (a period the rig's
        unreal-time server really dropped, which its warning asks to measure
        again for), three times at most.
    */
    std::shared_ptr<const MeasurementOutcome> measureClean()
    {
        for (int attempt = 1;; ++attempt)
        {
            auto outcome = measure();
            measurementsTaken = attempt;

            if (outcome == nullptr || outcome->response.warnings.isEmpty() || attempt == 3)
            {
                if (outcome != nullptr)
                {
                    EXPECT_TRUE (outcome->response.warnings.isEmpty()) << outcome->response.warnings.joinIntoString (" | ");
                }

                return outcome;
            }

            std::cerr << "Measured again after: " << outcome->response.warnings.joinIntoString (" | ") << "\n";
        }
    }

    /** How many measurements the last measureClean took. */
    int measurementsTaken = 0;

    /** The round trip: where the sweep's first sound is heard on a wire. */
    static int roundTripOf (const juce::AudioBuffer<float>& recording, int channel, const juce::AudioBuffer<float>& sweep)
    {
        const auto firstSound = [] (const float* samples, int length)
        {
            int i = 0;

            while (i < length && samples[i] == 0.0f)
                ++i;

            return i;
        };

        return firstSound (recording.getReadPointer (channel), recording.getNumSamples()) - firstSound (sweep.getReadPointer (0), sweep.getNumSamples());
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

TEST_F (Measurement, ThroughTheWireRecordsTheSweepExactlyAtOneDelayFromTheReferenceTwice)
{
    // Input 2 of the rig is a wire, input 3 the reference wired to output 2.
    recordThroughReference ({ 1 });

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run + 1));
        const auto outcome = measureClean();
        ASSERT_NE (outcome, nullptr);

        const auto& sweep = ui().currentResult()->sweep;
        const auto& recording = outcome->recording;
        ASSERT_EQ (recording.getNumChannels(), 2);
        ASSERT_EQ (outcome->response.impulseResponse.getNumChannels(), 1);
        EXPECT_EQ (outcome->sampleRate, 48000.0);

        // The whole signal and its silence were recorded, plus the latency and the margin.
        const auto& recorder = ui().measurement().getRecorder();
        EXPECT_GE (recording.getNumSamples(), sweep.getNumSamples() + recorder.getReportedLatency());

        // Played and recorded in one stream: the wire and the reference give
        // the sweep back sample for sample, at the device's round trip.
        const auto roundTrip = roundTripOf (recording, 1, sweep);
        ASSERT_GT (roundTrip, 0) << "the recording cannot start before the playback";
        EXPECT_EQ (delayedCopyMismatch (recording, 0, sweep, { { roundTrip, 1.0f } }), -1);
        EXPECT_EQ (delayedCopyMismatch (recording, 1, sweep, { { roundTrip, 1.0f } }), -1);

        // From the reference's impulse the wire has no delay, whatever the round trip:
        // its response is the deconvolver's own for a wire.
        EXPECT_EQ (outcome->response.peakSample[0], 0);
        expectSameResponse (outcome->response.impulseResponse, 0, idealResponse ({ { 0, 1.0f } }, recording.getNumSamples()));
        EXPECT_EQ (outcome->channels[0].directSample, 0);
        EXPECT_EQ (outcome->channels[0].directMs, 0.0);

        expectIdleButtons();
        expectStreamKeptOpen (3);
    }

    EXPECT_GE (countInLog ("Measuring: playing the sweep and recording 2 input channels at 48000 Hz..."), 2);
    EXPECT_GE (countStartingWith ("Impulse response: channel 1 peak "), 2);
    EXPECT_GE (countStartingWith (textBeforeFields (MeasurementTextData::referenceTiming)), 2);

    auto* window = ui().measurement().getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Impulse Response");
    EXPECT_EQ (window->getView().getOutcome(), ui().measurement().getOutcome());
}

TEST_F (Measurement, WithoutAReferenceTimeZeroIsTheFirstSamplePlayedAndTheLogSaysSo)
{
    const auto outcome = measureClean();
    ASSERT_NE (outcome, nullptr);
    ASSERT_EQ (outcome->recording.getNumChannels(), 1);
    EXPECT_EQ (outcome->response.peakSample[0], roundTripOf (outcome->recording, 0, ui().currentResult()->sweep));
    EXPECT_GT (outcome->response.peakSample[0], 0);
    // Once for each measurement, a repeated one included.
    EXPECT_EQ (countInLog (MeasurementTextData::noReference), measurementsTaken);
    EXPECT_EQ (outcome->timeZeroNote, "time zero: the sweep's first sample played") << outcome->origin;
}

TEST_F (Measurement, ThroughTheKnownSystemFindsItsTapsFromTheReference)
{
    recordThroughReference ({ 0, 1 });

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run + 1));
        const auto outcome = measureClean();
        ASSERT_NE (outcome, nullptr);

        const auto& sweep = ui().currentResult()->sweep;
        const auto& recording = outcome->recording;
        const auto& ir = outcome->response.impulseResponse;
        ASSERT_EQ (recording.getNumChannels(), 3);
        ASSERT_EQ (ir.getNumChannels(), 2);

        // Channel 2 is a wire through the same client as the reference.
        const auto roundTrip = roundTripOf (recording, 2, sweep);
        ASSERT_GT (roundTrip, 0);
        const std::vector<Tap> system { { directDelay, directGain }, { reflectionDelay, reflectionGain } };
        EXPECT_EQ (delayedCopyMismatch (recording, 1, sweep, { { roundTrip, 1.0f } }), -1);
        EXPECT_EQ (delayedCopyMismatch (recording, 0, sweep, { { roundTrip + directDelay, directGain }, { roundTrip + reflectionDelay, reflectionGain } }), -1);

        // Channel 1: the delayed direct sound at its gain and the reflection
        // with its sign, exactly as the deconvolver sees those taps.
        EXPECT_EQ (outcome->response.peakSample[0], directDelay);
        EXPECT_EQ (outcome->response.peakSample[1], 0);
        EXPECT_NEAR (outcome->response.peakDbfs[0] - outcome->response.peakDbfs[1], gainDb (directGain), 0.01);
        expectSameResponse (ir, 0, idealResponse (system, recording.getNumSamples()));
        expectSameResponse (ir, 1, idealResponse ({ { 0, 1.0f } }, recording.getNumSamples()));
        EXPECT_EQ (outcome->channels[0].directSample, directDelay);
    }

    EXPECT_GE (countInLog ("Measuring: playing the sweep and recording 3 input channels at 48000 Hz..."), 2);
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

    // Play refuses it with the same line, and leaves the device alone too.
    const auto error = logMessages().strings.getLast();
    click (ui().playButton());
    EXPECT_FALSE (ui().player().isPlaying());
    EXPECT_EQ (lastLines (2), (juce::StringArray { error, error }));
    EXPECT_TRUE (ui().playButton().isEnabled());
    EXPECT_FALSE (ui().stopButton().isEnabled());
    expectDeviceAsBefore();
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
