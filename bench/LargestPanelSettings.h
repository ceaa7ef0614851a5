#pragma once

#include "engine/SweepParameters.h"
#include "ui/facts/SampleRateData.h"
#include "ui/facts/SettingsPanelData.h"

#include <iterator>

/** The largest sweep the settings panel leads to: its longest sweep and
    silences at its highest rate, as resources/facts gives them.
*/
inline SweepParameters largestPanelSettings()
{
    SweepParameters p;
    p.sweepSeconds = SettingsPanelData::sweepSeconds[1];
    p.preSilenceSeconds = SettingsPanelData::preSilenceSeconds[1];
    p.postSilenceSeconds = SettingsPanelData::postSilenceSeconds[1];
    p.sampleRate = SampleRateData::sampleRates[std::size (SampleRateData::sampleRates) - 1];
    return p;
}
