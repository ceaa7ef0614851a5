#pragma once

#include "cli/ExitStatus.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <ostream>

//==============================================================================
/** What the command-line tool owes its caller beyond a command's own work:
    SIGINT and SIGTERM end it with their status (130, 143), but an export
    running then is undone first; and a failed write to standard output or
    standard error is a failure (exit 1) whose message names the files written.

    main() makes one before any other thread starts (signals are taken by a
    thread of its own, so every later thread must inherit the blocked mask);
    commands use ExportScope and noteWritten(), which do nothing when no guard
    exists (as in tests that run a command in their own process).
*/
class ProcessGuard
{
public:
    ProcessGuard();
    ~ProcessGuard();

    /** The status to end with, after the command returned status: a signal's
        when one came during an export, 1 when standard output or standard
        error failed (told on standard error, naming the files written), else
        status. Main thread only.
    */
    int finish (ExitStatus status);

    /** The process's standard output and standard error, written straight to
        their descriptors so that the first failed write (and its reason) is
        known. Main thread only.
    */
    std::ostream& output();
    std::ostream& errors();

    /** Records a file the command wrote, for the message after a failed
        standard output. Main thread only.
    */
    static void noteWritten (const juce::File& file);

    /** While one lives, SIGINT and SIGTERM stop the export instead of ending
        the program at once; stop() is the flag to hand to WavExporter.
    */
    class ExportScope
    {
    public:
        ExportScope();
        ~ExportScope();

        const std::atomic<bool>* stop() const noexcept;

        JUCE_DECLARE_NON_COPYABLE (ExportScope)
    };

    /** The guard's own; named here only so that its source can point at it. */
    struct State;

private:
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (ProcessGuard)
};
