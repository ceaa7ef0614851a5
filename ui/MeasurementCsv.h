#pragma once

#include "engine/Failure.h"
#include "ui/ResponsePlot.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

//==============================================================================
/** What the plots show, as CSV with a header row: one row per point of every
    curve ("plot,curve,x,x unit,y,y unit"), then one row per parameter of a
    measurement, in the same columns (plot "Parameters", the measurement as
    the curve, the parameter's name as the x unit and its value as y).

    Fields holding a comma, a quote or a line break are quoted (RFC 4180).
    Any thread for format from copies; the plots themselves are the
    message thread's. write does file I/O.
*/
struct MeasurementCsv
{
    struct Parameter
    {
        juce::String measurement, name;
        double value = 0.0;
        juce::String unit;
    };

    /** A plot as the file has it: its title, its axes' units and its
        curves, copied from the plot so that a job can format it.
    */
    struct Plot
    {
        juce::String title, xUnit, yUnit;
        std::vector<ResponsePlot::Curve> curves;

        static Plot of (const ResponsePlot& plot);
    };

    static const juce::StringArray header;

    /** Empty once isCancelled (asked before each curve) says so. */
    static juce::String format (const std::vector<Plot>& plots, const std::vector<Parameter>& parameters, const std::function<bool()>& isCancelled = nullptr);

    /** Writes the text to the file, replacing it. */
    static Outcome<juce::File> write (const juce::File& file, const juce::String& text);

    /** A field as CSV has it. */
    static juce::String field (const juce::String& text);
};
