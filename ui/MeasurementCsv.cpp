/*
 * Turns plotted curves and a list of parameters into CSV text, and stores such text in a file. The
 * text is built row by row in memory, every cell passing through the same quoting step, and the
 * file is touched only by write.
 */
#include "ui/MeasurementCsv.h"

const juce::StringArray MeasurementCsv::header { "plot", "curve", "x", "x unit", "y", "y unit" };

juce::String MeasurementCsv::field (const juce::String& text)
{
    if (! text.containsAnyOf (",\"\r\n"))
        return text;

    // Inner quotes are doubled before the outer pair goes on, so 5" mic becomes "5"" mic".
    return "\"" + text.replace ("\"", "\"\"") + "\"";
}

juce::String MeasurementCsv::format (const std::vector<const ResponsePlot*>& plots, const std::vector<Parameter>& parameters)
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

    // The plot pointers are used unchecked, so they must not be null.
    for (const auto* plot : plots)
    {
        const auto& xUnit = plot->getHorizontalAxis().unit;
        const auto& yUnit = plot->getVerticalAxis().unit;

        // Rows stop at the shorter of x and y: three x values with two y values give two rows.
        for (const auto& curve : plot->getCurves())
            for (size_t i = 0; i < juce::jmin (curve.x.size(), curve.y.size()); ++i)
                row ({ plot->getTitle(), curve.name, juce::String (curve.x[i], 6), xUnit, juce::String (curve.y[i], 6), yUnit });
    }

    for (const auto& p : parameters)
        row ({ "Parameters", p.measurement, juce::String(), p.name, juce::String (p.value, 6), p.unit });

    return out.toString();
}

Outcome<juce::File> MeasurementCsv::write (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return Failure::io ("Could not write " + file.getFullPathName() + ".");

    return file;
}
