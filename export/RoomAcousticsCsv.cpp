/*
 * Turns room-acoustic analyses into comma-separated text. The heading line comes first, then for
 * each channel its broadband result and its bands, one line apiece. Every parameter value that
 * could be estimated goes through rounded, which the JSON report calls as well, so the two outputs
 * agree on the figures.
 */
#include "export/RoomAcousticsCsv.h"

#include <cmath>

namespace
{
// Sets the column order. The headings and the cells both walk this array, so a reordering here
// moves them together.
constexpr RoomAcoustics::Parameter allParameters[] = { RoomAcoustics::edt, RoomAcoustics::t20, RoomAcoustics::t30, RoomAcoustics::c50, RoomAcoustics::c80, RoomAcoustics::d50, RoomAcoustics::ts };
} // namespace

double RoomAcousticsCsv::rounded (RoomAcoustics::Parameter p, double value) noexcept
{
    // For example, a C80 of 3.14159 becomes 314.159, then 314, then 3.14, while a T20 of 0.123456
    // becomes 0.1235.
    const auto scale = p == RoomAcoustics::c50 || p == RoomAcoustics::c80 ? 100.0 : 10000.0;
    return std::round (value * scale) / scale;
}

juce::String RoomAcousticsCsv::text (const std::vector<RoomAcoustics::Analysis>& channels)
{
    juce::StringArray header { "channel", "band", "centreHz" };

    for (auto p : allParameters)
        header.add (RoomAcoustics::keyOf (p));

    for (auto p : { RoomAcoustics::edt, RoomAcoustics::t20, RoomAcoustics::t30 })
        header.add (juce::String (RoomAcoustics::keyOf (p)) + "Correlation");

    juce::String text = header.joinIntoString (",") + "\n";

    for (size_t c = 0; c < channels.size(); ++c)
    {
        std::vector<const RoomAcoustics::Band*> rows { &channels[c].broadband };

        for (const auto& band : channels[c].bands)
            rows.push_back (&band);

        for (const auto* band : rows)
        {
            // A centre frequency that is not above zero marks the broadband row, whose centreHz
            // cell stays empty to keep the later columns aligned.
            juce::StringArray cells { juce::String ((int) c + 1),
                                      band->centreHz > 0.0 ? juce::String (band->nominalHz) : juce::String ("broadband"),
                                      band->centreHz > 0.0 ? juce::String (band->centreHz, 2) : juce::String() };

            for (auto p : allParameters)
            {
                const auto& v = band->values[(size_t) p];
                cells.add (v.value ? juce::String (rounded (p, *v.value)) : juce::String());
            }

            // These cells follow the stored order of regressions, which has to match the EDT, T20,
            // T30 order of the correlation headings.
            for (const auto& regression : band->regressions)
                cells.add (regression ? juce::String (regression->correlation, 4) : juce::String());

            text << cells.joinIntoString (",") << "\n";
        }
    }

    return text;
}
