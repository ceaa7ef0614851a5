#include "engine/SweepSettings.h"

#include "engine/SweepLaw.h"

SweepSettings SweepSettings::of (const SweepParameters& parameters, const SweepGenerator::Result& generated)
{
    SweepSettings settings;
    settings.parameters = parameters;
    settings.preSilenceSamples = generated.preSilenceSamples;
    settings.activeSamples = generated.activeSamples;
    settings.postSilenceSamples = generated.postSilenceSamples;
    settings.trimmedSamples = generated.trimmedSamples;
    return settings;
}

std::optional<double> SweepSettings::inverseDecaySamples() const
{
    const SweepLaw law (parameters);

    if (! law.isExponential() || ! law.isComputable())
        return std::nullopt;

    return law.inverseDecaySamples (activeSamples);
}

bool SweepSettings::sameSweepAs (const SweepSettings& other) const noexcept
{
    const auto& a = parameters;
    const auto& b = other.parameters;

    return a.type == b.type && a.startFrequency == b.startFrequency && a.endFrequency == b.endFrequency
           && a.sweepSeconds == b.sweepSeconds && a.preSilenceSeconds == b.preSilenceSeconds
           && a.postSilenceSeconds == b.postSilenceSeconds && a.fadeInSeconds == b.fadeInSeconds
           && a.fadeOutSeconds == b.fadeOutSeconds && a.fadeShape == b.fadeShape && a.levelDbfs == b.levelDbfs
           && a.sampleRate == b.sampleRate && a.bitDepth == b.bitDepth && preSilenceSamples == other.preSilenceSamples
           && activeSamples == other.activeSamples && postSilenceSamples == other.postSilenceSamples
           && trimmedSamples == other.trimmedSamples;
}
