#pragma once

#include "ui/MeasurementOutcome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ImpulseResponseView;

//==============================================================================
/** "Save Measurement..." and "Open Measurement...": the selected measurement
    of the impulse-response window written as a MeasurementFile, and a saved
    one read back into the window's list, each on a background job.

    Message thread only; jobs own what they read and come back through the
    message queue, to a store that may be gone by then.
*/
class MeasurementStore
{
public:
    struct Host
    {
        /** One event-log line. */
        std::function<void (const juce::String&)> log;

        /** Starts a background job; false when no thread could be started. */
        std::function<bool (std::function<void()>)> launchJob;

        /** The impulse-response window's view, shown and in front. */
        std::function<ImpulseResponseView&()> showView;

        /** The view if its window exists; null otherwise. */
        std::function<ImpulseResponseView*()> findView;
    };

    explicit MeasurementStore (Host host);
    ~MeasurementStore();

    /** Asks where to save the selected measurement, then saves it there. */
    void save();
    void saveTo (const juce::File& file);

    /** Asks for a saved measurement, then opens it. */
    void open();
    void openFrom (const juce::File& file);

    /** The name a measurement is saved under by default. */
    static juce::String defaultFileName (const juce::String& measurementName);

private:
    void report (const juce::String& line, bool failed);

    Host host;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MeasurementStore)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasurementStore)
};
