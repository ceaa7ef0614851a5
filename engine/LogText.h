#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The event log's lines, as the window shows them and the command-line tool
    prints them: one home for every text, so that both say the same.

    The texts live in resources/facts/log_text.json, which the tests read as
    well: a new line is a member there and a function here.

    Pure functions of their arguments; any thread.
*/
struct LogText
{
    static juce::String ready();
    static juce::String invalidParameters();
    static juce::String generating();
    static juce::String generationThreadFailed();
    static juce::String generationDiscarded();

    /** "ERROR: " and the reason generation gave for failing. */
    static juce::String generationError (const juce::String& errorMessage);

    /** Generation's reason when the buffers cannot be allocated. */
    static juce::String notEnoughMemory (juce::int64 numSamples);

    /** Generation's reason when every sample of the sweep is 0. */
    static juce::String silentSweep();

    /** "Sweep generated: 13.00s, 624000 samples. Inverse: 480000 samples." */
    static juce::String sweepGenerated (int sweepSamples, double sampleRate, int inverseSamples);

    /** "Zero-cross trim: N samples removed from the active sweep." */
    static juce::String zeroCrossTrim (int removedSamples);

    static juce::String generateFirst();
    static juce::String exporting();
    static juce::String exportThreadFailed();

    /** The three lines of a successful export: the heading and both paths. */
    static juce::StringArray exportComplete (const juce::File& sweepFile, const juce::File& inverseFile);

    static juce::String exportError (const juce::String& errorMessage);

    static juce::String noOutputDevice();
    static juce::String playing();
    static juce::String playbackStopped();
    static juce::String playbackFinished();
};
