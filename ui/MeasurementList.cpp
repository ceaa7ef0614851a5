/*
 * Keeps the listed measurements in a vector and shows them in a list box with a name field and a
 * remove button. Clicks, the field and callers all go through the same public methods, and an edit
 * that takes effect ends in changed(), which brings the controls in line with the vector and then
 * calls onChange. The selection is an index into that vector, -1 when it is empty, so it has to be
 * adjusted whenever an entry goes.
 */
#include "ui/MeasurementList.h"

#include "ui/DarkLookAndFeel.h"

MeasurementList::MeasurementList()
{
    listBox.setModel (this);
    // The name, then the settings over up to four lines.
    listBox.setRowHeight (rowHeight);
    listBox.setTitle ("Measurements");
    nameEditor.setTitle ("Measurement name");
    nameEditor.setTextToShowWhenEmpty ("Name", juce::Colour (DarkLookAndFeel::Palette::text).withAlpha (0.4f));
    nameEditor.onReturnKey = [this]
    { rename (selected, nameEditor.getText()); };
    // Leaving the field commits the name as Return does. Losing focus after Return does nothing
    // more, because rename ignores a name that is already set.
    nameEditor.onFocusLost = nameEditor.onReturnKey;
    removeButton.onClick = [this]
    { remove (selected); };

    addAndMakeVisible (listBox);
    addAndMakeVisible (nameEditor);
    addAndMakeVisible (removeButton);
    // With nothing listed and no onChange set yet, this only clears and disables the name field
    // and disables the button.
    changed();
}

MeasurementList::~MeasurementList()
{
    // Detached while this object is still whole, so that the list box cannot ask it for rows
    // during destruction.
    listBox.setModel (nullptr);
}

void MeasurementList::add (std::shared_ptr<const MeasurementOutcome> outcome, const juce::String& name, juce::Time made)
{
    if (outcome == nullptr)
        return;

    // The same object counts as a duplicate, not equal contents. The entry already listed is
    // selected and keeps its name and date.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].outcome == outcome)
            return select ((int) i);

    Entry entry;
    entry.outcome = std::move (outcome);
    entry.name = name;
    // A default-constructed Time stands for "not given".
    entry.added = made != juce::Time() ? made : juce::Time::getCurrentTime();
    // Colours are handed out in a rising count and not taken back, so removing an entry leaves the
    // others' colours alone. After a two-channel entry at 0 the next one starts at 2; an outcome
    // without channels still uses up one.
    entry.firstColour = nextColour;
    nextColour += juce::jmax (1, (int) entry.outcome->channels.size());
    entries.push_back (std::move (entry));
    selected = (int) entries.size() - 1;
    changed();
}

void MeasurementList::remove (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;

    entries.erase (entries.begin() + index);
    // Removing the selected entry selects the one that moves into its place, or the new last one:
    // with three entries and index 2 removed, 1 is selected. Removing the only entry gives -1.
    selected = juce::jmin (selected, (int) entries.size() - 1);
    changed();
}

void MeasurementList::rename (int index, const juce::String& newName)
{
    const auto trimmed = newName.trim();

    // The index is checked before the entry is read, so the field's call with -1 on an empty list
    // does nothing.
    if (! juce::isPositiveAndBelow (index, (int) entries.size()) || trimmed.isEmpty() || entries[(size_t) index].name == trimmed)
        return;

    entries[(size_t) index].name = trimmed;
    changed();
}

void MeasurementList::setShown (int index, bool shouldShow)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()) || entries[(size_t) index].shown == shouldShow)
        return;

    entries[(size_t) index].shown = shouldShow;
    changed();
}

void MeasurementList::select (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;

    selected = index;
    changed();
}

// The pointer leads into the vector, so it holds only until the next add or remove.
const MeasurementList::Entry* MeasurementList::getSelected() const
{
    return juce::isPositiveAndBelow (selected, (int) entries.size()) ? &entries[(size_t) selected] : nullptr;
}

juce::String MeasurementList::curveName (const Entry& entry, int channel)
{
    // Channels count from 0 in the code and from 1 in the legend: channel 0 of a stereo "Hall" is
    // "Hall ch 1".
    return entry.outcome != nullptr && entry.outcome->channels.size() > 1 ? entry.name + " ch " + juce::String (channel + 1) : entry.name;
}

juce::String MeasurementList::settingsText (const Entry& entry)
{
    if (entry.outcome == nullptr)
        return {};

    const auto& response = entry.outcome->response;
    const auto channels = (int) entry.outcome->channels.size();
    const auto added = entry.added.toString (true, true, false, true) + "  " + juce::String (juce::roundToInt (response.sampleRate)) + " Hz, "
                       + juce::String (channels) + (channels == 1 ? " channel" : " channels") + "; ";

    if (const auto& settings = entry.outcome->sweepSettings)
        return added + settings->description();

    return added + juce::String (juce::roundToInt (response.lowFrequency)) + " to " + juce::String (juce::roundToInt (response.highFrequency))
           + " Hz (the sweep's settings are not known)";
}

void MeasurementList::changed()
{
    // Has to come before selectRow: the box learns the new row count here and could not select a
    // row just added otherwise.
    listBox.updateContent();

    if (selected >= 0)
        listBox.selectRow (selected, false, true);
    else
        listBox.deselectAllRows();

    // A new name or a toggled box changes neither the row count nor the selection, so the rows
    // need an explicit repaint.
    listBox.repaint();
    nameEditor.setText (getSelected() != nullptr ? getSelected()->name : juce::String(), false);
    nameEditor.setEnabled (selected >= 0);
    removeButton.setEnabled (selected >= 0);

    // Called last, so that the listener finds entries, selection and controls in agreement.
    if (onChange != nullptr)
        onChange();
}

//==============================================================================
void MeasurementList::resized()
{
    auto area = getLocalBounds();
    auto bottom = area.removeFromBottom (28);
    removeButton.setBounds (bottom.removeFromRight (80));
    bottom.removeFromRight (6);
    nameEditor.setBounds (bottom);
    area.removeFromBottom (6);
    listBox.setBounds (area);
}

int MeasurementList::getNumRows() { return (int) entries.size(); }

void MeasurementList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected)
{
    // A list box may ask for rows past the last one to fill its height.
    if (! juce::isPositiveAndBelow (row, (int) entries.size()))
        return;

    const auto& entry = entries[(size_t) row];
    const auto text = juce::Colour (DarkLookAndFeel::Palette::text);

    if (isSelected)
        g.fillAll (juce::Colour (DarkLookAndFeel::Palette::outline));

    // The box beside the name, whatever the settings' lines below take.
    auto box = juce::Rectangle<int> (0, 2, toggleWidth, nameHeight - 2).withSizeKeepingCentre (12, 12);
    g.setColour (DarkLookAndFeel::Palette::curve (entry.firstColour));
    g.drawRect (box, 1);

    if (entry.shown)
        g.fillRect (box.reduced (3));

    g.setColour (entry.shown ? text : text.withAlpha (0.5f));
    g.setFont (juce::FontOptions (13.0f));
    g.drawText (entry.name, toggleWidth, 2, width - toggleWidth - 2, nameHeight - 2, juce::Justification::centredLeft, true);
    g.setColour (text.withAlpha (entry.shown ? 0.7f : 0.35f));
    g.setFont (juce::FontOptions (11.0f));
    // The settings get 72 - 18 - 2 = 52 pixels, at most four lines, without squeezing the letters;
    // the row's tooltip gives the same text in full.
    g.drawFittedText (settingsText (entry), toggleWidth, nameHeight, width - toggleWidth - 2, height - nameHeight - 2, juce::Justification::topLeft, 4, 1.0f);
}

juce::String MeasurementList::getTooltipForRow (int row)
{
    return juce::isPositiveAndBelow (row, (int) entries.size()) ? settingsText (entries[(size_t) row]) : juce::String();
}

void MeasurementList::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, (int) entries.size()))
        return;

    // A click at x = 21 toggles, one at 22 selects. Toggling leaves the selected index as it was,
    // and changed() puts the highlight back on that entry.
    if (e.x < toggleWidth)
        setShown (row, ! entries[(size_t) row].shown);
    else
        select (row);
}
