#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

//==============================================================================
/** Marks the settings rows that the validation messages name: the row's label
    turns the validation line's orange until the settings are valid again. This
    is what "fix highlighted issues first" in the log points at.

    Only the labels change colour: a slider rebuilds its value box whenever one
    of its own colours changes, which could happen while that box is handing
    over a typed value.

    A message names a setting when it contains one of the setting's words
    ("end frequency", "Nyquist" for the sample rate, "fade-in", ...), so the
    messages stay the one statement of what is wrong.

    Message thread only.
*/
class ValidationHighlight
{
public:
    /** One settings row: its label and the words that name its setting in a
        message (compared ignoring case).
    */
    struct Row
    {
        juce::Label& label;
        juce::StringArray words;
    };

    explicit ValidationHighlight (std::vector<Row> rowsToMark);

    /** Marks the rows these messages name and clears every other. */
    void show (const juce::StringArray& messages);

    /** Whether the message names at least one of the rows. */
    bool namesAnyRow (const juce::String& message) const;

    /** Whether any of the messages names a row with these words. */
    static bool isNamed (const juce::StringArray& words, const juce::StringArray& messages);

    /** The warning orange of the validation line and of the highlighted rows. */
    static const juce::Colour colour;

private:
    std::vector<Row> rows;

    JUCE_DECLARE_NON_COPYABLE (ValidationHighlight)
};
