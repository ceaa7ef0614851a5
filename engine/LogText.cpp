#include "engine/LogText.h"

#include "LogTextData.h"

// The texts themselves are in resources/facts/log_text.json, which the tests
// read too; fields in braces are filled in here.

juce::String LogText::ready() { return LogTextData::ready; }
juce::String LogText::invalidParameters() { return LogTextData::invalidParameters; }
juce::String LogText::generating() { return LogTextData::generating; }
juce::String LogText::generationThreadFailed() { return LogTextData::generationThreadFailed; }
juce::String LogText::generationDiscarded() { return LogTextData::generationDiscarded; }
juce::String LogText::generationError (const juce::String& errorMessage)
{
    return juce::String (LogTextData::generationError).replace ("{message}", errorMessage);
}

juce::String LogText::notEnoughMemory (juce::int64 numSamples)
{
    return juce::String (LogTextData::notEnoughMemory).replace ("{numSamples}", juce::String (numSamples));
}

juce::String LogText::silentSweep() { return LogTextData::silentSweep; }

juce::String LogText::sweepGenerated (int sweepSamples, double sampleRate, int inverseSamples)
{
    return juce::String (LogTextData::sweepGenerated)
        .replace ("{seconds}", juce::String ((double) sweepSamples / sampleRate, 2))
        .replace ("{sweepSamples}", juce::String (sweepSamples))
        .replace ("{inverseSamples}", juce::String (inverseSamples));
}

juce::String LogText::zeroCrossTrim (int removedSamples)
{
    return juce::String (LogTextData::zeroCrossTrim).replace ("{removedSamples}", juce::String (removedSamples));
}

juce::String LogText::generateFirst() { return LogTextData::generateFirst; }
juce::String LogText::exporting() { return LogTextData::exporting; }
juce::String LogText::exportThreadFailed() { return LogTextData::exportThreadFailed; }

juce::StringArray LogText::exportComplete (const juce::File& sweepFile, const juce::File& inverseFile)
{
    return { LogTextData::exportComplete,
             juce::String (LogTextData::exportCompleteSweep).replace ("{path}", sweepFile.getFullPathName()),
             juce::String (LogTextData::exportCompleteInverse).replace ("{path}", inverseFile.getFullPathName()) };
}

juce::String LogText::exportError (const juce::String& errorMessage)
{
    return juce::String (LogTextData::exportError).replace ("{message}", errorMessage);
}

juce::String LogText::noOutputDevice() { return LogTextData::noOutputDevice; }
juce::String LogText::playing() { return LogTextData::playing; }
juce::String LogText::playbackStopped() { return LogTextData::playbackStopped; }
juce::String LogText::playbackFinished() { return LogTextData::playbackFinished; }
