/*
 * Fills in the gated curves if they are still owed, then formats the plots and parameters as text
 * and writes it, asking about cancellation between the stages.
 */
#include "ui/CsvExport.h"

Outcome<juce::File> CsvExport::write (const juce::File& file, const std::function<bool()>& isCancelled)
{
    const auto cancelled = [&isCancelled]
    { return isCancelled != nullptr && isCancelled(); };

    if (gated.has_value() && gatedPlot < plots.size())
    {
        auto& plot = plots[gatedPlot];
        // A cancelled compute() returns no responses, which empties this plot; the check below
        // ends the export then.
        plot.curves = GatedResponseWorker::curvesOf (GatedResponseWorker::compute (*gated, isCancelled), plot.curves);
    }

    // Nothing half made reaches the file.
    if (cancelled())
        return Failure::cancelled ("The CSV export was cancelled.");

    const auto text = MeasurementCsv::format (plots, parameters, isCancelled);

    if (cancelled())
        return Failure::cancelled ("The CSV export was cancelled.");

    return MeasurementCsv::write (file, text);
}
