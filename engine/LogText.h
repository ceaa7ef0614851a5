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
    /** A number with the places given, never "-0.0": what rounds to zero is
        written as zero, whichever side it came from.
    */
    static juce::String decimal (double value, int places);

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

    //==============================================================================
    // Measuring: play and record, deconvolve, export the outcome.

    /** "Measuring: playing the sweep and recording 2 input channels at 48000 Hz..." */
    static juce::String measuring (int inputChannels, double sampleRate);

    /** The device did not open for input and output; its own words follow where it gave any. */
    static juce::String measureNoDevice (const juce::String& deviceError);

    /** The device cannot run at the sweep's rate; a measurement never resamples. */
    static juce::String measureUnsupportedRate (double sampleRate, const juce::Array<double>& offeredRates);

    static juce::String measureNoInput();
    static juce::String measurementStopped();
    static juce::String measurementCancelled();

    /** "Recording complete: 13.50 s, 2 channels, 0 clipped samples. Deconvolving..." */
    static juce::String recordingComplete (int samples, double sampleRate, int channels, juce::int64 clippedSamples);

    static juce::String deconvolutionThreadFailed();
    static juce::String deconvolutionError (const juce::String& errorMessage);

    /** "Impulse response: channel 1 peak -0.0 dBFS, direct sound at 21.33 ms." */
    static juce::String impulseResponseChannel (int channel, double peakDbfs, double directMs);

    static juce::String warning (const juce::String& text);

    static juce::String openingRecording (const juce::File& file);
    static juce::String openError (const juce::String& errorMessage);

    /** The recording's rate differs from the sweep's; nothing is resampled. */
    static juce::String recordingRateMismatch (double recordingRate, double sweepRate);

    static juce::String exportingImpulseResponse();
    static juce::String exportingRecording();
    static juce::String impulseResponseExported (const juce::File& file);
    static juce::String recordingExported (const juce::File& file);

    //==============================================================================
    // Saved measurements.

    static juce::String savingMeasurement();
    static juce::String measurementSaved (const juce::File& file);
    static juce::String saveError (const juce::String& errorMessage);
    static juce::String openingMeasurement (const juce::File& file);
    static juce::String measurementOpened (const juce::String& name);
};
