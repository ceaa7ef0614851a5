/*
 * Saves the selected measurement to a file and reads a saved one back into the list. Each
 * direction runs in two stages: an asynchronous file dialog, then a background job that does the
 * file work. The job carries its own copies or shared pointers and posts its result to the message
 * thread, where a weak reference tells whether the store still exists. Dialogs and jobs can
 * therefore outlast the store without touching it. The window is reached only through the host's
 * callbacks, which either look for an existing view or bring one up.
 */
#include "ui/MeasurementStore.h"

#include "engine/LogText.h"
#include "export/MeasurementFile.h"
#include "ui/ImpulseResponseView.h"

MeasurementStore::MeasurementStore (Host newHost)
    : host (std::move (newHost))
{
}

MeasurementStore::~MeasurementStore() = default;

juce::String MeasurementStore::defaultFileName (const juce::String& measurementName)
{
    // Characters a file name can't hold are dropped and spaces become underscores, so "Room A"
    // gives "Room_A" plus the suffix. A name with nothing legal left falls back to "measurement",
    // so the suffix never stands alone.
    const auto legal = juce::File::createLegalFileName (measurementName).replaceCharacter (' ', '_');
    return (legal.isEmpty() ? juce::String ("measurement") : legal) + MeasurementFile::fileSuffix;
}

void MeasurementStore::report (const juce::String& line, bool failed)
{
    host.log (line);

    // Looks for the view instead of showing it: a status line must not open a window. Without one,
    // the log line is the whole report.
    if (auto* view = host.findView())
        view->showStatus (line, failed);
}

//==============================================================================
void MeasurementStore::save()
{
    const auto* view = host.findView();

    if (view == nullptr || view->measurementList.getSelected() == nullptr)
        return;

    const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                           .getChildFile (defaultFileName (view->measurementList.getSelected()->name));
    // Held in a member because launchAsync returns at once and the chooser has to live until the
    // dialog closes.
    chooser = std::make_unique<juce::FileChooser> ("Save measurement", start, "*.zip");
    juce::WeakReference<MeasurementStore> weakThis (this);

    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [weakThis] (const juce::FileChooser& chosen)
                          {
                              // A dismissed dialog gives an empty File, which ends the save here
                              // without a message.
                              if (auto* self = weakThis.get(); self != nullptr && chosen.getResult() != juce::File())
                                  self->saveTo (chosen.getResult());
                          });
}

void MeasurementStore::saveTo (const juce::File& file)
{
    // Looked up afresh, since the selection may have changed or gone while the dialog was open.
    const auto* view = host.findView();
    const auto* entry = view != nullptr ? view->measurementList.getSelected() : nullptr;

    if (entry == nullptr)
        return;

    host.log (LogText::savingMeasurement());
    juce::WeakReference<MeasurementStore> weakThis (this);

    // Everything the job needs is captured here, on the message thread, so it never reads the list
    // entry or the view from its own thread.
    auto job = [weakThis, file, shown = entry->outcome, name = entry->name, created = entry->added]
    {
        MeasurementFile::Contents contents;
        contents.name = name;
        contents.origin = shown->origin;
        contents.created = created;
        // Copied, not moved: the outcome is shared and constant, and the view may be drawing it
        // meanwhile.
        contents.response = shown->response;
        contents.recording = shown->recording;
        contents.recordingSampleRate = shown->sampleRate;
        contents.conditions = shown->conditions;
        contents.sweepSettings = shown->sweepSettings;
        contents.roomAcoustics = shown->roomAcoustics;
        contents.distortion = shown->distortion;

        const auto written = MeasurementFile::write (file, contents);
        const auto line = written ? LogText::measurementSaved (*written) : LogText::saveError (written.failure().message);

        juce::MessageManager::callAsync ([weakThis, line, failed = ! written.ok()]
                                         {
                                             if (auto* self = weakThis.get())
                                                 self->report (line, failed); });
    };

    // A job that wasn't started posts nothing back, so the failure has to be reported from here.
    if (! host.launchJob (std::move (job)))
        report (LogText::saveError ("No thread could be started to save it."), true);
}

//==============================================================================
void MeasurementStore::open()
{
    chooser = std::make_unique<juce::FileChooser> ("Open measurement",
                                                   juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                                   "*" + MeasurementFile::fileSuffix + ";*.zip");
    juce::WeakReference<MeasurementStore> weakThis (this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [weakThis] (const juce::FileChooser& chosen)
                          {
                              if (auto* self = weakThis.get(); self != nullptr && chosen.getResult().existsAsFile())
                                  self->openFrom (chosen.getResult());
                          });
}

void MeasurementStore::openFrom (const juce::File& file)
{
    host.log (LogText::openingMeasurement (file));
    juce::WeakReference<MeasurementStore> weakThis (this);

    auto job = [weakThis, file]
    {
        auto read = MeasurementFile::read (file);
        std::shared_ptr<const MeasurementOutcome> outcome;
        juce::String name, error;
        juce::Time created;

        if (read)
        {
            name = read->name;
            created = read->created;
            // The large parts are moved out of the read result, which isn't used again; the name
            // and date were copied before.
            outcome = MeasurementOutcome::reopen (read->origin, std::move (read->response), std::move (read->recording), read->recordingSampleRate, read->conditions, read->sweepSettings, std::move (read->distortion));
        }
        else
        {
            error = LogText::openError (read.failure().message);
        }

        juce::MessageManager::callAsync ([weakThis, outcome, name, created, error]
                                         {
                                             auto* self = weakThis.get();

                                             if (self == nullptr)
                                                 return;

                                             // A null outcome marks a failed read, and only then
                                             // does the error hold text. The view is merely looked
                                             // for, so a file that can't be read doesn't bring up
                                             // the window.
                                             if (outcome == nullptr)
                                             {
                                                 self->host.log (error);

                                                 if (auto* view = self->host.findView())
                                                     view->showStatus (error, true);

                                                 return;
                                             }

                                             auto& view = self->host.showView();
                                             // Dated when it was measured: saved again, it says the same.
                                             view.addMeasurement (outcome, name, created);
                                             self->report (LogText::measurementOpened (name), false); });
    };

    if (! host.launchJob (std::move (job)))
        host.log (LogText::openError ("No thread could be started to open it."));
}
