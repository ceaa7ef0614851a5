#pragma once

#include "engine/Failure.h"

#include <juce_core/juce_core.h>

//==============================================================================
/** Writes a table the user asked for (--csv FILE, Export CSV...): the whole text to a
    temporary file beside it, then moved over the name, so that a reader never
    sees half a table. The name is the user's own choice, so an existing file
    of that name is replaced (a folder is refused).

    Stateless; any thread.
*/
struct CsvFile
{
    /** The file as written, or an io failure naming it. */
    static Outcome<juce::File> write (const juce::File& file, const juce::String& text);
};
