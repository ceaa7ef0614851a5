/*
 * Recolours row labels by searching the messages for each row's words; marking and querying share
 * one matching rule, so they cannot disagree.
 */
#include "ui/ValidationHighlight.h"

#include "ui/DarkLookAndFeel.h"

const juce::Colour ValidationHighlight::colour { DarkLookAndFeel::Palette::warning };

ValidationHighlight::ValidationHighlight (std::vector<Row> rowsToMark)
    : rows (std::move (rowsToMark))
{
}

void ValidationHighlight::show (const juce::StringArray& messages)
{
    // Every row is revisited, so an empty list clears all marks. Removing the override also drops
    // any text colour set on the label beforehand.
    for (auto& row : rows)
    {
        if (isNamed (row.words, messages))
            row.label.setColour (juce::Label::textColourId, colour);
        else
            row.label.removeColour (juce::Label::textColourId);
    }
}

bool ValidationHighlight::namesAnyRow (const juce::String& message) const
{
    for (const auto& row : rows)
        if (isNamed (row.words, juce::StringArray (message)))
            return true;

    return false;
}

bool ValidationHighlight::isNamed (const juce::StringArray& words, const juce::StringArray& messages)
{
    // Matches substrings, not whole words: "rate" would also match "Generated".
    for (const auto& message : messages)
        for (const auto& word : words)
            if (message.containsIgnoreCase (word))
                return true;

    return false;
}
