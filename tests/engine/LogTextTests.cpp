// The log's lines: the texts come from resources/facts/log_text.json, and
// LogText fills in their fields.

#include "engine/LogText.h"
#include "engine/facts/LogTextData.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
/** The text with each "{name}" replaced, done without juce::String. */
std::string filledIn (std::string text, const std::vector<std::pair<std::string, std::string>>& fields)
{
    // Only the first match of each field is replaced, and the search starts again from the front
    // for the next one. A value holding a later field's "{name}" would therefore be filled in too,
    // so fields go in an order where that cannot happen.
    for (const auto& [name, value] : fields)
    {
        const auto field = "{" + name + "}";
        const auto at = text.find (field);
        // EXPECT_NE records the failure but does not stop the function, so the check below is
        // still needed: std::string::replace throws when given npos as its position.
        EXPECT_NE (at, std::string::npos) << field << " not in " << text;

        if (at != std::string::npos)
            text.replace (at, field.size(), value);
    }

    return text;
}

// The space in the folder name shows that a path goes into its line whole and unquoted. Only the
// path's text is used, so neither file has to exist.
const juce::File sweepFile ("/tmp/measure ments/Tarnwell_sweep.wav");
const juce::File inverseFile ("/tmp/measure ments/Tarnwell_inverse.wav");
} // namespace

TEST (LogText, EveryLineHasItsFieldsFilledIn)
{
    juce::StringArray lines { LogText::ready(),
                              LogText::invalidParameters(),
                              LogText::generating(),
                              LogText::generationThreadFailed(),
                              LogText::generationDiscarded(),
                              LogText::generationCancelled(),
                              LogText::sweepGenerated (624000, 48000.0, 480000),
                              LogText::zeroCrossTrim (3),
                              LogText::zeroCrossTrim (1),
                              LogText::sweepDiscarded(),
                              LogText::band (20.0, 19997.4, true),
                              LogText::generateFirst(),
                              LogText::exporting(),
                              LogText::exportThreadFailed(),
                              LogText::exportError ("Disk full"),
                              LogText::noOutputDevice(),
                              LogText::playing(),
                              LogText::playbackStopped(),
                              LogText::playbackFinished(),
                              LogText::savingMeasurement(),
                              LogText::measurementSaved (sweepFile),
                              LogText::saveError ("Disk full"),
                              LogText::openingMeasurement (sweepFile),
                              LogText::measurementOpened ("Seat 3") };
    // exportComplete gives several lines at once, so it cannot stand in the list above with the
    // single strings.
    lines.addArray (LogText::exportComplete (sweepFile, inverseFile));

    for (const auto& line : lines)
    {
        EXPECT_TRUE (line.trim().isNotEmpty());
        // A brace left in a line means a field that was never filled in. This holds only because
        // no argument above has a brace of its own.
        EXPECT_FALSE (line.containsAnyOf ("{}")) << line;
        EXPECT_FALSE (line.containsChar ('\n')) << line;
    }
}

TEST (LogText, WritesEachFieldIntoItsPlace)
{
    // One line as LogText writes it, the text it starts from, and the values expected in that
    // text. The expected line is built from the same LogTextData entry, so rewording an entry does
    // not break a case, while a wrong value, a wrong number format or a renamed field does.
    struct Case
    {
        juce::String line;
        const char* text;
        std::vector<std::pair<std::string, std::string>> fields;
    };

    // The numbers are chosen to show rounding to the nearest: 47999 / 48000 = 0.99998 s becomes
    // 1.00, 1 / 44100 = 0.00002 s becomes 0.00, 99.6 Hz becomes 100 Hz and 19997.4 Hz becomes
    // 19997 Hz. The last case has "{path}" inside its message, which must come out as it went in
    // and not be taken for a field.
    const Case cases[] = {
        // Seconds with two decimals, from the sweep's own count and rate.
        { LogText::sweepGenerated (624000, 48000.0, 480000), LogTextData::sweepGenerated, { { "seconds", "13.00" }, { "sweepSamples", "624000" }, { "inverseSamples", "480000" } } },
        { LogText::sweepGenerated (47999, 48000.0, 1), LogTextData::sweepGenerated, { { "seconds", "1.00" }, { "sweepSamples", "47999" }, { "inverseSamples", "1" } } },
        { LogText::sweepGenerated (1, 44100.0, 0), LogTextData::sweepGenerated, { { "seconds", "0.00" }, { "sweepSamples", "1" }, { "inverseSamples", "0" } } },
        { LogText::sweepGenerated (19200000, 192000.0, 11520000), LogTextData::sweepGenerated, { { "seconds", "100.00" }, { "sweepSamples", "19200000" }, { "inverseSamples", "11520000" } } },
        { LogText::zeroCrossTrim (0), LogTextData::zeroCrossTrim, { { "removedSamples", "0" } } },
        { LogText::zeroCrossTrim (17), LogTextData::zeroCrossTrim, { { "removedSamples", "17" } } },
        // One sample is said in the singular.
        { LogText::zeroCrossTrim (1), LogTextData::zeroCrossTrimOne, {} },
        { LogText::zeroCrossTrim (2), LogTextData::zeroCrossTrim, { { "removedSamples", "2" } } },
        { LogText::band (20.0, 19997.4, true), LogTextData::band, { { "low", "20 Hz" }, { "high", "19997 Hz" }, { "law", "exponential" } } },
        { LogText::band (99.6, 10000.0, false), LogTextData::band, { { "low", "100 Hz" }, { "high", "10000 Hz" }, { "law", "linear" } } },
        { LogText::exportError ("Failed to write sweep WAV: /x/{path}.wav"), LogTextData::exportError, { { "message", "Failed to write sweep WAV: /x/{path}.wav" } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.line.toStdString(), filledIn (c.text, c.fields));
}

TEST (LogText, ExportCompleteIsAHeadingAndBothFullPaths)
{
    const auto lines = LogText::exportComplete (sweepFile, inverseFile);

    // juce::StringArray returns an empty string for an index out of range, so without this check a
    // missing line would show up only as a confusing text mismatch below.
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], LogTextData::exportComplete);
    EXPECT_EQ (lines[1].toStdString(), filledIn (LogTextData::exportCompleteSweep, { { "path", sweepFile.getFullPathName().toStdString() } }));
    EXPECT_EQ (lines[2].toStdString(), filledIn (LogTextData::exportCompleteInverse, { { "path", inverseFile.getFullPathName().toStdString() } }));
}

TEST (LogText, OnlyFailingLinesAreErrors)
{
    // isError is given nothing but the finished line, so the line's own wording has to settle the
    // answer.
    struct Case
    {
        juce::String line;
        bool error;
    };

    // Warnings and lines about something stopped or discarded do not count as errors. The last two
    // cases carry "ERROR:" inside a path, so looking for the word anywhere in the line would not
    // do; index 1 picks the line that holds the sweep's path.
    const Case cases[] = {
        { LogText::invalidParameters(), true },
        { LogText::generationError ("Not enough memory"), true },
        { LogText::exportError ("Disk full"), true },
        { LogText::deconvolutionError ("Bad input"), true },
        { LogText::openError ("Missing"), true },
        { LogText::measureNoInput(), true },
        { LogText::noOutputDevice(), true },
        { LogText::ready(), false },
        { LogText::generationDiscarded(), false },
        { LogText::warning ("The recording clipped"), false },
        { LogText::playbackStopped(), false },
        // A path that holds the word is no error line.
        { LogText::openingRecording (juce::File ("/tmp/ERROR: takes/a.wav")), false },
        { LogText::exportComplete (juce::File ("/tmp/EXPORT ERROR:/s.wav"), inverseFile)[1], false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (LogText::isError (c.line), c.error);
    }
}

TEST (LogText, ANumberThatRoundsToZeroHasNoMinusSign)
{
    // A value, the number of decimals asked for, and the exact text expected.
    struct Row
    {
        double value;
        int places;
        const char* text;
    };

    // The sign goes only when every digit shown is zero: -0.04 at one place is "0.0", but -0.05 is
    // "-0.1" and -0.4 stays "-0.4". Negative zero has its own row because it compares equal to
    // zero, so a test for value < 0 would miss its sign.
    for (const auto& row : { Row { -0.04, 1, "0.0" }, Row { -0.0, 1, "0.0" }, Row { -0.05, 1, "-0.1" }, Row { -0.004, 2, "0.00" }, Row { -6.02, 1, "-6.0" }, Row { -0.4, 1, "-0.4" }, Row { 0.04, 1, "0.0" }, Row { -10.0, 1, "-10.0" } })
    {
        SCOPED_TRACE (row.value);
        EXPECT_EQ (LogText::decimal (row.value, row.places), row.text);
    }

    // The rule must hold in a complete line as well, where -0.01 may not appear as "-0.0".
    EXPECT_EQ (LogText::impulseResponseChannel (1, -0.01, 10.0).contains ("-0.0"), false);
}
