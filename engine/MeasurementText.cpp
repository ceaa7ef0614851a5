/*
 * Builds the measurement's sentences by replacing named fields in braces with values, in templates
 * held by MeasurementTextData. A field's name here must match its template exactly: replace
 * changes nothing when it finds no match, so the raw field would appear in the sentence. No state
 * is kept between calls. Numbers are printed as passed in, except that noiseFloors counts its
 * channels from 1 itself and referenceTiming also works out milliseconds.
 */
#include "engine/MeasurementText.h"

#include "engine/facts/MeasurementTextData.h"

#include <cmath>

juce::String MeasurementText::dropoutNear (double seconds)
{
    return juce::String (MeasurementTextData::dropoutNear).replace ("{seconds}", juce::String (seconds, 1));
}

juce::String MeasurementText::dropoutsReported (int count)
{
    return juce::String (MeasurementTextData::dropoutsReported).replace ("{count}", juce::String (count));
}

juce::String MeasurementText::energyBeforeOnset (int channel)
{
    return juce::String (MeasurementTextData::energyBeforeOnset).replace ("{channel}", juce::String (channel));
}

juce::String MeasurementText::repeatLeftOut (int repeat)
{
    return juce::String (MeasurementTextData::repeatLeftOut).replace ("{repeat}", juce::String (repeat));
}

juce::String MeasurementText::referenceTiming (int samples, double sampleRate)
{
    // The double 1000.0 comes first so that the arithmetic is not done in integers: 480 samples at
    // 48000 Hz give 10.0 ms. The rate must not be zero.
    return juce::String (MeasurementTextData::referenceTiming)
        .replace ("{samples}", juce::String (samples))
        .replace ("{ms}", juce::String (1000.0 * samples / sampleRate, 1));
}

juce::String MeasurementText::noReference() { return MeasurementTextData::noReference; }

juce::String MeasurementText::repeatsAveraged (int kept, int repeats)
{
    return juce::String (MeasurementTextData::repeatsAveraged).replace ("{kept}", juce::String (kept)).replace ("{repeats}", juce::String (repeats));
}

juce::String MeasurementText::noiseFloors (const std::vector<double>& db)
{
    juce::StringArray channels;

    for (size_t channel = 0; channel < db.size(); ++channel)
    {
        // Infinite levels are spelled out here, so their wording does not depend on how a number
        // is formatted.
        const auto figure = std::isfinite (db[channel]) ? juce::String (db[channel], 1) : juce::String (db[channel] > 0 ? "+inf" : "-inf");
        channels.add (juce::String (MeasurementTextData::noiseFloorChannel).replace ("{channel}", juce::String (channel + 1)).replace ("{db}", figure));
    }

    return juce::String (MeasurementTextData::noiseFloors).replace ("{channels}", channels.joinIntoString (", "));
}

juce::String MeasurementText::deviceNotOpened (const juce::String& deviceError)
{
    const auto words = deviceWords (deviceError);
    // The space is added only with the device's words, so an empty error leaves no trailing blank.
    return juce::String (MeasurementTextData::deviceNotOpened) + (words.isEmpty() ? "" : " " + words);
}

juce::String MeasurementText::deviceWords (const juce::String& deviceError)
{
    // replaceCharacters swaps character for character, hence two spaces for the two line-break
    // characters. Trimming before removing full stops matters: in "Busy.\n" the stop is at the end
    // only once the break has gone. Text of nothing but blanks or stops ends up empty.
    auto said = deviceError.replaceCharacters ("\r\n", "  ").trim().trimCharactersAtEnd (".");

    if (said.isEmpty())
        return {};

    // JUCE's own words for the commonest refusal.
    if (said.equalsIgnoreCase ("no channels"))
        return MeasurementTextData::deviceHasNoChannels;

    said = said.substring (0, 1).toUpperCase() + said.substring (1);
    return juce::String (MeasurementTextData::deviceSaid).replace ("{text}", said);
}

juce::String MeasurementText::channelMissing (const juce::String& direction, int channel, int count)
{
    // The channel already counts from 1, so nothing is added to it, unlike the index in
    // noiseFloors.
    return juce::String (MeasurementTextData::channelMissing)
        .replace ("{direction}", direction)
        .replace ("{channel}", juce::String (channel))
        .replace ("{count}", juce::String (count));
}

juce::String MeasurementText::deviceUnknown (const juce::String& name)
{
    // The name goes in last, so braces within it are shown as they are.
    return juce::String (MeasurementTextData::deviceUnknown).replace ("{name}", name);
}

juce::String MeasurementText::measurementTooShort (int recorded, int expected)
{
    return juce::String (MeasurementTextData::measurementTooShort).replace ("{recorded}", juce::String (recorded)).replace ("{expected}", juce::String (expected));
}

juce::String MeasurementText::measureProblem (const juce::String& message)
{
    return juce::String (MeasurementTextData::measureProblem).replace ("{message}", message);
}
