/*
 * Turns channel text counted from 1 into indices counted from 0, and checks a filled-in setup for
 * contradictions. The parsers judge only the form of the text, so "1,1" parses and its duplicate
 * is left for validate() to report. A parser gives up with one failure, while validate() gathers
 * its problems so that they can be shown together.
 */
#include "engine/MeasurementSetup.h"

namespace
{
/** A whole number from 1 up, written in decimal digits and nothing else. */
int parseChannelNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    // The limit of four digits keeps getIntValue within an int's range; the digit test refuses
    // signs and fractions such as "-1" or "1.5".
    if (trimmed.isEmpty() || trimmed.length() > 4 || ! trimmed.containsOnly ("0123456789"))
        return -1;

    const auto value = trimmed.getIntValue();
    // "3" gives 2, and "0" gives the same -1 as unreadable text.
    return value >= 1 ? value - 1 : -1;
}
}

juce::StringArray MeasurementSetup::validate() const
{
    juce::StringArray problems;

    if (outputChannel < 0)
        problems.add ("The output channel must be 1 or more.");

    for (int i = 0; i < inputChannels.size(); ++i)
    {
        // indexOf finds the first occurrence, so for the indices 0, 2, 0 the last entry gets
        // position 0 instead of 2 and is reported as input 1.
        if (inputChannels[i] < 0)
            problems.add ("Input channels must be 1 or more.");
        else if (inputChannels.indexOf (inputChannels[i]) != i)
            problems.add ("Input " + juce::String (inputChannels[i] + 1) + " is named twice.");
    }

    if ((referenceOutput >= 0) != (referenceInput >= 0))
        problems.add ("A reference needs both an output and an input.");

    if (hasReference())
    {
        if (referenceOutput == outputChannel)
            problems.add ("The reference needs an output of its own, not the one that plays the sweep.");

        if (inputChannels.contains (referenceInput))
            problems.add ("The reference needs an input of its own, not one that is measured.");
    }

    if (repeats < 1 || repeats > maxRepeats)
        problems.add ("Repeats must be from 1 to " + juce::String (maxRepeats) + ".");

    return problems;
}

Outcome<juce::Array<int>> MeasurementSetup::parseChannelList (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ", ", {});
    // "1, 3" is split at the comma and again at the space; the empty part between them would
    // otherwise be refused.
    parts.removeEmptyStrings();

    juce::Array<int> channels;

    for (const auto& part : parts)
    {
        const auto channel = parseChannelNumber (part);

        if (channel < 0)
            return Failure::badInput ("Channels are numbers from 1, separated by commas: \"" + text + "\" is not.");

        channels.add (channel);
    }

    if (channels.isEmpty())
        return Failure::badInput ("Name at least one input channel.");

    return channels;
}

Outcome<std::pair<int, int>> MeasurementSetup::parseReference (const juce::String& text)
{
    const auto output = parseChannelNumber (text.upToFirstOccurrenceOf (":", false, false));
    const auto input = parseChannelNumber (text.fromFirstOccurrenceOf (":", false, false));

    // "1:2:3" fails too, since its input part is "2:3".
    if (! text.contains (":") || output < 0 || input < 0)
        return Failure::badInput ("A reference is OUT:IN, an output and an input counted from 1: \"" + text + "\" is not.");

    return std::make_pair (output, input);
}
