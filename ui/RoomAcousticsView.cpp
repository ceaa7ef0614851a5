/*
 * Shows room-acoustic figures as a table of bands, with the decay curve and fitted lines of one
 * chosen band below it, and exports the figures as CSV. An outcome comes in through setOutcome and
 * is held by shared pointer; the three combo boxes hold the rest of the state, namely bandwidth,
 * channel and band. A change of outcome, bandwidth or channel runs refill, which rebuilds the band
 * list and table and ends in showDecay, while a change of band runs showDecay alone. The table
 * reads its cells straight from the held outcome, and selecting a row drives the band combo box.
 */
#include "ui/RoomAcousticsView.h"

#include "export/CsvFile.h"
#include "export/RoomAcousticsCsv.h"
#include "ui/DarkLookAndFeel.h"

#include <cmath>

namespace
{
constexpr const char* columnNames[] = { "Band", "EDT s", "T20 s", "T30 s", "C50 dB", "C80 dB", "D50", "Ts ms" };
constexpr int numColumns = (int) std::size (columnNames);

/** The three regression lines, in the plot's order. */
constexpr const char* lineNames[] = { "EDT", "T20", "T30" };
// showDecay indexes names and colours with the same p, so a name without a colour would read past
// the palette.
static_assert (std::size (lineNames) == std::size (DarkLookAndFeel::Palette::decayFitLines));
constexpr double decayFloorDb = -70.0;

// A centre frequency of zero or below marks the broadband result. Otherwise the nominal frequency
// is shown, in kHz from 1000 Hz up, so 1250 becomes "1.25 kHz".
juce::String bandName (const RoomAcoustics::Band& band)
{
    if (band.centreHz <= 0.0)
        return "Broadband";

    return band.nominalHz >= 1000.0 ? juce::String (band.nominalHz / 1000.0) + " kHz" : juce::String (band.nominalHz) + " Hz";
}

// A value that could not be estimated shows as a dash; its reason goes to the label under the plot
// instead.
juce::String valueText (RoomAcoustics::Parameter p, const RoomAcoustics::Value& v)
{
    if (! v.value)
        return "-";

    // Ts is held in seconds but its column is in milliseconds, so 0.0834 shows as "83".
    if (p == RoomAcoustics::ts)
        return juce::String (juce::roundToInt (1000.0 * *v.value));

    return juce::String (*v.value, p == RoomAcoustics::c50 || p == RoomAcoustics::c80 ? 1 : 2);
}
} // namespace

RoomAcousticsView::RoomAcousticsView()
{
    bandsCombo.addItem ("Octave bands", 1);
    bandsCombo.addItem ("Third-octave bands", 2);
    bandsCombo.setSelectedItemIndex (0, juce::dontSendNotification);
    bandsCombo.onChange = [this]
    { refill(); };
    channelCombo.onChange = [this]
    { refill(); };
    bandCombo.onChange = [this]
    { showDecay(); };

    // Column ids start at 1 because JUCE reserves 0, and cellText counts on that offset. Sorting
    // stays off so that row numbers keep matching the order of the bands.
    for (int c = 0; c < numColumns; ++c)
        table.getHeader().addColumn (columnNames[c], c + 1, c == 0 ? 80 : 58, 40, 200, juce::TableHeaderComponent::notSortable);

    table.setModel (this);
    table.setRowHeight (18);
    decayPlot.setTitle ("Schroeder decay");
    reasonsLabel.setFont (juce::FontOptions (12.0f));
    reasonsLabel.setJustificationType (juce::Justification::topLeft);
    exportButton.onClick = [this]
    { chooseCsvFile(); };

    for (auto* child : std::initializer_list<juce::Component*> { &bandsCombo, &channelCombo, &bandCombo, &table, &decayPlot, &reasonsLabel, &exportButton })
        addAndMakeVisible (child);

    // Runs last, since it fills the child components and puts them in their empty state.
    setOutcome (nullptr);
}

// The table holds a plain pointer to this object as its model, so it is cleared before the members
// are destroyed.
RoomAcousticsView::~RoomAcousticsView() { table.setModel (nullptr); }

// Replacing the outcome may free the old one, so pointers from shownAnalyses and shownBand must
// not be kept across this call. The combo box is changed silently so that refill runs once, at the
// end.
void RoomAcousticsView::setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome)
{
    outcome = std::move (newOutcome);
    channelCombo.clear (juce::dontSendNotification);

    if (outcome != nullptr)
        for (int c = 0; c < (int) outcome->channels.size(); ++c)
            channelCombo.addItem ("Channel " + juce::String (c + 1), c + 1);

    channelCombo.setSelectedItemIndex (0, juce::dontSendNotification);
    refill();
}

// Gives null both without an outcome and when the chosen bandwidth has no analyses, so callers
// need a single test. The combo box's item order must match the order of the roomAcoustics array.
const std::vector<RoomAcoustics::Analysis>* RoomAcousticsView::shownAnalyses() const
{
    if (outcome == nullptr)
        return nullptr;

    const auto& analyses = outcome->roomAcoustics[(size_t) juce::jlimit (0, 1, bandsCombo.getSelectedItemIndex())];
    return analyses.empty() ? nullptr : &analyses;
}

const RoomAcoustics::Band* RoomAcousticsView::shownBand() const
{
    const auto* analyses = shownAnalyses();
    const auto channel = channelCombo.getSelectedItemIndex();

    if (analyses == nullptr || channel < 0 || channel >= (int) analyses->size())
        return nullptr;

    const auto& analysis = (*analyses)[(size_t) channel];
    const auto index = bandCombo.getSelectedItemIndex();

    // Item 0 is the broadband result and item n is bands[n - 1]; no selection (-1) also falls back
    // to broadband.
    if (index <= 0)
        return &analysis.broadband;

    return index <= (int) analysis.bands.size() ? &analysis.bands[(size_t) index - 1] : nullptr;
}

void RoomAcousticsView::refill()
{
    // Read before the clear, which drops the selection.
    const auto previous = bandCombo.getSelectedItemIndex();
    bandCombo.clear (juce::dontSendNotification);
    const auto* analyses = shownAnalyses();
    const auto channel = juce::jmax (0, channelCombo.getSelectedItemIndex());

    if (analyses != nullptr && channel < (int) analyses->size())
    {
        const auto& analysis = (*analyses)[(size_t) channel];
        bandCombo.addItem (bandName (analysis.broadband), 1);

        for (size_t b = 0; b < analysis.bands.size(); ++b)
            bandCombo.addItem (bandName (analysis.bands[b]), (int) b + 2);
    }

    // The band is kept by position, not by frequency: with 9 items left, a previous index of 20
    // becomes 8, and -1 becomes 0.
    bandCombo.setSelectedItemIndex (juce::jlimit (0, juce::jmax (0, bandCombo.getNumItems() - 1), previous), juce::dontSendNotification);
    exportButton.setEnabled (analyses != nullptr);
    table.updateContent();
    // The row count may be unchanged while the values differ, so a repaint is asked for
    // explicitly.
    table.repaint();
    showDecay();
}

void RoomAcousticsView::showDecay()
{
    shownCurves.clear();
    const auto* band = shownBand();
    juce::StringArray reasons;

    if (band != nullptr)
    {
        ResponsePlot::Curve decay;
        decay.colour = juce::Colour (DarkLookAndFeel::Palette::decayCurve);
        decay.name = "Schroeder decay";

        for (size_t i = 0; i < band->decayDb.size(); ++i)
        {
            // Times follow from the index: with a start of 0.01 s and a step of 0.005 s, point 4
            // lies at 0.03 s.
            decay.x.push_back (band->startSeconds + (double) i * band->decayStepSeconds);
            decay.y.push_back (band->decayDb[i]);
        }

        shownCurves.push_back (std::move (decay));

        for (size_t p = 0; p < RoomAcoustics::numDecayTimes; ++p)
        {
            if (const auto& line = band->regressions[p])
            {
                ResponsePlot::Curve curve;
                curve.colour = juce::Colour (DarkLookAndFeel::Palette::decayFitLines[p]);
                curve.name = lineNames[p];
                // Two end points draw the whole straight line. An intercept of 0 dB and a slope of
                // -60 dB/s from 0.1 s to 0.5 s give -6 and -30 dB.
                curve.x = { line->fromSeconds, line->toSeconds };
                curve.y = { (float) (line->interceptDb + line->slopeDbPerSecond * line->fromSeconds),
                            (float) (line->interceptDb + line->slopeDbPerSecond * line->toSeconds) };
                shownCurves.push_back (std::move (curve));
            }
        }

        for (int p = 0; p < RoomAcoustics::numParameters; ++p)
            if (! band->values[(size_t) p].value)
                reasons.add (juce::String (columnNames[p + 1]).upToFirstOccurrenceOf (" ", false, false) + ": " + band->values[(size_t) p].reason);
    }

    // Leaves a tenth of room past the truncation point, so 1.2 s gives an axis to 1.32 s. The 0.05
    // s minimum past the start keeps a very short decay from collapsing the axis.
    const auto end = band != nullptr ? juce::jmax (band->truncationSeconds * 1.1, band->startSeconds + 0.05) : 1.0;
    // Setting the axes also discards the user's zoom and pan, so each change of band starts from
    // the full view.
    decayPlot.setAxes ({ 0.0, end, false, "s" }, { decayFloorDb, 5.0, false, "dB" });
    decayPlot.setCurves (shownCurves);
    reasonsLabel.setText (outcome == nullptr  ? juce::String ("No impulse response yet.")
                          : reasons.isEmpty() ? juce::String()
                                              : "Not estimated: " + reasons.joinIntoString ("; "),
                          juce::dontSendNotification);
}

// Passes on the analyses of every channel at the chosen bandwidth, not just the channel on show.
// With nothing to tabulate it fails before the file is touched.
Outcome<juce::File> RoomAcousticsView::exportCsv (const juce::File& file) const
{
    const auto* analyses = shownAnalyses();

    if (analyses == nullptr)
        return Failure::badInput ("There is no impulse response to tabulate.");

    return CsvFile::write (file, RoomAcousticsCsv::text (*analyses));
}

void RoomAcousticsView::chooseCsvFile()
{
    // Held as a member because launchAsync returns at once and the chooser must outlive this call.
    chooser = std::make_unique<juce::FileChooser> ("Export the room-acoustic parameters", juce::File(), "*.csv");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<RoomAcousticsView> (this)] (const juce::FileChooser& chosen)
                          {
                              // The view may be gone by the time the dialog closes, and a
                              // cancelled dialog gives an empty file.
                              if (safe == nullptr || chosen.getResult() == juce::File())
                                  return;

                              const auto written = safe->exportCsv (chosen.getResult().withFileExtension ("csv"));
                              safe->reasonsLabel.setText (written.ok() ? "Table written: " + written->getFullPathName()
                                                                       : written.failure().message,
                                                          juce::dontSendNotification);
                          });
}

//==============================================================================
int RoomAcousticsView::getNumRows()
{
    const auto* analyses = shownAnalyses();
    const auto channel = channelCombo.getSelectedItemIndex();

    if (analyses == nullptr || channel < 0 || channel >= (int) analyses->size())
        return 0;

    return 1 + (int) (*analyses)[(size_t) channel].bands.size();
}

juce::String RoomAcousticsView::cellText (int row, int column) const
{
    const auto* analyses = shownAnalyses();
    const auto channel = channelCombo.getSelectedItemIndex();

    if (analyses == nullptr || channel < 0 || channel >= (int) analyses->size())
        return {};

    const auto& analysis = (*analyses)[(size_t) channel];

    // A row equal to the number of bands is still valid, because row 0 is the broadband result.
    if (row < 0 || row > (int) analysis.bands.size() || column < 1 || column > numColumns)
        return {};

    const auto& band = row == 0 ? analysis.broadband : analysis.bands[(size_t) row - 1];

    if (column == 1)
        return bandName (band);

    // Column 1 is the band name, so parameters start at column 2: column 5, "C50 dB", reads
    // parameter 3.
    const auto p = (RoomAcoustics::Parameter) (column - 2);
    return valueText (p, band.values[(size_t) p]);
}

void RoomAcousticsView::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    g.fillAll (selected ? juce::Colour (DarkLookAndFeel::Palette::selectedRow) : row % 2 == 0 ? ResponsePlot::plotBackground
                                                                                              : ResponsePlot::plotBackground.brighter (0.05f));
}

void RoomAcousticsView::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (juce::FontOptions (12.0f));
    g.drawText (cellText (row, column), 4, 0, width - 8, height, column == 1 ? juce::Justification::centredLeft : juce::Justification::centredRight);
}

// Rows and band combo items share one order, so the row number serves as the item index. The
// notification is what redraws the decay; a cleared selection (-1) leaves the plot as it is.
void RoomAcousticsView::selectedRowsChanged (int lastRowSelected)
{
    if (lastRowSelected >= 0 && lastRowSelected < bandCombo.getNumItems())
        bandCombo.setSelectedItemIndex (lastRowSelected, juce::sendNotificationSync);
}

// Each part is cut from what remains, so the order of the calls sets the layout, and the plot
// comes last to take the rest.
void RoomAcousticsView::resized()
{
    auto area = getLocalBounds().reduced (4);
    auto top = area.removeFromTop (26);
    bandsCombo.setBounds (top.removeFromLeft (150).reduced (0, 2));
    top.removeFromLeft (6);
    channelCombo.setBounds (top.removeFromLeft (100).reduced (0, 2));
    exportButton.setBounds (top.removeFromRight (110).reduced (0, 1));

    area.removeFromTop (4);
    table.setBounds (area.removeFromTop (area.getHeight() * 9 / 20));
    area.removeFromTop (4);
    reasonsLabel.setBounds (area.removeFromBottom (40));
    bandCombo.setBounds (area.removeFromTop (24).removeFromRight (120).reduced (0, 1));
    decayPlot.setBounds (area);
}
