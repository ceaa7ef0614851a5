#pragma once

#include "engine/ParallelRanges.h"

//==============================================================================
/** The division of a recording's spectrum by the sweep's, H = Y·conj (X) /
    (|X|² + ε). ε holds the rounding noise of the transforms (a floor term)
    and, outside the sweep's band, ten thousand times the power the system's
    in-band gain cannot explain, mean (|Y|² − g²|X|²) / g² over 65 bins (g²
    the system's power gain in the band): a Wiener-like bound with the noise
    taken from the recording itself. It reaches full strength a twelfth of an
    octave above the band (or at Nyquist) and an octave below it, along a
    raised cosine. A clean system is divided exactly up to Nyquist; where the
    recording holds what the sweep cannot explain (noise, harmonics above the
    band, a DC offset) |H| falls to a hundredth of g or less, so that the
    in-band SNR sets the response's noise floor. A response that starts at
    sample 0 loses the part of that band limit's ringing that falls before
    it. |H| is held at or below g wherever ε has an out-of-band part. Spectra
    are FFTW's interleaved complex bins (fftSize / 2 + 1 of them). A value,
    made per transform size; any thread.
*/
class RegularisedDivision
{
public:
    RegularisedDivision (double startHz, double endHz, double sampleRate, int fftSize) noexcept;

    /** 0 inside the band, rising to 1 outside it (a twelfth of an octave
        above, or at Nyquist; an octave below); never more than 1.
    */
    double outsideWeight (double hz) const noexcept;

    /** The system's power gain g²: the recording's power over the sweep's in
        the band's core (2 f1 .. f2 / 2, or the whole band when it is narrower
        than two octaves); 0 for a silent recording.
    */
    double powerGain (const float* recordingSpectrum, const float* sweepSpectrum) const noexcept;

    /** Replaces recordingSpectrum by H times scale (the backward transform's
        1 / N, say). floorTerm is the rounding part of ε; scratch holds
        getNumBins() floats, overwritten.
    */
    void divide (float* recordingSpectrum,
                 const float* sweepSpectrum,
                 float* scratch,
                 double floorTerm,
                 double scale,
                 const ParallelRanges& cores) const;

    int getNumBins() const noexcept { return numBins; }

private:
    double startHz, endHz, binHz;
    double lowFull, highFull;
    int numBins;
};
