#pragma once

#include "engine/Deconvolver.h"
#include "engine/DistortionAnalysis.h"
#include "engine/MeasurementConditions.h"
#include "engine/PhaseResponse.h"
#include "engine/RoomAcoustics.h"
#include "engine/SweepSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

//==============================================================================
/** One finished measurement (or opened recording): the impulse response, the
    raw recording it came from, and the curves the view draws, all computed
    off the message thread and never changed afterwards, so that the view and
    the export jobs can share it.
*/
struct MeasurementOutcome
{
    /** The smoothing choices the view offers, in its order. */
    enum Smoothing
    {
        none,
        twelfthOctave,
        thirdOctave,
        numSmoothings
    };

    struct Channel
    {
        /** The IR's envelope in dB re its peak, one value (the peak of its
            share) per step from sample 0.
        */
        std::vector<float> envelopeDb;
        double envelopeStepMs = 0.0;

        /** The IR's samples as the linear time plot draws them, at most
            maxLinearPoints of them: each the largest sample (with its sign)
            of its share, at its time in ms.
        */
        std::vector<double> linearMs;
        std::vector<float> linearLevels;

        /** The direct sound: where the response first arrives, and its delay. */
        int directSample = 0;
        double directMs = 0.0;
        double peakDbfs = 0.0;

        /** The magnitude response on a logarithmic frequency grid over the
            sweep's band, in dB re a gain of 1, per smoothing choice.
        */
        std::vector<double> frequencies;
        std::array<std::vector<float>, numSmoothings> magnitudeDb;

        /** The phase over the same band, the direct sound's delay taken out,
            and the group delay.
        */
        PhaseResponse phase;
    };

    /** More points than a linear IR plot ever needs to show every sample of
        a room's first second; longer IRs keep each stretch's largest sample.
    */
    static constexpr int maxLinearPoints = 96000;

    /** Fills a channel's linearMs and linearLevels from its IR. */
    static void reduceLinear (const juce::AudioBuffer<float>& ir, int channel, double rate, Channel& into);

    /** Where it came from, as the view's heading says it. */
    juce::String origin;

    Deconvolver::Result response;
    juce::AudioBuffer<float> recording;
    double sampleRate = 0.0;

    std::vector<Channel> channels;

    /** Where a measurement's time zero lies ("time zero: the reference"),
        for the view's heading; empty for an opened file.
    */
    juce::String timeZeroNote;

    /** The file the recording was opened from; none for a measurement. */
    juce::File sourceFile;

    /** The device, channels, reference and repeats it was measured with;
        none for an opened recording or a measurement saved without them.
    */
    std::optional<MeasurementConditions> conditions;

    /** The sweep it was deconvolved with; none for a measurement saved
        without it.
    */
    std::optional<SweepSettings> sweepSettings;

    /** The room-acoustic parameters per channel, in octave bands [0] and
        third-octave bands [1], within the sweep's band.
    */
    std::array<std::vector<RoomAcoustics::Analysis>, 2> roomAcoustics;

    /** The distortion curves per channel (exponential sweeps, when the sweep
        was given), or why there are none.
    */
    std::vector<DistortionAnalysis::Channel> distortion;
    juce::String noDistortionReason;

    /** Analyses a successful deconvolution (on the job's thread); the sweep
        and its inverse, when given, make the distortion curves.
    */
    static std::shared_ptr<const MeasurementOutcome> make (juce::String origin,
                                                           Deconvolver::Result response,
                                                           juce::AudioBuffer<float> recording,
                                                           double sampleRate,
                                                           const juce::File& sourceFile = {},
                                                           const juce::AudioBuffer<float>* sweep = nullptr,
                                                           const juce::AudioBuffer<float>* inverse = nullptr,
                                                           const juce::String& timeZeroNote = {},
                                                           const std::optional<MeasurementConditions>& conditions = std::nullopt,
                                                           const std::optional<SweepSettings>& sweepSettings = std::nullopt);

    /** A saved measurement opened again: analysed from its IR as make does,
        with the distortion curves it was saved with (they need the sweep's
        samples, which opening does not make again). Without saved curves it
        says why there are none.
    */
    static std::shared_ptr<const MeasurementOutcome> reopen (juce::String origin,
                                                             Deconvolver::Result response,
                                                             juce::AudioBuffer<float> recording,
                                                             double sampleRate,
                                                             const std::optional<MeasurementConditions>& conditions,
                                                             const std::optional<SweepSettings>& sweepSettings,
                                                             std::vector<DistortionAnalysis::Channel> savedDistortion);

private:
    static std::shared_ptr<MeasurementOutcome> analyse (juce::String origin,
                                                        Deconvolver::Result response,
                                                        juce::AudioBuffer<float> recording,
                                                        double sampleRate,
                                                        const juce::AudioBuffer<float>* sweep,
                                                        const juce::AudioBuffer<float>* inverse);
};
