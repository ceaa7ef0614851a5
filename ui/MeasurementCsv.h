#pragma once

#include "engine/Failure.h"
#include "ui/ResponsePlot.h"

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/** What the plots show, as CSV with a header row: one row per point of every
    curve ("plot,curve,x,x unit,y,y unit"), then one row per parameter of a
    measurement, in the same columns (plot "Parameters", the measurement as
    the curve, the parameter's name as the x unit and its value as y).

    Fields holding a comma, a quote or a line break are quoted (RFC 4180).
    Any thread for format; write does file I/O.
*/
struct MeasurementCsv
{
    struct Parameter
    {
        juce::String measurement, name;
        double value = 0.0;
        juce::String unit;
    };

    static const juce::StringArray header;

    static juce::String format (const std::vector<const ResponsePlot*>& plots, const std::vector<Parameter>& parameters);

    /** Writes the text to the file, replacing it. */
    static Outcome<juce::File> write (const juce::File& file, const juce::String& text);

    /** A field as CSV has it. */
    static juce::String field (const juce::String& text);
};
