/*
 * Builds the log's lines by picking a template from LogTextData and putting the arguments in place
 * of its fields in braces. The functions above the second anonymous namespace do so with
 * String::replace, while those below it use fill(), which scans the template once. Rates, counts
 * and decimals become text first and are then passed on as values. isError() works the other way
 * round: it classifies a finished line by its heading, so the wording of the templates decides its
 * answer. Nothing is kept between calls.
 */
#include "engine/LogText.h"

#include "engine/MeasurementText.h"
#include "engine/facts/LogTextData.h"

#include <initializer_list>
#include <utility>

// The texts themselves are in resources/facts/log_text.json, which the tests
// read too; fields in braces are filled in here.

juce::String LogText::ready() { return LogTextData::ready; }
juce::String LogText::invalidParameters() { return LogTextData::invalidParameters; }
juce::String LogText::generating() { return LogTextData::generating; }
juce::String LogText::generationThreadFailed() { return LogTextData::generationThreadFailed; }
juce::String LogText::generationDiscarded() { return LogTextData::generationDiscarded; }
juce::String LogText::generationCancelled() { return LogTextData::generationCancelled; }
juce::String LogText::generationError (const juce::String& errorMessage)
{
    // A single field needs a single replace, so no later pass can mistake part of the message for
    // a field.
    return juce::String (LogTextData::generationError).replace ("{message}", errorMessage);
}

juce::String LogText::notEnoughMemory (juce::int64 numSamples)
{
    return juce::String (LogTextData::notEnoughMemory).replace ("{numSamples}", juce::String (numSamples));
}

juce::String LogText::silentSweep() { return LogTextData::silentSweep; }

juce::String LogText::sweepGenerated (int sweepSamples, double sampleRate, int inverseSamples)
{
    // Chained replaces rescan what earlier ones inserted; that does no harm here because the
    // values are plain numbers without braces. 96000 samples at 48000 Hz read "2.00" seconds.
    return juce::String (LogTextData::sweepGenerated)
        .replace ("{seconds}", juce::String ((double) sweepSamples / sampleRate, 2))
        .replace ("{sweepSamples}", juce::String (sweepSamples))
        .replace ("{inverseSamples}", juce::String (inverseSamples));
}

juce::String LogText::zeroCrossTrim (int removedSamples)
{
    // One sample has a text of its own, so the singular needs no field; 0 takes the general text.
    if (removedSamples == 1)
        return LogTextData::zeroCrossTrimOne;

    return juce::String (LogTextData::zeroCrossTrim).replace ("{removedSamples}", juce::String (removedSamples));
}

juce::String LogText::sweepDiscarded() { return LogTextData::sweepDiscarded; }

juce::String LogText::generateFirst() { return LogTextData::generateFirst; }
juce::String LogText::exporting() { return LogTextData::exporting; }
juce::String LogText::exportThreadFailed() { return LogTextData::exportThreadFailed; }

juce::StringArray LogText::exportComplete (const juce::File& sweepFile, const juce::File& inverseFile)
{
    // The order is fixed: heading, sweep path, inverse path, each as a separate line.
    return { LogTextData::exportComplete,
             juce::String (LogTextData::exportCompleteSweep).replace ("{path}", sweepFile.getFullPathName()),
             juce::String (LogTextData::exportCompleteInverse).replace ("{path}", inverseFile.getFullPathName()) };
}

juce::String LogText::exportError (const juce::String& errorMessage)
{
    return juce::String (LogTextData::exportError).replace ("{message}", errorMessage);
}

juce::String LogText::noOutputDevice() { return LogTextData::noOutputDevice; }
juce::String LogText::playing() { return LogTextData::playing; }
juce::String LogText::playbackStopped() { return LogTextData::playbackStopped; }
juce::String LogText::playbackFinished() { return LogTextData::playbackFinished; }

//==============================================================================
namespace
{
/** The template with each {field} replaced in one pass, so that a value
    (a path, a device's message) is never read as a field itself.
*/
juce::String fill (const char* text, std::initializer_list<std::pair<const char*, juce::String>> fields)
{
    const juce::String pattern (text);
    juce::String result;
    // Everything before position has already been copied to the result or replaced.
    int position = 0;

    while (position < pattern.length())
    {
        const auto open = pattern.indexOfChar (position, '{');
        // The search for the closing brace starts at the opening one, so a stray '}' earlier in
        // the text is passed over as ordinary text.
        const auto close = open < 0 ? -1 : pattern.indexOfChar (open, '}');

        // No complete field is left; the return below appends the rest of the template as it
        // stands, including an unclosed brace.
        if (close < 0)
            break;

        result << pattern.substring (position, open);
        const auto name = pattern.substring (open + 1, close);
        auto found = false;

        for (const auto& [field, value] : fields)
        {
            if (name == field)
            {
                // The value goes to the result, not back into pattern, so braces inside it are
                // never scanned.
                result << value;
                found = true;
                break;
            }
        }

        // An unknown field stays visible with its braces, so a name that differs between template
        // and caller shows up in the line instead of vanishing.
        if (! found)
            result << pattern.substring (open, close + 1);

        position = close + 1;
    }

    return result + pattern.substring (position);
}

// Rates are rounded to a whole number: 44099.7 is written as 44100.
juce::String hertz (double rate) { return fill (LogTextData::hertz, { { "rate", juce::String (juce::roundToInt (rate)) } }); }

juce::String channelCount (int channels)
{
    // Only exactly 1 takes the singular text; 0 is filled into the plural one.
    return channels == 1 ? juce::String (LogTextData::oneChannel)
                         : fill (LogTextData::channels, { { "count", juce::String (channels) } });
}

juce::String inputChannelCount (int channels)
{
    return channels == 1 ? juce::String (LogTextData::oneInputChannel)
                         : fill (LogTextData::inputChannels, { { "count", juce::String (channels) } });
}
} // namespace

juce::String LogText::measuring (int inputChannels, double sampleRate)
{
    return fill (LogTextData::measuring, { { "inputChannels", inputChannelCount (inputChannels) }, { "rate", hertz (sampleRate) } });
}

juce::String LogText::measureNoDevice (const juce::String& deviceError)
{
    // The device's own words are lower-case fragments: said in a sentence of ours.
    const auto words = MeasurementText::deviceWords (deviceError);
    // The separating space is added only when there are words to follow, so the line never ends in
    // a blank.
    return juce::String (LogTextData::measureNoDevice) + (words.isEmpty() ? "" : " " + words);
}

juce::String LogText::measureUnsupportedRate (double sampleRate, const juce::Array<double>& offeredRates)
{
    juce::StringArray offered;

    for (const auto rate : offeredRates)
        offered.add (hertz (rate));

    // With no rates to offer, the field is filled with an empty string. Leaving it out of the list
    // would make fill() print "{offered}" itself.
    const auto offeredText = offered.isEmpty() ? juce::String()
                                               : fill (LogTextData::measureOfferedRates, { { "rates", offered.joinIntoString (", ") } });
    // The offered rates are a finished text put inside another; fill() does not scan it again.
    return fill (LogTextData::measureUnsupportedRate, { { "rate", hertz (sampleRate) }, { "offered", offeredText } });
}

juce::String LogText::measureNoInput() { return LogTextData::measureNoInput; }
juce::String LogText::measurementStopped() { return LogTextData::measurementStopped; }
juce::String LogText::measurementCancelled() { return LogTextData::measurementCancelled; }

juce::String LogText::recordingComplete (int samples, double sampleRate, int channels, juce::int64 clippedSamples)
{
    // The seconds are derived from the sample count, so sampleRate must not be 0.
    return fill (LogTextData::recordingComplete,
                 { { "seconds", juce::String ((double) samples / sampleRate, 2) },
                   { "channels", channelCount (channels) },
                   { "clippedSamples", juce::String (clippedSamples) } });
}

juce::String LogText::deconvolutionThreadFailed() { return LogTextData::deconvolutionThreadFailed; }

juce::String LogText::deconvolutionError (const juce::String& errorMessage)
{
    return fill (LogTextData::deconvolutionError, { { "message", errorMessage } });
}

juce::String LogText::decimal (double value, int places)
{
    const auto text = juce::String (value, places);
    // Text made only of '-', '0' and '.' is a rounded zero and loses its sign: -0.04 to one place
    // gives "-0.0" and then "0.0". -0.5 contains another digit and keeps its minus.
    return text.startsWithChar ('-') && text.containsOnly ("-0.") ? text.substring (1) : text;
}

juce::String LogText::impulseResponseChannel (int channel, double peakDbfs, double directMs)
{
    // The channel number is printed as given, so a caller counting from 0 has to add 1 itself. The
    // peak goes through decimal(), so one just below 0 dBFS does not read "-0.0".
    return fill (LogTextData::impulseResponseChannel,
                 { { "channel", juce::String (channel) },
                   { "peakDbfs", decimal (peakDbfs, 1) },
                   { "directMs", juce::String (directMs, 2) } });
}

// The text may hold anything, braces included, since it is inserted as a value.
juce::String LogText::warning (const juce::String& text) { return fill (LogTextData::warning, { { "message", text } }); }

juce::String LogText::openingRecording (const juce::File& file)
{
    return fill (LogTextData::openingRecording, { { "path", file.getFullPathName() } });
}

juce::String LogText::openError (const juce::String& errorMessage) { return fill (LogTextData::openError, { { "message", errorMessage } }); }

juce::String LogText::recordingRateMismatch (double recordingRate, double sweepRate)
{
    // Both rates are rounded to whole hertz, so rates less than 1 Hz apart can read the same in
    // this line.
    return fill (LogTextData::recordingRateMismatch, { { "recordingRate", hertz (recordingRate) }, { "sweepRate", hertz (sweepRate) } });
}

juce::String LogText::exportingImpulseResponse() { return LogTextData::exportingImpulseResponse; }
juce::String LogText::exportingRecording() { return LogTextData::exportingRecording; }

juce::String LogText::impulseResponseExported (const juce::File& file)
{
    return fill (LogTextData::impulseResponseExported, { { "path", file.getFullPathName() } });
}

juce::String LogText::recordingExported (const juce::File& file)
{
    return fill (LogTextData::recordingExported, { { "path", file.getFullPathName() } });
}

juce::String LogText::band (double lowFrequency, double highFrequency, bool exponential)
{
    // The law is a text from the same data as the template, so its wording is changed there and
    // not here.
    return fill (LogTextData::band,
                 { { "low", hertz (lowFrequency) },
                   { "high", hertz (highFrequency) },
                   { "law", exponential ? LogTextData::exponentialLaw : LogTextData::linearLaw } });
}

bool LogText::isError (const juce::String& line)
{
    // The head runs up to and including the first colon, so colons later in the line, as in a path
    // or message, play no part. A line without a colon is returned whole and fails the test below.
    const auto head = line.upToFirstOccurrenceOf (":", true, false);
    // Both conditions are needed: "EXPORT ERROR: disk full" passes, while "Last ERROR: none" ends
    // the right way but is not all capitals. A new failure text must keep to this form to be
    // recognised.
    return head.endsWith ("ERROR:") && head == head.toUpperCase();
}
juce::String LogText::savingMeasurement() { return LogTextData::savingMeasurement; }

juce::String LogText::measurementSaved (const juce::File& file)
{
    return fill (LogTextData::measurementSaved, { { "path", file.getFullPathName() } });
}

juce::String LogText::saveError (const juce::String& errorMessage) { return fill (LogTextData::saveError, { { "message", errorMessage } }); }

juce::String LogText::openingMeasurement (const juce::File& file)
{
    return fill (LogTextData::openingMeasurement, { { "path", file.getFullPathName() } });
}

// Takes a name rather than a file, so the caller chooses what is shown; the lines for opening and
// saving print the full path.
juce::String LogText::measurementOpened (const juce::String& name) { return fill (LogTextData::measurementOpened, { { "name", name } }); }
