/*
 * Writes text whose lines end in a bare line feed, on Windows too, and reports a failed write and
 * a failed move as one io failure.
 */
#include "export/CsvFile.h"

Outcome<juce::File> CsvFile::write (const juce::File& file, const juce::String& text)
{
    if (file.isDirectory())
        return Failure::badInput ("Cannot write the table to " + file.getFullPathName() + ": it is a folder.");

    juce::TemporaryFile temporary (file);

    if (! temporary.getFile().replaceWithText (text, false, false, "\n") || ! temporary.overwriteTargetFileWithTemporary())
        return Failure::io ("Cannot write the table to " + file.getFullPathName() + ".");

    return file;
}
