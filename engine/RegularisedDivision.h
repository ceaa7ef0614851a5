#pragma once

#include "engine/ParallelRanges.h"

//==============================================================================
/** The division of a recording's spectrum by the sweep's, H = Y·conj (X) /
    (|X|² + ε). ε holds the rounding noise of the transforms (a floor term)
    and, outside the sweep's band, ten thousand times the recording's noise
    power per bin over g² (g² the system's power gain in the band): Kirkeby's
    frequency-dependent ε in the form of a Wiener bound, at full strength a
    twelfth of an octave above the band (or at Nyquist, never beyond) and an
    octave below it, along a raised cosine. A noise-free recording is divided
    exactly up to Nyquist, whatever the system; where the sweep is weak
    against the noise, |H| falls to a two-hundredth of g or less, so that the
    in-band SNR sets the response's noise floor, and the products of a
    nonlinearity above the band are kept out with it. With noise, |H| is also
    held at or below g wherever ε has an out-of-band part.

    Spectra are FFTW's interleaved complex bins (fftSize / 2 + 1 of them).
    A value, made per transform size; any thread.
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
        1 / N, say). noisePower is the recording's expected noise power per
        bin (0 where it cannot be told); floorTerm the rounding part of ε.

        Returns what the band limit |X|² / (|X|² + ε) keeps of an impulse at
        time zero in that sample: its mean over the whole circle of bins
        (1 where nothing is limited).
    */
    double divide (float* recordingSpectrum,
                   const float* sweepSpectrum,
                   double noisePower,
                   double floorTerm,
                   double scale,
                   const ParallelRanges& cores) const;

    int getNumBins() const noexcept { return numBins; }

private:
    /** |X|² / (|X|² + ε) in bin k. */
    double limitAt (const float* sweepSpectrum, juce::int64 k, double floorTerm, double unexplained) const noexcept;

    double startHz, endHz, binHz;
    double lowFull, highFull;
    int numBins;
};
