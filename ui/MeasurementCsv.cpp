/*
 * Turns copies of the plots' curves into CSV text and writes such text to a file. Plot::of takes
 * the copies, format builds the whole text from them in memory, and write puts it on disk. A
 * cancelled format gives an empty string, and write takes whatever text it is given, so the caller
 * has to tell the two apart in between.
 */
#include "ui/MeasurementCsv.h"

const juce::StringArray MeasurementCsv::header { "plot", "curve", "x", "x unit", "y", "y unit" };

juce::String MeasurementCsv::field (const juce::String& text)
{
    if (! text.containsAnyOf (",\"\r\n"))
        return text;

    // Quotes inside are doubled before the outer pair goes on: 3" gap becomes "3"" gap".
    return "\"" + text.replace ("\"", "\"\"") + "\"";
}

MeasurementCsv::Plot MeasurementCsv::Plot::of (const ResponsePlot& plot)
{
    return { plot.getTitle(), plot.getHorizontalAxis().unit, plot.getVerticalAxis().unit, plot.getCurves() };
}

juce::String MeasurementCsv::format (const std::vector<Plot>& plots, const std::vector<Parameter>& parameters, const std::function<bool()>& isCancelled)
{
    juce::MemoryOutputStream out;
    const auto row = [&out] (const juce::StringArray& fields)
    {
        juce::StringArray quoted;

        for (const auto& f : fields)
            quoted.add (field (f));

        out << quoted.joinIntoString (",") << "\r\n";
    };

    row (header);

    for (const auto& plot : plots)
    {
        for (const auto& curve : plot.curves)
        {
            if (isCancelled != nullptr && isCancelled())
                return {};

            // The shorter of x and y sets the number of rows, so uneven curves are never read past
            // their end.
            for (size_t i = 0; i < juce::jmin (curve.x.size(), curve.y.size()); ++i)
                row ({ plot.title, curve.name, juce::String (curve.x[i], 6), plot.xUnit, juce::String (curve.y[i], 6), plot.yUnit });
        }
    }

    // Cancellation is not asked about again here: once the last curve has begun, the text comes
    // out complete.
    for (const auto& p : parameters)
        row ({ "Parameters", p.measurement, juce::String(), p.name, juce::String (p.value, 6), p.unit });

    return out.toString();
}

Outcome<juce::File> MeasurementCsv::write (const juce::File& file, const juce::String& text)
{
    // The byte count leaves out the string's terminating null, so none ends up in the file.
    if (! file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return Failure::io ("Could not write " + file.getFullPathName() + ".");

    return file;
}
