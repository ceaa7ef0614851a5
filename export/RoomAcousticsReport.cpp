/*
 * Renders room-acoustic analyses in two forms, lines of a fixed-width table and a JSON value. Both
 * walk the broadband result first and then the bands, and both pair each missing value with the
 * reason stored beside it. The table rounds for reading, whereas the JSON takes its rounding from
 * RoomAcousticsCsv. toJson wraps what addToJson puts into one channel's object, so a caller with
 * an object of its own gets the same members.
 */
#include "export/RoomAcousticsReport.h"

#include "export/RoomAcousticsCsv.h"

#include <cmath>

namespace
{
using Parameter = RoomAcoustics::Parameter;

// The order has to be that of the enumeration: headings is printed in sequence above these
// columns, but is also indexed by the parameter's value when a reason is listed.
constexpr Parameter allParameters[] = { RoomAcoustics::edt, RoomAcoustics::t20, RoomAcoustics::t30, RoomAcoustics::c50, RoomAcoustics::c80, RoomAcoustics::d50, RoomAcoustics::ts };

/** The column headings of the text table, in the order of allParameters. */
constexpr const char* headings[] = { "EDT s", "T20 s", "T30 s", "C50 dB", "C80 dB", "D50", "Ts ms" };

juce::String bandName (const RoomAcoustics::Band& band)
{
    // The broadband result is recognised by a centre that is not above zero.
    if (band.centreHz <= 0.0)
        return "broadband";

    // A nominal 500 gives "500 Hz" and 1250 gives "1.25 kHz".
    return band.nominalHz >= 1000.0 ? juce::String (band.nominalHz / 1000.0) + " kHz" : juce::String (band.nominalHz) + " Hz";
}

/** As the table shows a value: times to 2 decimals (Ts in ms), dB to 1, D50 to 2. */
juce::String shown (Parameter p, double value)
{
    switch (p)
    {
        case RoomAcoustics::ts:
            // The value is held in seconds, so 0.0834 is shown as 83.
            return juce::String (juce::roundToInt (1000.0 * value));
        case RoomAcoustics::c50:
        case RoomAcoustics::c80:
            return juce::String (value, 1);
        case RoomAcoustics::edt:
        case RoomAcoustics::t20:
        case RoomAcoustics::t30:
        case RoomAcoustics::d50:
        // Naming the remaining enumerators instead of using a default lets the compiler warn when
        // a parameter is added without a choice of format.
        case RoomAcoustics::numParameters:
            break;
    }

    return juce::String (value, 2);
}

// Every parameter key is present even when its value is null, and "reasons" is present even when
// empty, so a reader need not test for missing members.
juce::var bandJson (const RoomAcoustics::Band& band, bool withCentre)
{
    auto object = std::make_unique<juce::DynamicObject>();
    auto reasons = std::make_unique<juce::DynamicObject>();

    if (withCentre)
        object->setProperty ("centreHz", band.nominalHz);

    for (auto p : allParameters)
    {
        const auto& v = band.values[(size_t) p];
        object->setProperty (RoomAcoustics::keyOf (p), v.value ? juce::var (RoomAcousticsCsv::rounded (p, *v.value)) : juce::var());

        if (! v.value)
            reasons->setProperty (RoomAcoustics::keyOf (p), v.reason);
    }

    // juce::var takes over the reference-counted object, which is why the unique_ptr releases it
    // here.
    object->setProperty ("reasons", juce::var (reasons.release()));
    return juce::var (object.release());
}
} // namespace

juce::String RoomAcousticsReport::bandsName (OctaveFilterBank::Bandwidth bandwidth)
{
    return bandwidth == OctaveFilterBank::Bandwidth::octave ? "octave" : "third";
}

juce::StringArray RoomAcousticsReport::textLines (const std::vector<RoomAcoustics::Analysis>& channels)
{
    juce::StringArray lines;

    for (size_t c = 0; c < channels.size(); ++c)
    {
        const auto& analysis = channels[c];
        lines.add ("Room acoustics, channel " + juce::String ((int) c + 1) + " ("
                   + (analysis.bandwidth == OctaveFilterBank::Bandwidth::octave ? "octave" : "third-octave") + " bands):");

        // The band column is 12 characters wide and each of the seven parameters 8; the rows below
        // use the same widths, so a change has to be made in both places.
        auto row = juce::String ("band").paddedRight (' ', 12);

        for (const auto* heading : headings)
            row << juce::String (heading).paddedLeft (' ', 8);

        lines.add (row.trimEnd());
        juce::StringArray reasons;

        std::vector<const RoomAcoustics::Band*> rows { &analysis.broadband };

        for (const auto& band : analysis.bands)
            rows.push_back (&band);

        for (const auto* band : rows)
        {
            row = bandName (*band).paddedRight (' ', 12);

            for (auto p : allParameters)
            {
                const auto& v = band->values[(size_t) p];
                row << (v.value ? shown (p, *v.value) : juce::String ("-")).paddedLeft (' ', 8);

                // The reason is labelled with the heading up to its first space, so "C50 dB"
                // becomes "C50".
                if (! v.value)
                    reasons.add ("  " + bandName (*band) + " " + juce::String (headings[(size_t) p]).upToFirstOccurrenceOf (" ", false, false) + ": " + v.reason);
            }

            lines.add (row.trimEnd());
        }

        // The list is collected afresh for each channel and left out when every value was
        // estimated.
        if (! reasons.isEmpty())
        {
            lines.add ("Not estimated:");
            lines.addArray (reasons);
        }
    }

    return lines;
}

void RoomAcousticsReport::addToJson (juce::DynamicObject& channel, const RoomAcoustics::Analysis& analysis)
{
    // The broadband object carries no centreHz member.
    channel.setProperty ("broadband", bandJson (analysis.broadband, false));
    juce::Array<juce::var> bands;

    for (const auto& band : analysis.bands)
        bands.add (bandJson (band, true));

    channel.setProperty ("bands", bands);
}

juce::var RoomAcousticsReport::toJson (double sampleRate, const std::vector<RoomAcoustics::Analysis>& channels)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("sampleRate", sampleRate);
    juce::Array<juce::var> list;

    for (const auto& analysis : channels)
    {
        auto channel = std::make_unique<juce::DynamicObject>();
        addToJson (*channel, analysis);
        list.add (juce::var (channel.release()));
    }

    object->setProperty ("channels", list);
    return juce::var (object.release());
}
