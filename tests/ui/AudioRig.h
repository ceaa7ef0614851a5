#pragma once

#include "tests/TestMachine.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

//==============================================================================
/** The recording audio rig as the tests use it: whether it runs, where its
    tap records this test's output, and which capture path the input hears.

    Only from a fixture's SetUp and TearDown, before any audio thread runs or
    after all have stopped: the device reads these variables when it opens.
*/
namespace AudioRig
{
inline testing::AssertionResult isRunning()
{
    if (juce::SystemStats::getEnvironmentVariable ("TARNWELL_AUDIO_RIG", {}).isNotEmpty())
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "the recording audio rig is not running (scripts/rig/audio.sh start, then source its env)";
}

/** The tap records into the file; the input hears the plain wire. */
inline bool recordInto (const juce::File& file)
{
    ::unsetenv ("TARNWELL_CAPTURE_PCM"); // NOLINT(concurrency-mt-unsafe)
    return ::setenv ("TARNWELL_RECORD_FILE", file.getFullPathName().toRawUTF8(), 1) == 0; // NOLINT(concurrency-mt-unsafe)
}

/** How many late graph cycles the rig's JACK server has logged so far. It runs
    without real-time scheduling, so a loaded machine can stall it, and each
    stall moves the device's latency by a period, as a dropout does on any
    device: a test that compares delays across recordings checks for one.
*/
inline int jackXruns()
{
    const auto rig = juce::SystemStats::getEnvironmentVariable ("TARNWELL_AUDIO_RIG", {});
    juce::StringArray lines;
    juce::File (rig).getChildFile ("audio-jackd.log").readLines (lines);

    int count = 0;

    for (const auto& line : lines)
        if (line.contains ("XRun") || line.contains ("Process error"))
            ++count;

    return count;
}

/** Whether two recordings on one open stream must come back at the same
    delay: not when the server has dropped a period since xrunsBefore was
    read, nor in a sanitized build, whose slowed audio thread has been seen to
    move the rig's latency by a period with no xrun logged anywhere.
*/
inline bool latencyHeldSince (int xrunsBefore)
{
#if TARNWELL_UNDER_SANITIZER
    juce::ignoreUnused (xrunsBefore);
    return false;
#else
    return jackXruns() == xrunsBefore;
#endif
}

/** The input hears the known system, a wire and the loopback reference
    (the output's second channel through a wire): three channels.
*/
inline void recordThroughReference()
{
    ::setenv ("TARNWELL_CAPTURE_PCM", "tarnwell_rig_capture_reference", 1); // NOLINT(concurrency-mt-unsafe)
}

/** Tells the rig's loop what to do from now on (tests/rig/RigLoop.c: latency,
    noise, a glitch); empty for the plain rig. Written whole at once, so that
    the loop never reads half of it, and marked with a count of its own, so
    that the same settings again are new contents and arm a glitch again.
    Returns once the loop has read them (its CONTROL_FILE.read), false when
    it has not within 30 s.
*/
inline bool control (const juce::String& settings)
{
    const juce::File file (juce::SystemStats::getEnvironmentVariable ("TARNWELL_RIG_CONTROL", {}));

    if (file == juce::File())
        return false;

    static int written = 0;
    const auto contents = settings + "written " + juce::String ((int) ::getpid()) + " " + juce::String (++written) + "\n";
    const juce::TemporaryFile temporary (file);

    if (! temporary.getFile().replaceWithText (contents, false, false, "\n") || ! temporary.overwriteTargetFileWithTemporary())
        return false;

    const auto read = file.getSiblingFile (file.getFileName() + ".read");
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    while (read.loadFileAsString() != contents)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

inline void reset()
{
    // Outside the rig there is no loop to tell.
    if (juce::SystemStats::getEnvironmentVariable ("TARNWELL_RIG_CONTROL", {}).isNotEmpty())
    {
        EXPECT_TRUE (control ({})) << "the rig's loop did not read its control file";
    }
    ::unsetenv ("TARNWELL_RECORD_FILE"); // NOLINT(concurrency-mt-unsafe)
    ::unsetenv ("TARNWELL_CAPTURE_PCM"); // NOLINT(concurrency-mt-unsafe)
}
} // namespace AudioRig
