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

//==============================================================================
namespace
{
juce::String hertz (double rate) { return juce::String (juce::roundToInt (rate)) + " Hz"; }

juce::String channelCount (int channels) { return juce::String (channels) + (channels == 1 ? " channel" : " channels"); }
}

juce::String LogText::measuring (int inputChannels, double sampleRate)
{
    return "Measuring: playing the sweep and recording " + juce::String (inputChannels)
           + (inputChannels == 1 ? " input channel" : " input channels") + " at " + hertz (sampleRate) + "...";
}

juce::String LogText::measureNoDevice (const juce::String& deviceError)
{
    auto line = juce::String ("MEASURE ERROR: No audio device could be opened for input and output.");

    if (deviceError.trim().isNotEmpty())
        line << " " << deviceError.trim().replaceCharacters ("\r\n", "  ");

    return line;
}

juce::String LogText::measureUnsupportedRate (double sampleRate, const juce::Array<double>& offeredRates)
{
    juce::StringArray offered;

    for (const auto rate : offeredRates)
        offered.add (hertz (rate));

    return "MEASURE ERROR: The audio device cannot run at the sweep's " + hertz (sampleRate)
           + (offered.isEmpty() ? juce::String() : " (it offers " + offered.joinIntoString (", ") + ")")
           + "; a measurement never resamples. Generate the sweep at a rate the device offers.";
}

juce::String LogText::measureNoInput() { return "MEASURE ERROR: The audio device has no input to record from."; }
juce::String LogText::measurementStopped() { return "Measurement stopped; nothing was kept."; }
juce::String LogText::measurementCancelled() { return "Measurement cancelled because sweep settings changed; nothing was kept."; }

juce::String LogText::recordingComplete (int samples, double sampleRate, int channels, juce::int64 clippedSamples)
{
    return "Recording complete: " + juce::String ((double) samples / sampleRate, 2) + " s, " + channelCount (channels)
           + ", " + juce::String (clippedSamples) + " clipped samples. Deconvolving...";
}

juce::String LogText::deconvolutionThreadFailed() { return "ERROR: Could not start the deconvolution thread."; }
juce::String LogText::deconvolutionError (const juce::String& errorMessage) { return "DECONVOLUTION ERROR: " + errorMessage; }

juce::String LogText::impulseResponseChannel (int channel, double peakDbfs, double directMs)
{
    return "Impulse response: channel " + juce::String (channel) + " peak " + juce::String (peakDbfs, 1)
           + " dBFS, direct sound at " + juce::String (directMs, 2) + " ms.";
}

juce::String LogText::warning (const juce::String& text) { return "WARNING: " + text; }

juce::String LogText::openingRecording (const juce::File& file) { return "Opening recording: " + file.getFullPathName(); }
juce::String LogText::openError (const juce::String& errorMessage) { return "OPEN ERROR: " + errorMessage; }

juce::String LogText::recordingRateMismatch (double recordingRate, double sweepRate)
{
    return "OPEN ERROR: The recording runs at " + hertz (recordingRate) + ", the sweep at " + hertz (sweepRate)
           + "; nothing is resampled. Generate the sweep at the recording's rate.";
}

juce::String LogText::exportingImpulseResponse() { return "Exporting impulse response..."; }
juce::String LogText::exportingRecording() { return "Exporting recording..."; }
juce::String LogText::impulseResponseExported (const juce::File& file) { return "Impulse response exported: " + file.getFullPathName(); }
juce::String LogText::recordingExported (const juce::File& file) { return "Recording exported: " + file.getFullPathName(); }
