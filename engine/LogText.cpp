#include "engine/LogText.h"

juce::String LogText::ready() { return "Tarnwell ready. Set parameters and click Generate."; }
juce::String LogText::invalidParameters() { return "ERROR: Invalid parameters - fix highlighted issues first."; }
juce::String LogText::generating() { return "Generating sweep..."; }
juce::String LogText::generationThreadFailed() { return "ERROR: Could not start the generation thread."; }
juce::String LogText::generationDiscarded() { return "Generation discarded because sweep settings changed."; }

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
