#pragma once

#include "engine/Deconvolver.h"
#include "engine/DistortionAnalysis.h"
#include "engine/RoomAcoustics.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

//==============================================================================
/** What the command-line tool says about one deconvolution, as text and as
    one JSON object: the impulse response's file, band and channels, the
    harmonics with their noise floors, and, when they were computed, the
    room-acoustic parameters and the distortion curves. Anything that prints
    a deconvolution's outcome (deconvolve, a measurement) prints it through
    this, so that both say the same.

    Holds references to what it reports, which must outlive it; any thread.
*/
class DeconvolveReport
{
public:
    /** shownAs names where the impulse response went when that is no file
        (standard output); empty: the file's path.
    */
    DeconvolveReport (const Deconvolver::Result& result, const juce::File& impulseResponseFile, const juce::String& shownAs = {});

    /** Per channel, when computed. */
    void setRoomAcoustics (const std::vector<RoomAcoustics::Analysis>* analyses) noexcept { roomAcoustics = analyses; }

    /** Per channel, when computed: gives the harmonics their noise floors;
        the curves are reported only with showCurves.
    */
    void setDistortion (const std::vector<DistortionAnalysis::Channel>* curves, bool showCurves) noexcept
    {
        distortion = curves;
        showDistortion = showCurves;
    }

    /** The lines for standard output. */
    juce::StringArray textLines() const;

    /** A line per harmonic, its level on each channel or, when that is no
        measurement, its noise floor: part of textLines.
    */
    juce::StringArray harmonicLines() const;

    /** The object of `--json`, with every warning given. */
    juce::var toJson (const juce::StringArray& warnings) const;

    /** The distortion curves as CSV: a header, then a row per channel and frequency. */
    juce::String distortionCsv() const;

    /** A harmonic's noise floor in its band, when the distortion analysis ran. */
    std::optional<double> harmonicNoiseFloorDb (int channel, int order) const;

private:
    struct Floor
    {
        std::optional<double> db;
        bool below = false;
    };

    /** A harmonic's noise floor on one channel, and whether its level is no
        measurement: the deconvolver's own, else the distortion analysis'.
    */
    Floor floorOf (const Deconvolver::Harmonic& harmonic, int channel) const;

    const Deconvolver::Result& result;
    juce::File irFile;
    juce::String irName;
    const std::vector<RoomAcoustics::Analysis>* roomAcoustics = nullptr;
    const std::vector<DistortionAnalysis::Channel>* distortion = nullptr;
    bool showDistortion = false;
};
