#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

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

inline void reset()
{
    ::unsetenv ("TARNWELL_RECORD_FILE"); // NOLINT(concurrency-mt-unsafe)
    ::unsetenv ("TARNWELL_CAPTURE_PCM"); // NOLINT(concurrency-mt-unsafe)
}
} // namespace AudioRig
