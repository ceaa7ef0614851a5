#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/** Time zero taken from a loopback reference: an input wired straight back to
    an output that plays the same sweep. The reference's impulse response is
    the device's own round trip, so the measured channels' responses, moved
    by it, hold the acoustic (and converter) delay alone, the same from one
    opening of the device to the next.

    Pure functions: any thread.
*/
struct ReferenceTiming
{
    /** The reference's impulse: the sample of its largest magnitude. */
    static int findImpulse (const juce::AudioBuffer<float>& responses, int referenceChannel);

    /** Every channel but the reference, with its sample 0 moved to timeZero
        (sample n of the result is sample n + timeZero of the input; zeros past
        the input's end), numSamples long.
    */
    static juce::AudioBuffer<float> moveTimeZero (const juce::AudioBuffer<float>& responses,
                                                  int referenceChannel,
                                                  int timeZero,
                                                  int numSamples);
};
