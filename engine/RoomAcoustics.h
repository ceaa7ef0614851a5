#pragma once

#include "engine/Failure.h"
#include "engine/OctaveFilterBank.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

//==============================================================================
/** The room-acoustic parameters of an impulse response (ISO 3382-1): EDT,
    T20 and T30 from Schroeder's backward-integrated decay, C50, C80, D50 and
    the centre time Ts, broadband and per octave or third-octave band.

    The response starts where its energy first rises to within 20 dB of its
    maximum; in the bands the energy ratios count from the broadband start
    delayed as the band's filter delays it, since a narrow band's own envelope
    may linger about that level. Lundeby's iterative method finds where the decay meets the noise
    (the truncation point) and that noise's level; the integral is taken up to
    that point with the noise's share taken off, and the decay beyond it is
    added as the regression line's continuation. A parameter the response
    cannot give (the decay does not reach far enough above the noise) is left
    out with its reason, never a number.

    Pure computations; any thread, on inputs nobody changes during the call.
*/
struct RoomAcoustics
{
    enum Parameter
    {
        edt,
        t20,
        t30,
        c50,
        c80,
        d50,
        ts,
        numParameters
    };

    /** The three decay times, in the order of Parameter. */
    static constexpr int numDecayTimes = 3;

    /** The lower end of each decay time's evaluation range, in dB, and the
        range the decay must have above the noise to give it: the lower end
        plus 10 dB.
    */
    static double evaluationEndDb (Parameter decayTime) noexcept;
    static double requiredRangeDb (Parameter decayTime) noexcept;

    /** The key the parameter has in machine-readable output: "edt", "t20",
        "t30", "c50", "c80", "d50", "ts".
    */
    static const char* keyOf (Parameter parameter) noexcept;

    /** One figure: seconds for EDT, T20, T30 and Ts; dB for C50 and C80; a
        ratio of 0 to 1 for D50. Absent with its reason when it cannot be
        estimated.
    */
    struct Value
    {
        std::optional<double> value;
        juce::String reason;
    };

    /** A decay time's straight line through the decay curve, dB over time
        in seconds from the response's sample 0, and how well it fits.
    */
    struct Regression
    {
        double fromSeconds = 0.0, toSeconds = 0.0;
        double slopeDbPerSecond = 0.0, interceptDb = 0.0;
        double correlation = 0.0;
    };

    struct Band
    {
        /** The band's exact and nominal centre; 0 for broadband. */
        double centreHz = 0.0;
        double nominalHz = 0.0;

        std::array<Value, numParameters> values;

        /** Per decay time (EDT, T20, T30), when it was estimated. */
        std::array<std::optional<Regression>, numDecayTimes> regressions;

        /** Where the response starts, where Lundeby's method found the decay
            to meet the noise (the response's end when it never does), and
            the noise's level and the decay's range above it, in dB re the
            largest energy.
        */
        double startSeconds = 0.0;
        double truncationSeconds = 0.0;
        double noiseDb = 0.0;
        double dynamicRangeDb = 0.0;

        /** The Schroeder decay curve in dB re its start, one value per step
            from startSeconds to the truncation point.
        */
        std::vector<float> decayDb;
        double decayStepSeconds = 0.0;
    };

    struct Analysis
    {
        OctaveFilterBank::Bandwidth bandwidth = OctaveFilterBank::Bandwidth::octave;
        Band broadband;
        std::vector<Band> bands;
    };

    /** Analyses one channel in the bands of bandwidth that lie inside
        lowHz .. highHz (the sweep's band; 0 .. Nyquist when unknown), and
        broadband over that band. An empty
        channel or a rate that is not positive is a bad input.
    */
    static Outcome<Analysis> analyse (const float* samples,
                                      int numSamples,
                                      double sampleRate,
                                      OctaveFilterBank::Bandwidth bandwidth,
                                      double lowHz,
                                      double highHz);

    /** The parameters of one (already filtered) response, from its own start
        or from a given one (in seconds from sample 0).
    */
    static Band analyseBand (const std::vector<double>& response, double sampleRate, std::optional<double> startSeconds = std::nullopt);
};
