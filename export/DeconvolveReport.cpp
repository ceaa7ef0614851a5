/*
 * Turns one deconvolution result into text lines, a JSON object and CSV. Text and JSON both ask
 * floorOf() for a harmonic's floor and whether its level counts, so the two cannot disagree;
 * floorOf() prefers the result's own floor and falls back on harmonicNoiseFloorDb(). The optional
 * analyses are plain pointers, set before the output methods run, and while they are null their
 * parts are left out. The text thins the distortion curves for reading, whereas JSON and CSV hold
 * every point, with null or an empty cell where there is no value.
 */
#include "export/DeconvolveReport.h"

#include "engine/LogText.h"
#include "export/RoomAcousticsReport.h"

#include <cmath>
#include <limits>

namespace
{
juce::String decibels (double value, const juce::String& unit)
{
    // NaN fails the comparison too, so it prints as -inf.
    if (! std::isfinite (value))
        return (value > 0.0 ? "+inf " : "-inf ") + unit;

    return juce::String (value, 2) + " " + unit;
}

juce::String milliseconds (int samples, double sampleRate)
{
    // 480 samples at 48000 Hz give 10.000 ms.
    return juce::String (1000.0 * (double) samples / sampleRate, 3) + " ms";
}

/** A figure for machine-readable output: rounded to 0.01, null when not finite. */
juce::var figure (double value)
{
    // JSON has no infinity or NaN, so these become null. -12.346 is scaled to -1234.6, rounded to
    // -1235 and stored as -12.35.
    return std::isfinite (value) ? juce::var (std::round (value * 100.0) / 100.0) : juce::var();
}

// An unset value and a non-finite one both end up as null, so a reader of the JSON cannot tell
// them apart.
juce::var figure (const std::optional<double>& value) { return value ? figure (*value) : juce::var(); }

// An unset value leaves its cell empty but present, which keeps the later columns in place.
juce::String cell (const std::optional<double>& value, int decimals = 2)
{
    return value ? juce::String (*value, decimals) : juce::String();
}

/** The distortion table's text shows every fourth point: third octaves. */
constexpr int textStep = 4;
} // namespace

// shownAs changes only the text; toJson() writes the path of irFile. A caller without a real file,
// such as MeasurementFile, replaces that property afterwards.
DeconvolveReport::DeconvolveReport (const Deconvolver::Result& r, const juce::File& impulseResponseFile, const juce::String& shownAs)
    : result (r)
    , irFile (impulseResponseFile)
    , irName (shownAs.isNotEmpty() ? shownAs : impulseResponseFile.getFullPathName())
{
}

DeconvolveReport::Floor DeconvolveReport::floorOf (const Deconvolver::Harmonic& harmonic, int channel) const
{
    const auto c = (size_t) channel;
    // A channel without a level counts as minus infinity, so it falls below whatever floor is
    // found.
    const auto level = c < harmonic.levelDb.size() ? harmonic.levelDb[c] : -std::numeric_limits<double>::infinity();
    Floor floor;

    // The deconvolver's own floor, measured in a window of the harmonic's length and band.
    if (c < harmonic.noiseFloorDb.size() && std::isfinite (harmonic.noiseFloorDb[c]))
        floor.db = harmonic.noiseFloorDb[c];
    else
        floor.db = harmonicNoiseFloorDb (channel, harmonic.order);

    // Either test is enough: the deconvolver's own flag, or a level that does not clear the floor
    // by the margin. Were the margin 6 dB, a floor of -80 dB would need a level above -74 dB. The
    // negated comparison also puts a NaN level below the floor. With neither floor nor flag, the
    // level is taken as measured.
    floor.below = (c < harmonic.belowNoiseFloor.size() && harmonic.belowNoiseFloor[c])
                  || (floor.db && ! (level > *floor.db + DistortionAnalysis::marginAboveNoiseDb));
    return floor;
}

std::optional<double> DeconvolveReport::harmonicNoiseFloorDb (int channel, int order) const
{
    // The list starts at the second harmonic, so order 3 is read from index 1 and order 1 has no
    // entry.
    if (distortion == nullptr || channel >= (int) distortion->size() || order < 2 || order > DistortionAnalysis::highestOrder)
        return std::nullopt;

    return (*distortion)[(size_t) channel].bandNoiseFloorDb[(size_t) order - 2];
}

juce::StringArray DeconvolveReport::textLines() const
{
    juce::StringArray lines;
    const auto& ir = result.impulseResponse;
    lines.add ("Impulse response: " + irName + " (" + juce::String (ir.getNumChannels())
               + (ir.getNumChannels() == 1 ? " channel, " : " channels, ") + juce::String (ir.getNumSamples())
               + " samples at " + juce::String (result.sampleRate) + " Hz)");
    lines.add (LogText::band (result.lowFrequency, result.highFrequency, result.exponential));

    for (int channel = 0; channel < ir.getNumChannels(); ++channel)
    {
        // The caller must supply a peak entry for each channel of the impulse response;
        // addReports() in MeasurementFile.cpp tests the lengths before it uses this class.
        const auto peak = result.peakSample[(size_t) channel];
        lines.add ("Channel " + juce::String (channel + 1) + ": peak at sample " + juce::String (peak) + " ("
                   + milliseconds (peak, result.sampleRate) + "), " + decibels (result.peakDbfs[(size_t) channel], "dBFS"));
    }

    lines.addArray (harmonicLines());

    if (roomAcoustics != nullptr)
        lines.addArray (RoomAcousticsReport::textLines (*roomAcoustics));

    if (distortion != nullptr && showDistortion)
    {
        for (size_t c = 0; c < distortion->size(); ++c)
        {
            lines.add ("Distortion, channel " + juce::String ((int) c + 1) + " (re the fundamental, dB; THD also in %):");
            lines.add ("  f Hz    THD %  THD dB   H2 dB   H3 dB   H4 dB   H5 dB  floor dB");
            const auto& points = (*distortion)[c].points;

            // Twelve points give rows for indices 0, 4 and 8.
            for (size_t i = 0; i < points.size(); i += textStep)
            {
                const auto& p = points[i];
                // The widths 6, 9, 8 and 10 match the header string above, which names H2 to H5;
                // change both together or the columns drift apart. A dash marks an unset value.
                auto row = juce::String (juce::roundToInt (p.frequencyHz)).paddedLeft (' ', 6)
                           + (p.thdDb ? juce::String (DistortionAnalysis::percentOf (*p.thdDb), 3) : juce::String ("-")).paddedLeft (' ', 9)
                           + (p.thdDb ? juce::String (*p.thdDb, 1) : juce::String ("-")).paddedLeft (' ', 8);

                for (const auto& h : p.harmonicDb)
                    row << (h ? juce::String (*h, 1) : juce::String ("-")).paddedLeft (' ', 8);

                row << (p.thdNoiseDb ? juce::String (*p.thdNoiseDb, 1) : juce::String ("-")).paddedLeft (' ', 10);
                lines.add (row);
            }
        }
    }

    return lines;
}

juce::StringArray DeconvolveReport::harmonicLines() const
{
    juce::StringArray lines;

    for (const auto& harmonic : result.harmonics)
    {
        juce::StringArray levels;

        for (size_t c = 0; c < harmonic.levelDb.size(); ++c)
        {
            const auto floor = floorOf (harmonic, (int) c);

            // The floor is printed in place of a level that is no measurement. It reads "unknown"
            // when only the deconvolver's flag says so and no figure exists.
            if (floor.below)
                levels.add ("below the noise floor (" + (floor.db ? decibels (*floor.db, "dB") : juce::String ("unknown")) + ")");
            else
                levels.add (decibels (harmonic.levelDb[c], "dB"));
        }

        lines.add ("Harmonic " + juce::String (harmonic.order) + ": " + levels.joinIntoString (", ") + " relative to the linear response");
    }

    return lines;
}

juce::var DeconvolveReport::toJson (const juce::StringArray& warnings) const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("impulseResponse", irFile.getFullPathName());
    object->setProperty ("sampleRate", result.sampleRate);

    auto band = std::make_unique<juce::DynamicObject>();
    band->setProperty ("startHz", result.lowFrequency);
    band->setProperty ("endHz", result.highFrequency);
    band->setProperty ("law", result.exponential ? "exponential" : "linear");
    object->setProperty ("band", juce::var (band.release()));

    juce::Array<juce::var> channels;
    const auto& ir = result.impulseResponse;

    for (int c = 0; c < ir.getNumChannels(); ++c)
    {
        auto channel = std::make_unique<juce::DynamicObject>();
        const auto peak = result.peakSample[(size_t) c];
        channel->setProperty ("peakSample", peak);
        // Rounded to a thousandth of a millisecond: sample 100 at 48000 Hz gives 2083.33, then
        // 2083, stored as 2.083. The floating-point factor comes first, so the product cannot
        // overflow an int.
        channel->setProperty ("peakMs", std::round (1.0e6 * peak / result.sampleRate) / 1000.0);
        channel->setProperty ("peakDbfs", figure (result.peakDbfs[(size_t) c]));
        channel->setProperty ("noiseFloorDb", figure (result.tailDb[(size_t) c]));

        juce::Array<juce::var> harmonics;

        for (const auto& harmonic : result.harmonics)
        {
            auto h = std::make_unique<juce::DynamicObject>();
            const auto floor = floorOf (harmonic, c);
            h->setProperty ("order", harmonic.order);
            // The level is withheld when it is no measurement, but the floor is still given, so a
            // reader can see why.
            h->setProperty ("levelDb", floor.below ? juce::var() : figure (harmonic.levelDb[(size_t) c]));
            h->setProperty ("noiseFloorDb", figure (floor.db));
            harmonics.add (juce::var (h.release()));
        }

        channel->setProperty ("harmonics", harmonics);

        // The analyses may cover fewer channels than the response; the rest get no room-acoustic
        // properties.
        if (roomAcoustics != nullptr && c < (int) roomAcoustics->size())
            RoomAcousticsReport::addToJson (*channel, (*roomAcoustics)[(size_t) c]);

        channels.add (juce::var (channel.release()));
    }

    object->setProperty ("channels", channels);

    juce::Array<juce::var> warningList;

    for (const auto& w : warnings)
        warningList.add (w);

    object->setProperty ("warnings", warningList);

    // Without curves the key is absent, not null. The points of all channels share one flat list,
    // told apart by their channel number.
    if (distortion != nullptr && showDistortion)
    {
        juce::Array<juce::var> points;

        for (size_t c = 0; c < distortion->size(); ++c)
        {
            for (const auto& p : (*distortion)[c].points)
            {
                auto point = std::make_unique<juce::DynamicObject>();
                point->setProperty ("channel", (int) c + 1);
                point->setProperty ("frequencyHz", std::round (p.frequencyHz * 100.0) / 100.0);
                point->setProperty ("thdDb", figure (p.thdDb));

                // Index 0 holds the second harmonic, hence h2Db.
                for (size_t h = 0; h < p.harmonicDb.size(); ++h)
                    point->setProperty ("h" + juce::String ((int) h + 2) + "Db", figure (p.harmonicDb[h]));

                point->setProperty ("noiseFloorDb", figure (p.thdNoiseDb));
                points.add (juce::var (point.release()));
            }
        }

        object->setProperty ("distortion", points);
    }

    return juce::var (object.release());
}

juce::String DeconvolveReport::distortionCsv() const
{
    juce::StringArray header { "channel", "frequencyHz", "thdDb", "thdPercent" };

    for (int order = 2; order <= DistortionAnalysis::highestOrder; ++order)
        header.add ("h" + juce::String (order) + "Db");

    // The rows below follow this column order. Both per-harmonic lists must hold one value for
    // each order from 2 to highestOrder, or the cells fall out of step with the header.
    for (int order = 2; order <= DistortionAnalysis::highestOrder; ++order)
        header.add ("h" + juce::String (order) + "NoiseFloorDb");

    header.add ("noiseFloorDb");
    juce::String text = header.joinIntoString (",") + "\n";

    // With no analysis the table is just its header. showDistortion is not consulted here.
    if (distortion == nullptr)
        return text;

    for (size_t c = 0; c < distortion->size(); ++c)
    {
        for (const auto& p : (*distortion)[c].points)
        {
            juce::StringArray cells { juce::String ((int) c + 1), juce::String (p.frequencyHz, 2), cell (p.thdDb), p.thdDb ? juce::String (DistortionAnalysis::percentOf (*p.thdDb), 4) : juce::String() };

            for (const auto& h : p.harmonicDb)
                cells.add (cell (h));

            for (const auto& h : p.harmonicNoiseDb)
                cells.add (cell (h));

            cells.add (cell (p.thdNoiseDb));
            text << cells.joinIntoString (",") << "\n";
        }
    }

    return text;
}
