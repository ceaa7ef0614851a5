#pragma once

#include "engine/Failure.h"
#include "ui/GatedResponseWorker.h"
#include "ui/MeasurementCsv.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

//==============================================================================
/** One press of Export CSV...: copies of what the plots show, taken on the
    message thread, and the work of making the file from them, for a
    background job. When the gated curves are not at hand (their tab is not
    up, or they are being made), the gated plot comes with the request that
    makes them, a transform of every shown IR.

    Filled on the message thread; write() on any thread, once.
*/
struct CsvExport
{
    std::vector<MeasurementCsv::Plot> plots;
    std::vector<MeasurementCsv::Parameter> parameters;

    /** Set when the plot at gatedPlot is to be filled by this request
        first; its curves then hold only their names and colours.
    */
    std::optional<GatedResponseWorker::Request> gated;
    size_t gatedPlot = 0;

    /** Makes the missing curves, then formats and writes the file. Once
        isCancelled says so, nothing is written and a cancelled failure
        comes back.
    */
    Outcome<juce::File> write (const juce::File& file, const std::function<bool()>& isCancelled);
};
