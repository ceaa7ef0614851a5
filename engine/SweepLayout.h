#pragma once

#include "engine/Failure.h"

//==============================================================================
/** Where the active sweep sits in a sweep file and which law and band it has,
    read from the sweep's and the inverse filter's own samples (as generated or
    as read back from files, quantised or not).

    A value; read() is stateless and may run on any thread, on samples nobody
    changes during the call.
*/
struct SweepLayout
{
    /** Samples before the active sweep, in it (the inverse filter's length),
        and after it.
    */
    int preSilence = 0;
    int active = 0;
    int postSilence = 0;

    bool exponential = false;

    /** The frequencies at the first and the last active sample, in Hz, inside
        0 .. Nyquist, the start below the end.
    */
    double startFrequency = 0.0;
    double endFrequency = 0.0;

    /** Exponential only: L in samples, the frequency growing by e every L. */
    double samplesPerNeper = 0.0;

    /** Reads the layout and the law; a badInput Failure when the two signals
        do not make a sweep and its inverse. Every sample must be finite.
    */
    static Outcome<SweepLayout> read (const float* sweep, int numSweep, const float* inverse, int numInverse, double sampleRate);
};
