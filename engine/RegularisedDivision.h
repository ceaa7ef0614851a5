#pragma once

#include "engine/ParallelRanges.h"

//==============================================================================
/** The division of a recording's spectrum by the sweep's, H = Y·conj (X) /
    (|X|² + ε), with ε made of two parts:
     - everywhere, the rounding noise of the transforms (a floor term);
     - outside the sweep's band, 0.1 |Y|² / g², g² being the system's power
       gain in the band, reaching full strength an octave outside each edge
       or at Nyquist, whichever is nearer, along a raised cosine.
    A clean system keeps 0.91 of its gain out of band: its band limit is
    shallow, so little of it rings before sample 0, where it would be lost.
    Where the recording holds what the sweep cannot explain (noise, harmonics
    above the band, a DC offset) and the sweep is weak, |H| falls away, and
    it is held at or below g wherever ε has an out-of-band part.

    Spectra are FFTW's interleaved complex bins (fftSize / 2 + 1 of them).
    A value, made per transform size; any thread.
*/
class RegularisedDivision
{
public:
    RegularisedDivision (double startHz, double endHz, double sampleRate, int fftSize) noexcept;

    /** 0 inside the band, rising to 1 outside it (an octave out, or at
        Nyquist); never more than 1.
    */
    double outsideWeight (double hz) const noexcept;

    /** The system's power gain g²: the recording's power over the sweep's in
        the band's core (2 f1 .. f2 / 2, or the whole band when it is narrower
        than two octaves); 0 for a silent recording.
    */
    double powerGain (const float* recordingSpectrum, const float* sweepSpectrum) const noexcept;

    /** Replaces recordingSpectrum by H times scale (the backward transform's
        1 / N, say). floorTerm is the rounding part of ε.
    */
    void divide (float* recordingSpectrum,
                 const float* sweepSpectrum,
                 double floorTerm,
                 double scale,
                 const ParallelRanges& cores) const;

private:
    double startHz, endHz, binHz;
    double lowFull, highFull;
    int numBins;
};
