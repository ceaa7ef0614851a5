#pragma once

#include <cstddef>
#include <vector>

//==============================================================================
/** Octave and third-octave band-pass filters with base-10 centre frequencies
    (IEC 61260-1): 1000 Hz · 10^(3x/10) for thirds, every third of them for
    octaves, band edges a half band either side. Each filter is a Butterworth
    band-pass made by the bilinear transform from a low-pass prototype of
    order prototypeOrder, its edges prewarped so that they fall exactly where
    the standard puts them; that order meets the class 1 attenuation limits.

    Immutable once made; its functions may be called from any thread.
*/
class OctaveFilterBank
{
public:
    enum class Bandwidth
    {
        octave,
        third
    };

    /** The order of the low-pass prototype; each band-pass is twice that. */
    static constexpr int prototypeOrder = 4;

    struct Band
    {
        /** The exact (base-10) centre, and the nominal one the band is named by. */
        double centreHz = 0.0;
        double nominalHz = 0.0;
        double lowerEdgeHz = 0.0;
        double upperEdgeHz = 0.0;
    };

    /** One second-order section, a0 = 1. */
    struct Section
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** The bands the room parameters are given in (octaves 63 Hz to 8 kHz,
        thirds 50 Hz to 10 kHz) whose edges lie inside lowHz .. highHz and
        below 0.45 × sampleRate, so that their filters are designed well.
    */
    OctaveFilterBank (Bandwidth bandwidth, double sampleRate, double lowHz, double highHz);

    Bandwidth getBandwidth() const noexcept { return bandwidth; }
    double getSampleRate() const noexcept { return sampleRate; }
    const std::vector<Band>& getBands() const noexcept { return bands; }

    /** The second-order sections of one band, in the order they run. */
    const std::vector<Section>& getSections (int band) const { return sections[(size_t) band]; }

    /** The attenuation of one band's filter at a frequency, in dB (positive
        below the pass band's gain), from its sections' own transfer function.
    */
    double attenuationDb (int band, double frequencyHz) const;

    /** The delay of one band's filter at its centre frequency, in seconds:
        where a band's share of an impulse arrives when run forwards.
    */
    double groupDelaySeconds (int band) const;

    /** One band of a signal. Time-reversed filtering runs the filter over
        the signal backwards, which leaves the magnitude response as it is but
        puts the filter's own ringing before the response rather than into
        its decay (the time-reversed analysis the room-acoustic standard
        allows for short decays in narrow bands).
    */
    std::vector<double> filter (const float* input, int numSamples, int band, bool timeReversed) const;

    /** Where filterSquaredBothWays() puts one band's output: numSamples
        values each, in the input's order; and, since the backward run meets
        them in that order, the sums of its squares from each sample to the
        end (numSamples + 1 values, the last 0) and the largest square of
        each run.
    */
    struct SquaredOutputs
    {
        int band = 0;
        double* forwards = nullptr;
        double* backwards = nullptr;
        double* backwardsRemaining = nullptr;
        double largestForwards = 0.0, largestBackwards = 0.0;
    };

    /** The squares of bands' outputs run forwards and time-reversed, as
        filter() gives them, two bands in each pass over the input: the runs
        are independent, so they share the processor's vector lanes.
    */
    void filterSquaredBothWays (const float* input, int numSamples, SquaredOutputs* outputs, int numOutputs) const;

    /** Every band the standard names for a bandwidth, from 50 Hz (thirds) or
        63 Hz (octaves) up to 10 kHz or 8 kHz.
    */
    static std::vector<Band> standardBands (Bandwidth bandwidth);

    /** The band's edges and centre for a base-10 band index x (thirds: the
        centre is 1000 · 10^(x/10); octaves: 1000 · 10^(3x/10)).
    */
    static Band bandFor (Bandwidth bandwidth, int index);

private:
    static std::vector<Section> design (const Band& band, double sampleRate);

    Bandwidth bandwidth;
    double sampleRate;
    std::vector<Band> bands;
    std::vector<std::vector<Section>> sections;
};
