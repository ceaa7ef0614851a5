#pragma once

#include "engine/Failure.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>
#include <vector>

//==============================================================================
/** Harmonic distortion against the fundamental's frequency, for exponential
    sweeps: harmonic k's spectrum at k·f over the linear response's at f is its
    level when the fundamental is at f.

    The harmonics arrive L ln k before the linear response; their impulse
    responses are phase-rotated impulses, whose energy lies on both sides of
    their arrival, so each is taken over a window around it (from the middle
    to its higher neighbour to the middle to its lower one), placed from where
    the linear response actually starts, so that the system's delay moves
    nothing. To see that time before the linear response, the recording is
    deconvolved once more as if played that much later, kept to the sweep's
    band first (that deconvolution sees no noise, so it would divide exactly
    where the sweep is faint and blow up what lies there). The linear response
    is taken over a window of the same length and place; both are smoothed
    over 1/12 octave. Each harmonic's noise floor is the response's last
    quarter, where the system has decayed, scaled to the window's length.

    Pure computations; any thread, on inputs nobody changes during the call.
*/
struct DistortionAnalysis
{
    /** Harmonics 2 to this order make the curves and the THD. */
    static constexpr int highestOrder = 5;
    static constexpr int numOrders = highestOrder - 1;
    static constexpr int pointsPerOctave = 12;

    /** A harmonic's level within this of its noise floor is no figure. */
    static constexpr double marginAboveNoiseDb = 6.0;

    /** One frequency of the fundamental: each harmonic's level and the THD
        (the power sum of the harmonics there), in dB re the fundamental,
        absent where the harmonic lies above the sweep's band; their noise
        floors likewise.
    */
    struct Point
    {
        double frequencyHz = 0.0;
        std::array<std::optional<double>, numOrders> harmonicDb, harmonicNoiseDb;
        std::optional<double> thdDb, thdNoiseDb;
    };

    struct Channel
    {
        /** On a 1/12-octave grid (1 kHz among its points) from the sweep's
            start frequency up to half its end.
        */
        std::vector<Point> points;

        /** Per harmonic 2 to highestOrder: its noise floor over its whole band
            (order × f1 .. f2), the figure to compare the deconvolution's band
            level with; absent for a harmonic the sweep does not separate.
        */
        std::array<std::optional<double>, numOrders> bandNoiseFloorDb;
    };

    /** A ratio in dB as a percentage: 100 · 10^(dB / 20). */
    static double percentOf (double db) noexcept;

    /** The curves of every recording channel, from the same inputs as
        Deconvolver::deconvolve. A linear sweep, a sweep too short to hold the
        second harmonic, or inputs the deconvolution refuses are a failure.
    */
    static Outcome<std::vector<Channel>> analyse (const juce::AudioBuffer<float>& recording,
                                                  double recordingSampleRate,
                                                  const juce::AudioBuffer<float>& sweep,
                                                  const juce::AudioBuffer<float>& inverse,
                                                  double sweepSampleRate);
};
