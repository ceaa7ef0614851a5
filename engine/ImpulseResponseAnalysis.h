#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

//==============================================================================
/** What the window's impulse-response view draws of one IR channel: its
    magnitude response, its envelope and its direct sound. Pure computations on
    a buffer nobody changes during the call; any thread.
*/
struct ImpulseResponseAnalysis
{
    enum class Smoothing
    {
        none,
        twelfthOctave,
        thirdOctave
    };

    /** Levels in dB (re a gain of 1) at log-spaced frequencies. */
    struct MagnitudeResponse
    {
        std::vector<double> frequencies;
        std::vector<double> levelsDb;
    };

    /** The magnitude response of one channel from lowHz up to highHz (at most
        Nyquist), pointsPerOctave points per octave. Smoothing averages power
        over the fraction of an octave centred on each point; none takes the
        nearest bin. An all-zero channel gives minimumDb everywhere.
    */
    static MagnitudeResponse magnitudeResponse (const juce::AudioBuffer<float>& ir,
                                                int channel,
                                                double sampleRate,
                                                Smoothing smoothing,
                                                double lowHz = 10.0,
                                                double highHz = 1.0e9,
                                                int pointsPerOctave = 48,
                                                double minimumDb = -200.0);

    /** The envelope in dB re the channel's peak, as numPoints values, each the
        largest magnitude over its share of the samples (a max-hold, so no
        peak is lost however long the IR); never below minimumDb.
    */
    static std::vector<float> envelopeDb (const juce::AudioBuffer<float>& ir,
                                          int channel,
                                          int numPoints,
                                          float minimumDb = -200.0f);

    struct DirectSound
    {
        int index = 0;
        double delayMs = 0.0;
    };

    /** The direct sound: the first sample within withinDb of the peak, so a
        reflection stronger than the direct path does not take its place.
    */
    static DirectSound directSound (const juce::AudioBuffer<float>& ir,
                                    int channel,
                                    double sampleRate,
                                    double withinDb = 6.0);
};
