#pragma once

#include "engine/Failure.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>
#include <vector>

//==============================================================================
/** Turns a recording of a played sweep into one impulse response per
    recording channel.

    A pure computation: no state survives a call; it may run on any thread on
    buffers that nobody changes during the call. Threads it starts for one call
    end with that call.
*/
struct Deconvolver
{
    /** What the caller may choose. */
    struct Settings
    {
        /** Length of each impulse response in seconds; below 0 (or not a
            number) means the sweep's trailing silence (the decay time the sweep
            leaves room for), or all the recording holds when the sweep has
            none. Never longer than the recording allows (its samples after the
            sweep's last one): more is cut there, with a warning. At least one
            sample.
        */
        double irSeconds = -1.0;

        /** For exponential sweeps: also return the impulse responses of the
            harmonics 2 .. this order (0 or 1: none; at most 16). Their levels
            are always reported for harmonics 2 to 5, or to this order.
        */
        int harmonicResponses = 0;

        /** Asked on the calling thread between stages; once it returns true
            the call gives up with a cancelled failure. Empty: never cancelled.
        */
        std::function<bool()> isCancelled;
        /** Whether the recording came from a floating-point file. Integer
            samples at full scale are clipped; floating-point ones may exceed
            1.0 unharmed and count as clipped only in runs of equal samples at
            their peak.
        */
        bool floatingPointRecording = false;
        /** The highest harmonic order computed. */
        static constexpr int maxHarmonicResponses = 16;
    };

    /** One harmonic distortion product of an exponential sweep. */
    struct Harmonic
    {
        int order = 0;

        /** How long before the linear IR's time zero it arrives: L ln order. */
        double arrivalSeconds = 0.0;

        /** Its level relative to the linear IR, in dB, per recording channel:
            their power inside the harmonic's band (order × f1 .. f2) over
            equal windows around their arrivals (placed from the linear
            response's onset, so a delay changes nothing), which is the ratio
            of their magnitude responses averaged over that band, whatever
            their phases. Minus infinity for a silent channel.
        */
        std::vector<double> levelDb;

        /** Per recording channel: the level of what a window of the same
            length and band holds where no harmonic is (just before the
            highest harmonic's window, or the IR's tail), relative to the
            linear IR as levelDb is; minus infinity when it cannot be told.
        */
        std::vector<double> noiseFloorDb;

        /** Per recording channel: levelDb lies within 6 dB of noiseFloorDb
            (or below it), so it is no measurement of the harmonic.
        */
        std::vector<bool> belowNoiseFloor;

        /** Its impulse response (one channel per recording channel), sample 0
            at its arrival, up to the middle to the next lower order's (at most
            the linear IR's length); empty unless requested in
            Settings::harmonicResponses.
        */
        juce::AudioBuffer<float> response;
    };

    /** Samples the recording must hold where the system cannot answer the
        sweep (before its first sample, after the IR's end) for its DC offset
        and noise to be measured there; with fewer, neither is, and nothing
        outside the sweep's band is held back.
    */
    static constexpr int minQuietSamples = 256;

    /** The outcome of one deconvolution. */
    struct Result
    {
        /** Why there is no result (badInput, notEnoughMemory); none on success. */
        std::optional<Failure> failure;

        /** One channel per recording channel; sample 0 is the moment the sweep
            file's first sample was played. A response that starts there gets
            back, in that sample, the in-band level that its band limit's
            ringing before it would take.
        */
        juce::AudioBuffer<float> impulseResponse;
        double sampleRate = 0.0;

        /** Per recording channel: the index of the IR's largest magnitude, and
            that magnitude in dBFS (minus infinity for a silent channel).
        */
        std::vector<int> peakSample;
        std::vector<double> peakDbfs;

        /** Per recording channel: the RMS level inside the sweep's band of the
            IR's last tenth relative to its peak, in dB: the noise floor where
            the room has decayed (minus infinity for a silent channel). Above
            -40 dB it is a warning.
        */
        std::vector<double> tailDb;

        /** The band inside which the response is exact, as read from the sweep. */
        double lowFrequency = 0.0;
        double highFrequency = 0.0;

        bool exponential = false;

        /** The length of the circular transform the recording went through. */
        int transformSize = 0;

        /** Harmonics 2 to 5 (or to Settings::harmonicResponses) for an
            exponential sweep, as far as the order times the start frequency
            stays below the end frequency and the sweep is long enough to hold
            them before time zero; empty for a linear one.
        */
        std::vector<Harmonic> harmonics;

        /** Clipped samples in the recording (all channels): for an integer
            recording those at or beyond full scale, |x| >= 32767/32768 (the
            top of a 16-bit file); for a floating-point one those in runs of
            three or more equal samples at the channel's peak magnitude. And
            every warning as one sentence (clipping, silence, a noise floor
            close to the signal, a length cut to what the recording holds,
            harmonics that cannot be separated).
        */
        juce::int64 clippedSamples = 0;
        juce::StringArray warnings;
    };

    /** Deconvolves a recording (any number of channels, any length) with the
        sweep and its inverse, both one channel, as generated or read back from
        their files. Rates must match; a bad input (or too little memory) gives
        a failure and nothing else, never a partial result. No sample of the
        result, and no level but that of a silent channel, is a NaN or an
        infinity: what would make one is refused as badInput.
    */
    static Result deconvolve (const juce::AudioBuffer<float>& recording,
                              double recordingSampleRate,
                              const juce::AudioBuffer<float>& sweep,
                              const juce::AudioBuffer<float>& inverse,
                              double sweepSampleRate,
                              const Settings& settings);
};
