#pragma once

#include "MessagePump.h"
#include "ui/ImpulseResponseView.h"

#include <optional>

/** Exports the view's CSV and runs the loop until the job's outcome is back. */
inline Outcome<juce::File> exportCsvAndWait (ImpulseResponseView& view, const juce::File& file)
{
    std::optional<Outcome<juce::File>> written;
    view.exportCsv (file, [&written] (const Outcome<juce::File>& outcome)
                    { written = outcome; });

    if (! MessagePump::until ([&written]
                              { return written.has_value(); }))
        return Failure::io ("The CSV export did not end.");

    return *written;
}
