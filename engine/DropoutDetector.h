#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

//==============================================================================
/** Finds the marks a dropped or repeated block of audio leaves in a
    measurement, which the device may not have reported.

    With a loopback reference: the reference input must be the played signal
    through one short, fixed response (its own impulse). A block dropped or
    repeated in mid-sweep moves everything after it, so from there on the
    reference no longer follows the signal. Without one: a measured impulse
    response must hold nothing before its onset beyond the noise, since a
    causal system cannot answer before it is driven; a block dropped in
    mid-sweep moves part of the response earlier.

    Pure functions: any thread.
*/
struct DropoutDetector
{
    /** Half the width of the reference's own impulse that predicts it, in
        samples: converters' filters ring this long.
    */
    static constexpr int impulseHalfWidth = 32;

    /** The blocks the reference is compared in, in seconds. */
    static constexpr double blockSeconds = 0.05;

    /** A block whose difference from the prediction reaches this share of its
        power (-10 dB) is a break; a clean loopback stays 30 dB and more below.
    */
    static constexpr double breakRatio = 0.1;

    /** A short break leaves part of itself inside the reference's own
        impulse, which then predicts it in part: a block also counts as broken
        from -30 dB when that is 13 dB (outlierRatio) above the typical block.
    */
    static constexpr double quietBreakRatio = 1.0e-3;
    static constexpr double outlierRatio = 20.0;

    /** How far from the reference's impulse a break's other arrival is
        looked for, in samples: a few periods of any device's buffer.
    */
    static constexpr int maxShift = 8192;

    /** Where a reference recording first stops following the played signal,
        in seconds from the start of the recording; none when it follows it
        throughout. referenceResponse is the reference channel's impulse
        response and impulse the sample of its peak.
    */
    static std::optional<double> findBreakInReference (const float* played,
                                                       int playedLength,
                                                       const float* recorded,
                                                       int recordedLength,
                                                       const float* referenceResponse,
                                                       int responseLength,
                                                       int impulse,
                                                       double sampleRate);

    /** Guard before a response's onset that its own ringing (band limit,
        converter filters) may fill, in seconds.
    */
    static constexpr double onsetGuardSeconds = 0.002;

    /** Whether an impulse response holds, before its onset, more than a
        causal system and the noise can explain: a peak within 30 dB of the
        response's own and 20 dB above the RMS of its last tenth.
    */
    static bool hasEnergyBeforeOnset (const float* response, int length, int onset, double sampleRate);
};
