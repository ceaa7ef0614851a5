#include "engine/LogText.h"

juce::String LogText::ready() { return "Tarnwell ready. Set parameters and click Generate."; }
juce::String LogText::invalidParameters() { return "ERROR: Invalid parameters - fix highlighted issues first."; }
juce::String LogText::generating() { return "Generating sweep..."; }
juce::String LogText::generationThreadFailed() { return "ERROR: Could not start the generation thread."; }
juce::String LogText::generationDiscarded() { return "Generation discarded because sweep settings changed."; }
juce::String LogText::generationError (const juce::String& errorMessage) { return "ERROR: " + errorMessage; }

juce::String LogText::notEnoughMemory (juce::int64 numSamples)
{
    return "Not enough memory for a sweep of " + juce::String (numSamples) + " samples.";
}

juce::String LogText::silentSweep()
{
    return "The sweep is silent at these settings: every sample is 0 (frequencies too low or too close, or the level too low).";
}

juce::String LogText::sweepGenerated (int sweepSamples, double sampleRate, int inverseSamples)
{
    return "Sweep generated: " + juce::String ((double) sweepSamples / sampleRate, 2) + "s, "
           + juce::String (sweepSamples) + " samples. "
           + "Inverse: " + juce::String (inverseSamples) + " samples.";
}

juce::String LogText::zeroCrossTrim (int removedSamples)
{
    return "Zero-cross trim: " + juce::String (removedSamples) + " samples removed from the active sweep.";
}

juce::String LogText::generateFirst() { return "ERROR: Generate a sweep first."; }
juce::String LogText::exporting() { return "Exporting files..."; }
juce::String LogText::exportThreadFailed() { return "ERROR: Could not start the export thread."; }

juce::StringArray LogText::exportComplete (const juce::File& sweepFile, const juce::File& inverseFile)
{
    return { "Export complete:",
             "  Sweep:    " + sweepFile.getFullPathName(),
             "  Inverse:  " + inverseFile.getFullPathName() };
}

juce::String LogText::exportError (const juce::String& errorMessage) { return "EXPORT ERROR: " + errorMessage; }

juce::String LogText::noOutputDevice() { return "ERROR: No audio output device is available."; }
juce::String LogText::playing() { return "Playing sweep..."; }
juce::String LogText::playbackStopped() { return "Playback stopped."; }
juce::String LogText::playbackFinished() { return "Playback finished."; }
