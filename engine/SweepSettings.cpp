/*
 * Joins the parameters of a sweep to the sample counts that generating it gave, and answers from
 * that pair alone: the inverse's decay, equality with another record, and a one-line description.
 * of() fills the record; the decay is worked out on request through a SweepLaw built from the
 * parameters, so no derived value is stored that could fall out of step.
 */
#include "engine/SweepSettings.h"

#include "engine/SweepLaw.h"

namespace
{
/** At most three decimals, none trailing: the settings as they were typed. */
juce::String figure (double value)
{
    auto text = juce::String (value, 3);

    // Zeros may go only behind a decimal point: "20.000" becomes "20." and then "20", while "100"
    // without a point would shrink to "1".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    // A tiny negative such as -0.0001 is rounded to "-0.000" and trimmed to "-0", so its sign is
    // dropped here.
    return text == "-0" ? juce::String ("0") : text;
}
} // namespace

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

    // Parameters the law cannot compute give no value, just as a linear sweep does, so a caller
    // cannot tell the two apart from the result.
    if (! law.isExponential() || ! law.isComputable())
        return std::nullopt;

    return law.inverseDecaySamples (activeSamples);
}

bool SweepSettings::sameSweepAs (const SweepSettings& other) const noexcept
{
    const auto& a = parameters;
    const auto& b = other.parameters;

    // Doubles are compared exactly, so a value rounded on its way through storage makes a
    // different sweep, and a NaN makes a record unequal even to itself.
    return a.type == b.type && a.startFrequency == b.startFrequency && a.endFrequency == b.endFrequency
           && a.sweepSeconds == b.sweepSeconds && a.preSilenceSeconds == b.preSilenceSeconds
           && a.postSilenceSeconds == b.postSilenceSeconds && a.fadeInSeconds == b.fadeInSeconds
           && a.fadeOutSeconds == b.fadeOutSeconds && a.fadeShape == b.fadeShape && a.levelDbfs == b.levelDbfs
           && a.sampleRate == b.sampleRate && a.bitDepth == b.bitDepth && preSilenceSamples == other.preSilenceSamples
           && activeSamples == other.activeSamples && postSilenceSamples == other.postSilenceSamples
           && trimmedSamples == other.trimmedSamples;
}

juce::String SweepSettings::description() const
{
    using Parameters = SweepParameters;
    const auto& p = parameters;
    const auto bits = p.bitDepth == Parameters::BitDepth::Pcm16   ? "16-bit"
                      : p.bitDepth == Parameters::BitDepth::Pcm24 ? "24-bit"
                                                                  : "32-bit float";

    // Three decimals are kept, so sweeps that sameSweepAs tells apart can read alike: 20.0001 Hz
    // and 20 Hz both show as 20.
    return juce::String (p.type == Parameters::SweepType::Linear ? "linear" : "exponential") + " sweep "
           + figure (p.startFrequency) + " to " + figure (p.endFrequency) + " Hz, " + figure (p.sweepSeconds) + " s, "
           + figure (p.preSilenceSeconds) + " s before and " + figure (p.postSilenceSeconds) + " s after, fades "
           + figure (p.fadeInSeconds) + " s in and " + figure (p.fadeOutSeconds) + " s out ("
           + (p.fadeShape == Parameters::FadeShape::Linear ? "linear" : "Tukey") + "), " + figure (p.levelDbfs) + " dBFS, "
           + bits + ", zero-cross trim " + juce::String (trimmedSamples);
}
