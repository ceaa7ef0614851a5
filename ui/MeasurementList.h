#pragma once

#include "ui/MeasurementOutcome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

//==============================================================================
/** The session's measurements in the impulse-response window: each new
    measurement or opened recording is added (never replacing one), can be
    shown or hidden in the plots, renamed and removed; one is selected, which
    the exports and the heading are about.

    A click on a row's box shows or hides it, a click elsewhere selects it;
    the name field renames the selected one on Return.

    Message thread only.
*/
class MeasurementList : public juce::Component
    , private juce::ListBoxModel
{
public:
    struct Entry
    {
        std::shared_ptr<const MeasurementOutcome> outcome;
        juce::String name;
        juce::Time added;
        bool shown = true;

        /** The palette index of its first channel's curves; its further
            channels take the next ones.
        */
        int firstColour = 0;
    };

    MeasurementList();
    ~MeasurementList() override;

    /** Adds an outcome (unless it is listed already) and selects it; dated
        when it was made, or now when that is not given.
    */
    void add (std::shared_ptr<const MeasurementOutcome> outcome, const juce::String& name, juce::Time made = {});

    void remove (int index);
    void rename (int index, const juce::String& newName);
    void setShown (int index, bool shouldShow);
    void select (int index);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** The selected entry's index; -1 when the list is empty. */
    int getSelectedIndex() const noexcept { return selected; }
    const Entry* getSelected() const;

    /** A curve's name in the legend: the measurement's, with the channel
        where it has more than one.
    */
    static juce::String curveName (const Entry& entry, int channel);

    /** What a row says under the name: when it was added, the rate and
        channels, and the sweep it was deconvolved with: every setting where
        they are known, else the band. Its tooltip too.
    */
    static juce::String settingsText (const Entry& entry);

    /** Anything changed: what is listed, shown, named or selected. */
    std::function<void()> onChange;

    void resized() override;

    //==============================================================================
    juce::ListBox listBox;
    juce::TextEditor nameEditor;
    juce::TextButton removeButton { "Remove" };

    /** The width of the box at a row's left that shows or hides it. */
    static constexpr int toggleWidth = 22;

    /** A row: its name's line (the box beside it), then the settings'. */
    static constexpr int rowHeight = 72;
    static constexpr int nameHeight = 18;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    juce::String getTooltipForRow (int row) override;

    void changed();

    std::vector<Entry> entries;
    int selected = -1;
    int nextColour = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasurementList)
};
