#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

//==============================================================================
/** The phase of one IR channel against log frequency: wrapped and unwrapped,
    with a delay (the direct sound's) taken out, and the group delay. Pure
    computations on a buffer nobody changes during the call; any thread.
*/
struct PhaseResponse
{
    std::vector<double> frequencies;

    /** In degrees, within (-180, 180]. */
    std::vector<float> wrappedDegrees;

    /** In degrees, continuous from the lowest frequency up: unwrapped on
        every bin of the transform, so that no turn between two plotted
        points is lost.
    */
    std::vector<float> unwrappedDegrees;

    /** In ms: how late each frequency arrives, the delay not taken out. */
    std::vector<float> groupDelayMs;

    /** The phase from lowHz up to highHz (at most Nyquist), pointsPerOctave
        points per octave, after removing a delay of delaySamples (the
        direct sound's sample, for a response that reads flat where the
        system adds nothing). Empty for an empty channel or band.
    */
    static PhaseResponse compute (const juce::AudioBuffer<float>& ir,
                                  int channel,
                                  double sampleRate,
                                  double delaySamples,
                                  double lowHz = 10.0,
                                  double highHz = 1.0e9,
                                  int pointsPerOctave = 48);
};
