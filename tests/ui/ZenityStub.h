#pragma once

#include "MessagePump.h"
#include "TestFiles.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

//==============================================================================
/** A stand-in for zenity, the program that JUCE's native folder dialog runs on
    Linux, first on PATH for the life of this object.

    Each dialog records its arguments, its working folder and its process id,
    waits while the dialog is held open, and then answers the prepared folder
    (exit 0) or cancels (no output, exit 1), as zenity does.
*/
class ZenityStub
{
public:
    ZenityStub()
    {
        folder.createDirectory();

        // Every path below is ours, made of plain characters; quoted all the same.
        const auto script = juce::String()
                            + "#!/bin/sh\n"
                            + "d='" + folder.getFullPathName() + "'\n"
                            + "if [ \"$1\" = --version ]; then echo 3.44.0; exit 0; fi\n"
                            + "{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; echo; } >> \"$d/calls\"\n"
                            + "pwd >> \"$d/folders\"\n"
                            + "echo $$ >> \"$d/pids\"\n"
                            + "while [ -e \"$d/hold\" ]; do sleep 0.02; done\n"
                            + "if [ -f \"$d/answer\" ]; then cat \"$d/answer\"; exit 0; fi\n"
                            + "exit 1\n";

        const auto stub = folder.getChildFile ("zenity");
        stub.replaceWithText (script, false, false, "\n");
        stub.setExecutePermission (true);

        // Set on the message thread while none of the test's jobs runs.
        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)
    }

    ~ZenityStub()
    {
        ::setenv ("PATH", previousPath.toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)
        folder.deleteRecursively();
    }

    /** The next dialogs choose this folder (or file: the dialog passes on what it is given). */
    void answer (const juce::File& chosen) { folder.getChildFile ("answer").replaceWithText (chosen.getFullPathName() + "\n", false, false, "\n"); }

    /** The next dialogs are cancelled. */
    void cancel() { folder.getChildFile ("answer").deleteFile(); }

    /** While held, an opened dialog stays open. */
    void hold (bool shouldHold)
    {
        if (shouldHold)
            folder.getChildFile ("hold").create();
        else
            folder.getChildFile ("hold").deleteFile();
    }

    int timesOpened() const { return readLines ("calls").size(); }

    /** The arguments of the last dialog. */
    juce::StringArray lastArguments() const
    {
        juce::StringArray arguments;
        arguments.addTokens (readLines ("calls").strings.getLast(), juce::String::charToString (0x1f), {});
        arguments.removeEmptyStrings();
        return arguments;
    }

    /** The folder the last dialog was started in, which is where it opens. */
    juce::String lastWorkingFolder() const { return readLines ("folders").strings.getLast(); }

    /** Pumps until the given number of dialogs has been opened. */
    bool waitUntilOpened (int count) const
    {
        return MessagePump::until ([this, count]
                                   { return timesOpened() >= count; });
    }

    /** Pumps until the given dialog (counted from 1) has been opened and its
        process is gone, reaped by JUCE. JUCE reaps it in the same message
        callback that then runs the dialog's callback, so on return that
        callback has run.
    */
    bool waitUntilClosed (int count) const
    {
        return MessagePump::until ([this, count]
                                   {
                                       const auto pids = readLines ("pids");

                                       if (pids.size() < count)
                                           return false;

                                       const auto pid = pids[count - 1].getIntValue();
                                       return pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH; });
    }

private:
    juce::StringArray readLines (const char* name) const
    {
        juce::StringArray lines;
        lines.addLines (folder.getChildFile (name).loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File folder = uniqueTempFile ("tarnwell-zenity-");
    juce::String previousPath;

    JUCE_DECLARE_NON_COPYABLE (ZenityStub)
};
