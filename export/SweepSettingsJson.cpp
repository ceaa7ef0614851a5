/*
 * Turns sweep settings into members of a JSON object and back. addTo writes either every member
 * or, without settings, the same members as null; from accepts only a complete and well-formed set
 * and otherwise returns none. The two agree through the words of nameOf, the numbers of bitsOf and
 * the key names, which have to change together.
 */
#include "export/SweepSettingsJson.h"

#include <cmath>

namespace
{
using Parameters = SweepParameters;

// The command line's words for the choices.
juce::String nameOf (Parameters::SweepType type) { return type == Parameters::SweepType::Linear ? "linear" : "exponential"; }
// Each nameOf knows two values and gives the second word to anything that is not Linear, so a
// further shape would need its own word here and in from.
juce::String nameOf (Parameters::FadeShape shape) { return shape == Parameters::FadeShape::Linear ? "linear" : "tukey"; }

// Whatever is neither 16 nor 24 bits is written as 32, which from reads back as Float32.
int bitsOf (Parameters::BitDepth depth)
{
    if (depth == Parameters::BitDepth::Pcm16)
        return 16;

    return depth == Parameters::BitDepth::Pcm24 ? 24 : 32;
}

// A var converts text, booleans and null to a number without complaint. Testing the type first
// keeps a null or missing member from passing as 0.
bool isNumber (const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

/** A finite number's value; none for anything else. */
std::optional<double> numberFrom (const juce::var& value)
{
    if (! isNumber (value) || ! std::isfinite ((double) value))
        return std::nullopt;

    return (double) value;
}

/** A count: a whole number that fits an int, not below 0. */
std::optional<int> countFrom (const juce::var& value)
{
    const auto number = numberFrom (value);

    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined. So 48000.0 gives 48000, while 0.5, -1 and 2147483648 give none.
    if (! number || *number < 0.0 || *number > (double) std::numeric_limits<int>::max() || std::floor (*number) != *number)
        return std::nullopt;

    return (int) *number;
}
} // namespace

// The members in the order addTo sets them. A key added there belongs here too, or it would be
// missing from the object when there are no settings.
const juce::StringArray SweepSettingsJson::keys { "type",
                                                  "start",
                                                  "end",
                                                  "duration",
                                                  "preSilence",
                                                  "postSilence",
                                                  "fadeIn",
                                                  "fadeOut",
                                                  "fadeShape",
                                                  "level",
                                                  "rate",
                                                  "bits",
                                                  "preSilenceSamples",
                                                  "activeSamples",
                                                  "postSilenceSamples",
                                                  "trimmedSamples",
                                                  "inverse" };

// Adds to the caller's object and leaves its other members alone, though a member already there
// under one of these keys is replaced.
void SweepSettingsJson::addTo (juce::DynamicObject& object, const std::optional<SweepSettings>& settings)
{
    if (! settings)
    {
        for (const auto& key : keys)
            object.setProperty (key, juce::var());

        return;
    }

    const auto& p = settings->parameters;
    object.setProperty ("type", nameOf (p.type));
    object.setProperty ("start", p.startFrequency);
    object.setProperty ("end", p.endFrequency);
    object.setProperty ("duration", p.sweepSeconds);
    object.setProperty ("preSilence", p.preSilenceSeconds);
    object.setProperty ("postSilence", p.postSilenceSeconds);
    object.setProperty ("fadeIn", p.fadeInSeconds);
    object.setProperty ("fadeOut", p.fadeOutSeconds);
    object.setProperty ("fadeShape", nameOf (p.fadeShape));
    object.setProperty ("level", p.levelDbfs);
    object.setProperty ("rate", p.sampleRate);
    object.setProperty ("bits", bitsOf (p.bitDepth));
    object.setProperty ("preSilenceSamples", settings->preSilenceSamples);
    object.setProperty ("activeSamples", settings->activeSamples);
    object.setProperty ("postSilenceSamples", settings->postSilenceSamples);
    object.setProperty ("trimmedSamples", settings->trimmedSamples);

    // The inverse is the active sweep reversed: as long, and under a decay only when exponential.
    const auto decay = settings->inverseDecaySamples();
    auto inverse = std::make_unique<juce::DynamicObject>();
    inverse->setProperty ("samples", settings->activeSamples);
    inverse->setProperty ("envelope", decay ? "exponential" : "none");
    // Null goes with the envelope "none", so a reader can tell "no decay" from a decay of some
    // length.
    inverse->setProperty ("decaySamples", decay ? juce::var (*decay) : juce::var());
    object.setProperty ("inverse", juce::var (inverse.release()));
}

// One missing or malformed member makes the whole result none, so a caller never gets settings
// partly made of defaults. The nulls addTo writes for unknown settings come back as none in the
// same way.
std::optional<SweepSettings> SweepSettingsJson::from (const juce::var& object)
{
    if (! object.isObject())
        return std::nullopt;

    SweepSettings settings;
    auto& p = settings.parameters;

    const auto type = object["type"].toString();
    const auto shape = object["fadeShape"].toString();
    const auto bits = countFrom (object["bits"]);

    // A missing word reads as empty text and matches neither choice. The test for absent bits
    // stands before the ones that read its value. Past this check, the conversions below can treat
    // their last case as the only one left.
    if ((type != "exponential" && type != "linear") || (shape != "tukey" && shape != "linear") || ! bits
        || (*bits != 16 && *bits != 24 && *bits != 32))
        return std::nullopt;

    p.type = type == "linear" ? Parameters::SweepType::Linear : Parameters::SweepType::Exponential;
    p.fadeShape = shape == "linear" ? Parameters::FadeShape::Linear : Parameters::FadeShape::Tukey;
    p.bitDepth = *bits == 16 ? Parameters::BitDepth::Pcm16 : *bits == 24 ? Parameters::BitDepth::Pcm24
                                                                         : Parameters::BitDepth::Float32;

    // The pointers lead into the local settings, so the loop fills the result directly. Negative
    // values are let through, as the level needs: -6 is an ordinary level in dBFS.
    const std::pair<const char*, double*> numbers[] = {
        { "start", &p.startFrequency },
        { "end", &p.endFrequency },
        { "duration", &p.sweepSeconds },
        { "preSilence", &p.preSilenceSeconds },
        { "postSilence", &p.postSilenceSeconds },
        { "fadeIn", &p.fadeInSeconds },
        { "fadeOut", &p.fadeOutSeconds },
        { "level", &p.levelDbfs },
        { "rate", &p.sampleRate }
    };

    for (const auto& [key, target] : numbers)
    {
        const auto number = numberFrom (object[key]);

        if (! number)
            return std::nullopt;

        *target = *number;
    }

    // These are held as int, so they go through countFrom, which accepts 0 (no silence, nothing
    // trimmed) but no fractions or negative values.
    const std::pair<const char*, int*> counts[] = {
        { "preSilenceSamples", &settings.preSilenceSamples },
        { "activeSamples", &settings.activeSamples },
        { "postSilenceSamples", &settings.postSilenceSamples },
        { "trimmedSamples", &settings.trimmedSamples }
    };

    for (const auto& [key, target] : counts)
    {
        const auto count = countFrom (object[key]);

        if (! count)
            return std::nullopt;

        *target = *count;
    }

    // The inverse's figures follow from the rest: nothing to read back.
    return settings;
}
