/*
 * Turns a deconvolved impulse response and its recording into the data the plots show: level and
 * waveform over time, magnitude, phase, room acoustics and distortion. make and reopen both run
 * analyse and then add what only they know, before the object is handed out as shared and const.
 * analyse gives each piece of work its own result slot, runs the pieces on several threads, and
 * gathers the slots in order afterwards. Where there are no distortion curves, a reason in words
 * takes their place.
 */
#include "ui/MeasurementOutcome.h"

#include "engine/ImpulseResponseAnalysis.h"
#include "engine/ParallelRanges.h"

#include <cmath>

namespace
{
/** More than any window is wide: each point holds the peak of its share. */
constexpr int maxEnvelopePoints = 4000;
// Four points to each twelfth of an octave, the narrowest smoothing used below.
constexpr int pointsPerOctave = 48;
// Handed to the envelope and the magnitude as their lowest level, since silence has no finite
// value in dB.
constexpr double floorDb = -200.0;
}

// Cuts the response into nearly equal shares and keeps the strongest sample of each, with its sign
// and its own time, so that a narrow peak survives the reduction. A response of at most
// maxLinearPoints samples is kept whole, and an empty one gives empty curves.
void MeasurementOutcome::reduceLinear (const juce::AudioBuffer<float>& ir, int channel, double rate, Channel& into)
{
    const auto length = ir.getNumSamples();
    const auto points = juce::jmin (length, maxLinearPoints);
    const auto* samples = ir.getReadPointer (channel);
    into.linearMs.resize ((size_t) points);
    into.linearLevels.resize ((size_t) points);

    for (int i = 0; i < points; ++i)
    {
        // Neighbouring shares meet without gap or overlap: 10 samples in 4 points start at 0, 2, 5
        // and 7. The product is taken in 64 bits because it grows far beyond the quotient.
        const auto start = (int) ((juce::int64) length * i / points);
        const auto end = juce::jmax (start + 1, (int) ((juce::int64) length * (i + 1) / points));
        auto held = start;

        // Among equally strong samples the earliest stays.
        for (auto s = start + 1; s < end; ++s)
            if (std::abs (samples[s]) > std::abs (samples[held]))
                held = s;

        into.linearMs[(size_t) i] = 1000.0 * held / rate;
        into.linearLevels[(size_t) i] = samples[held];
    }
}

std::shared_ptr<const MeasurementOutcome> MeasurementOutcome::make (juce::String origin,
                                                                    Deconvolver::Result response,
                                                                    juce::AudioBuffer<float> recording,
                                                                    double sampleRate,
                                                                    const juce::File& sourceFile,
                                                                    const juce::AudioBuffer<float>* sweep,
                                                                    const juce::AudioBuffer<float>* inverse,
                                                                    const juce::String& timeZeroNote,
                                                                    const std::optional<MeasurementConditions>& conditions,
                                                                    const std::optional<SweepSettings>& sweepSettings)
{
    // The sweep and the inverse are only read during this call, not stored. Either may be null,
    // which leaves the outcome without distortion curves.
    auto made = analyse (std::move (origin), std::move (response), std::move (recording), sampleRate, sweep, inverse);
    made->conditions = conditions;
    made->sweepSettings = sweepSettings;
    made->sourceFile = sourceFile;
    made->timeZeroNote = timeZeroNote;
    return made;
}

std::shared_ptr<const MeasurementOutcome> MeasurementOutcome::reopen (juce::String origin,
                                                                      Deconvolver::Result response,
                                                                      juce::AudioBuffer<float> recording,
                                                                      double sampleRate,
                                                                      const std::optional<MeasurementConditions>& conditions,
                                                                      const std::optional<SweepSettings>& sweepSettings,
                                                                      std::vector<DistortionAnalysis::Channel> savedDistortion)
{
    // Without sweep and inverse, analyse computes no distortion and leaves a reason instead, which
    // the lines below replace where they know better.
    auto made = analyse (std::move (origin), std::move (response), std::move (recording), sampleRate, nullptr, nullptr);
    made->conditions = conditions;
    made->sweepSettings = sweepSettings;

    if (! savedDistortion.empty())
    {
        made->distortion = std::move (savedDistortion);
        made->noDistortionReason.clear();
    }
    else if (made->response.exponential)
    {
        // For any other kind of sweep the reason set by analyse stays, as saved curves are not
        // what is lacking there.
        made->noDistortionReason = "Distortion against frequency: the saved measurement holds no curves.";
    }

    return made;
}

std::shared_ptr<MeasurementOutcome> MeasurementOutcome::analyse (juce::String origin,
                                                                 Deconvolver::Result response,
                                                                 juce::AudioBuffer<float> recording,
                                                                 double sampleRate,
                                                                 const juce::AudioBuffer<float>* sweep,
                                                                 const juce::AudioBuffer<float>* inverse)
{
    auto made = std::make_shared<MeasurementOutcome>();
    made->origin = std::move (origin);
    made->sampleRate = sampleRate;
    // Moved in before the tasks start, because the distortion task reads it from here.
    made->recording = std::move (recording);

    // Refers into response, which therefore has to stay in place until every task has ended.
    const auto& ir = response.impulseResponse;
    const auto rate = response.sampleRate;
    const auto length = ir.getNumSamples();
    // At least 1, so that the step between points can be divided out even for an empty response.
    const auto envelopePoints = juce::jlimit (1, maxEnvelopePoints, length);

    // The band inside which the response is exact, and never past Nyquist.
    const auto low = juce::jmax (1.0, response.lowFrequency);
    // At least one octave wide and at most half the sample rate: 20 to 24000 Hz at a rate of 44100
    // ends at 22050, and 20 to 30 Hz is widened to 40.
    const auto high = juce::jlimit (low * 2.0, rate / 2.0, response.highFrequency);

    // A smoothing's position here is its index in magnitudeDb, so changing the order changes which
    // curve is which.
    const ImpulseResponseAnalysis::Smoothing smoothings[numSmoothings] = {
        ImpulseResponseAnalysis::Smoothing::none,
        ImpulseResponseAnalysis::Smoothing::twelfthOctave,
        ImpulseResponseAnalysis::Smoothing::thirdOctave
    };

    // Every channel's curves, every room-acoustic analysis and the distortion
    // are independent of each other: they run side by side, each into its own
    // place, and are gathered in order.
    const auto numChannels = ir.getNumChannels();
    const OctaveFilterBank::Bandwidth bandwidths[] = { OctaveFilterBank::Bandwidth::octave, OctaveFilterBank::Bandwidth::third };
    // Sized before the threads start, so that no task makes a vector move while another writes to
    // it.
    std::vector<Channel> curves ((size_t) numChannels);
    // The octave analyses of all channels come first, then the third-octave ones. Each slot is
    // empty until its task has filled it.
    std::vector<std::optional<Outcome<RoomAcoustics::Analysis>>> rooms ((size_t) (2 * numChannels));
    std::optional<Outcome<std::vector<DistortionAnalysis::Channel>>> distortion;
    const auto wantsDistortion = response.exponential && sweep != nullptr && inverse != nullptr;

    auto curvesOf = [&] (int channel)
    {
        auto& c = curves[(size_t) channel];
        c.envelopeDb = ImpulseResponseAnalysis::envelopeDb (ir, channel, envelopePoints, (float) floorDb);
        // 96000 samples at 48000 Hz in 4000 points give a step of 0.5 ms.
        c.envelopeStepMs = 1000.0 * length / envelopePoints / rate;
        reduceLinear (ir, channel, rate, c);

        const auto direct = ImpulseResponseAnalysis::directSound (ir, channel, rate);
        c.directSample = direct.index;
        c.directMs = direct.delayMs;
        c.peakDbfs = response.peakDbfs[(size_t) channel];

        for (int s = 0; s < numSmoothings; ++s)
        {
            const auto magnitude = ImpulseResponseAnalysis::magnitudeResponse (ir, channel, rate, smoothings[s], low, high, pointsPerOctave, floorDb);
            // One frequency axis serves all the smoothings, whose calls differ in nothing else.
            c.frequencies = magnitude.frequencies;
            c.magnitudeDb[(size_t) s].assign (magnitude.levelsDb.begin(), magnitude.levelsDb.end());
        }

        // Takes the direct sound's sample, so it has to follow the search for it above.
        c.phase = PhaseResponse::compute (ir, channel, rate, c.directSample, low, high, pointsPerOctave);
    };

    // With two channels, tasks 0 and 1 are the curves, 2 and 3 the octave bands, 4 and 5 the
    // third-octave bands, and 6 the distortion if it is wanted.
    const auto numTasks = 3 * numChannels + (wantsDistortion ? 1 : 0);
    const ParallelRanges threads (juce::jmin (numTasks, ParallelRanges::availableCores()));

    // The tasks use this function's locals by reference, and the gathering below reads their slots
    // without a lock: both rely on run returning only after the last task.
    threads.run (numTasks, 1, [&] (juce::int64 begin, juce::int64 end)
                 {
        for (auto task = (int) begin; task < (int) end; ++task)
        {
            if (task < numChannels)
            {
                curvesOf (task);
            }
            else if (task < 3 * numChannels)
            {
                // Task 5 of two channels gives room 3: channel 3 % 2 = 1, bandwidth 3 / 2 = 1, the
                // third octave. The analysis gets the response's own band, not the limited one
                // used for the curves.
                const auto room = task - numChannels;
                rooms[(size_t) room] = RoomAcoustics::analyse (ir.getReadPointer (room % numChannels),
                                                               length,
                                                               rate,
                                                               bandwidths[room / numChannels],
                                                               response.lowFrequency,
                                                               response.highFrequency);
            }
            else
            {
                distortion = DistortionAnalysis::analyse (made->recording, sampleRate, *sweep, *inverse, rate);
            }
        } });

    made->channels = std::move (curves);

    // A failed analysis is left out without a message, so a bandwidth's list can be shorter than
    // the number of channels, and a position in it need not be the channel's number.
    for (int room = 0; room < 2 * numChannels; ++room)
        if (auto& analysis = rooms[(size_t) room]; analysis.has_value() && analysis->ok())
            made->roomAcoustics[(size_t) (room / numChannels)].push_back (std::move (**analysis));

    // The kind of sweep is asked about first: for one that is not exponential, supplying the sweep
    // would not help, so the second message would mislead.
    if (! response.exponential)
        made->noDistortionReason = "Distortion against frequency: only an exponential sweep separates the harmonics.";
    else if (! wantsDistortion)
        made->noDistortionReason = "Distortion against frequency needs the sweep the recording was made with.";
    else if (distortion.has_value() && distortion->ok())
        made->distortion = std::move (**distortion);
    else if (distortion.has_value())
        made->noDistortionReason = distortion->failure().message;

    // Last, because ir and the tasks read from response up to here.
    made->response = std::move (response);
    return made;
}
