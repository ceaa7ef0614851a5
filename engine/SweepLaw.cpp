/*
 * Derives the constants of both laws once, at construction; the overflow check and the inverse's
 * decay read them.
 */
#include "engine/SweepLaw.h"

static_assert (SweepLaw::twoPi == 6.283185307179586, "the sweep's samples are defined with this double");

// Members initialise in declaration order, so lambda must stay declared before timeConstant, and
// that before phaseScale.
SweepLaw::SweepLaw (const SweepParameters& p)
    : exponential (p.type == SweepParameters::SweepType::Exponential)
    , sampleRate (p.sampleRate)
    , startFrequency (p.startFrequency)
    , lambda (std::log (p.endFrequency / p.startFrequency))
    , timeConstant (p.sweepSeconds / lambda)
    , phaseScale ((p.startFrequency * twoPi) * timeConstant)
    , halfRise (((p.endFrequency - p.startFrequency) / p.sweepSeconds) * 0.5)
{
}

bool SweepLaw::isComputable() const noexcept
{
    // The comparison also rejects NaN and a falling sweep's negative constant.
    if (exponential)
        return std::isfinite (lambda) && timeConstant > 0.0 && std::isfinite (phaseScale);

    return std::isfinite (halfRise);
}

double SweepLaw::inverseDecaySamples (int activeSamples) const noexcept
{
    // 48000 samples with λ = ln 1000 give about 6949, so the gain falls to nearly f1 ÷ f2.
    return (((double) activeSamples / sampleRate) / lambda) * sampleRate;
}

float SweepLaw::peakLevel (double levelDbfs) noexcept
{
    // −20 dBFS gives 0.1; extremely low levels round to 0.
    return (float) std::pow (10.0, levelDbfs / 20.0);
}
