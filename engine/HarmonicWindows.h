#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/** Where the harmonic distortion products of an exponential sweep lie in the
    deconvolved response, relative to the linear response's onset: harmonic k
    arrives L ln k before it, and owns the time from the geometric middle to
    its higher neighbour up to the middle to its lower one, so that each window
    ends before the next lower harmonic arrives and the second's before the
    onset.

    A value; place() and onsetOf() are pure and may run on any thread.
*/
struct HarmonicWindows
{
    struct Window
    {
        int order = 0;

        /** L ln order, in samples. */
        double arrival = 0.0;

        /** The window's first sample relative to the onset (negative), and its
            length; the linear response is compared over [-before, -before +
            length) and the harmonic's own response starts at -arrival.
        */
        juce::int64 start = 0;
        juce::int64 before = 0;
        int length = 0;

        /** The samples of the harmonic's own response: up to the middle to the
            next lower order.
        */
        int responseLength = 0;
    };

    /** Separable orders, from 2 up. */
    std::vector<Window> windows;

    /** Orders inside the band whose window would reach earlier than the
        response holds (before the recording's start), in ascending order.
    */
    std::vector<int> inseparable;

    /** Windows for orders 2 .. highestOrder as far as order × startHz stays
        below endHz; earliest is the earliest time the response holds relative
        to the onset (negative, in samples).
    */
    static HarmonicWindows place (double samplesPerNeper, double startHz, double endHz, int highestOrder, juce::int64 earliest);

    /** The linear response's onset: its first sample within 20 dB of its
        largest magnitude (0 for a silent response).
    */
    static int onsetOf (const float* response, int numSamples) noexcept;
};
