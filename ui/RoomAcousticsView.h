#pragma once

#include "ui/MeasurementOutcome.h"
#include "ui/ResponsePlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

//==============================================================================
/** The room-acoustic parameters of one measurement: a table of EDT, T20,
    T30, C50, C80, D50 and Ts per band (octaves or thirds, chosen) and
    broadband, the Schroeder decay of a chosen band with its regression lines,
    why a parameter is missing, and "Export CSV..." for the table.

    Message thread only; it only reads the shared outcome.
*/
class RoomAcousticsView : public juce::Component
    , private juce::TableListBoxModel
{
public:
    RoomAcousticsView();
    ~RoomAcousticsView() override;

    void setOutcome (std::shared_ptr<const MeasurementOutcome> newOutcome);

    /** The parameters of the chosen bandwidth, every channel. */
    const std::vector<RoomAcoustics::Analysis>* shownAnalyses() const;

    /** The band whose decay the plot shows: 0 broadband, then the bands. */
    const RoomAcoustics::Band* shownBand() const;

    /** Writes the chosen bandwidth's table; what Export CSV... does once a file is chosen. */
    Outcome<juce::File> exportCsv (const juce::File& file) const;

    /** The text of a table cell, as shown: "-" where not estimable. */
    juce::String cellText (int row, int column) const;

    void resized() override;

    //==============================================================================
    juce::ComboBox bandsCombo, channelCombo, bandCombo;
    juce::TableListBox table;
    ResponsePlot decayPlot;
    juce::Label reasonsLabel;
    juce::TextButton exportButton { "Export CSV..." };

    /** The curves the plot was last given (the decay, then EDT, T20, T30). */
    std::vector<ResponsePlot::Curve> shownCurves;

private:
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void refill();
    void showDecay();
    void chooseCsvFile();

    std::shared_ptr<const MeasurementOutcome> outcome;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomAcousticsView)
};
