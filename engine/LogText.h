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
    /** Generation's reason when its caller gave it up. */
    static juce::String generationCancelled();

    /** The reason generation gave for failing, marked as an error. */
    static juce::String generationError (const juce::String& errorMessage);

    /** Generation's reason when the buffers cannot be allocated. */
    static juce::String notEnoughMemory (juce::int64 numSamples);

    /** Generation's reason when every sample of the sweep is 0. */
    static juce::String silentSweep();

    /** The sweep's length (in seconds at this rate, and in samples) and the inverse's. */
    static juce::String sweepGenerated (int sweepSamples, double sampleRate, int inverseSamples);

    /** How many samples the zero-cross trim took off the active sweep. */
    static juce::String zeroCrossTrim (int removedSamples);

    /** A signal setting changed while a sweep was held: it is gone. */
    static juce::String sweepDiscarded();

    static juce::String generateFirst();
    static juce::String exporting();
    static juce::String exportThreadFailed();

    /** The three lines of a successful export: the heading and both paths. */
    static juce::StringArray exportComplete (const juce::File& sweepFile, const juce::File& inverseFile);

    static juce::String exportError (const juce::String& errorMessage);

    /** The band a deconvolution found in the sweep file, and its law. The band
        is measured from the file's zero crossings, and the zero-cross trim
        ends the sweep a little before its set end frequency: it can read a
        few hertz below the settings.
    */
    static juce::String band (double lowFrequency, double highFrequency, bool exponential);

    /** True for the lines that report a failure (as opposed to progress,
        outcomes and warnings), so that the log can set them apart. Every
        failing line's text starts with a capitalised heading ending in ERROR and a colon.
    */
    static bool isError (const juce::String& line);

    static juce::String noOutputDevice();
    static juce::String playing();
    static juce::String playbackStopped();
    static juce::String playbackFinished();

    //==============================================================================
    // Measuring: play and record, deconvolve, export the outcome.

    /** A measurement starts: how many input channels it records, at which rate. */
    static juce::String measuring (int inputChannels, double sampleRate);

    /** The device did not open for input and output; its own words follow where it gave any. */
    static juce::String measureNoDevice (const juce::String& deviceError);

    /** The device cannot run at the sweep's rate; neither a measurement nor Play resamples. */
    static juce::String measureUnsupportedRate (double sampleRate, const juce::Array<double>& offeredRates);

    static juce::String measureNoInput();
    static juce::String measurementStopped();
    static juce::String measurementCancelled();

    /** The recording's length, channels and clipped samples; deconvolution follows. */
    static juce::String recordingComplete (int samples, double sampleRate, int channels, juce::int64 clippedSamples);

    static juce::String deconvolutionThreadFailed();
    static juce::String deconvolutionError (const juce::String& errorMessage);

    /** One channel's impulse response: its peak level and the direct sound's delay. */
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
