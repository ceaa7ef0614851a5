#pragma once

#include "engine/SweepParameters.h"

#include <cmath>

//==============================================================================
/** The arithmetic of a sweep's samples: the phase law and its constants, the
    decay of an exponential sweep's inverse and the peak level. Validation asks
    this class whether a record can be computed, and generation computes with
    it, so the two cannot disagree.

    Every constant is computed once, in double, in the order written here; the
    sweep's samples depend on that order to the last bit.
*/
class SweepLaw
{
public:
    explicit SweepLaw (const SweepParameters& parameters);

    bool isExponential() const noexcept { return exponential; }

    /** False when a constant of the law overflows (absurd magnitudes), so that
        the samples would come out infinite or NaN.
    */
    bool isComputable() const noexcept;

    /** Exponential law: the argument of exp at a sample, (i ÷ sr) ÷ L. */
    double exponentAt (juce::int64 index) const noexcept { return ((double) index / sampleRate) / timeConstant; }

    /** Exponential law: the phase, given exp of the exponent: (e − 1) × K. */
    double phaseOfExponential (double expOfExponent) const noexcept { return (expOfExponent - 1.0) * phaseScale; }

    /** Linear law: ((k × t) × t + t × f1) × 2π, with t = i ÷ sr. */
    double linearPhaseAt (juce::int64 index) const noexcept
    {
        const auto t = (double) index / sampleRate;
        return ((halfRise * t) * t + t * startFrequency) * twoPi;
    }

    /** The phase of either law at a sample; φ(0) is exactly 0. */
    double phaseAt (juce::int64 index) const noexcept
    {
        return exponential ? phaseOfExponential (std::exp (exponentAt (index))) : linearPhaseAt (index);
    }

    /** The decay of an exponential sweep's inverse, in samples: ((A ÷ sr) ÷ λ) × sr,
        from the trimmed length A.
    */
    double inverseDecaySamples (int activeSamples) const noexcept;

    /** exp (−i ÷ D) rounded to float: the gain of inverse sample i. */
    static float inverseGain (juce::int64 index, double decaySamples) noexcept
    {
        return (float) std::exp (-(double) index / decaySamples);
    }

    /** 10^(dBFS ÷ 20), in double and then rounded to float: the peak the sweep
        is normalised to.
    */
    static float peakLevel (double levelDbfs) noexcept;

    /** The double 2π the laws are defined with. */
    static constexpr double twoPi = juce::MathConstants<double>::twoPi;

private:
    bool exponential;
    double sampleRate, startFrequency;
    double lambda; // ln (f2 ÷ f1)
    double timeConstant; // L = T ÷ λ
    double phaseScale; // K = (f1 × 2π) × L
    double halfRise; // k = ((f2 − f1) ÷ T) × 0.5
};
