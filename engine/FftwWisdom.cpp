/*
 * Moves FFTW's process-wide planner state to and from a text file. Loading bounds the size before
 * the parser sees the text; saving takes a string already exported, so the disk write itself
 * touches no planner state. Failures come back as false or an empty value.
 */
#include "engine/FftwWisdom.h"

#include <fftw3.h>

#include <cstdlib>

juce::File FftwWisdom::defaultFile()
{
    juce::File cache;

    // A relative path counts as unset and falls through to HOME; with neither usable, the empty
    // File returned makes load() and save() give up.
    if (const auto* xdg = std::getenv ("XDG_CACHE_HOME"); xdg != nullptr && juce::File::isAbsolutePath (xdg)) // NOLINT(concurrency-mt-unsafe)
        cache = juce::File (xdg);
    else if (const auto* home = std::getenv ("HOME"); home != nullptr && juce::File::isAbsolutePath (home)) // NOLINT(concurrency-mt-unsafe)
        cache = juce::File (home).getChildFile (".cache");
    else
        return {};

    return cache.getChildFile ("tarnwell").getChildFile ("fftwf_wisdom");
}

bool FftwWisdom::load (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() > maxBytes)
        return false;

    juce::MemoryBlock bytes;

    // Checked again on the bytes read, as the file may have grown since getSize().
    if (! file.loadFileAsData (bytes) || bytes.getSize() == 0 || (juce::int64) bytes.getSize() > maxBytes)
        return false;

    // FFTW parses a C string: nothing after a zero byte counts.
    bytes.append ("", 1);

    if (fftwf_import_wisdom_from_string (static_cast<const char*> (bytes.getData())) != 0)
        return true;

    forget();
    return false;
}

juce::String FftwWisdom::current()
{
    auto* text = fftwf_export_wisdom_to_string();

    if (text == nullptr)
        return {};

    // The String holds its own copy, so FFTW's buffer can be freed.
    juce::String wisdom (text);
    std::free (text); // NOLINT(cppcoreguidelines-no-malloc)
    return wisdom;
}

bool FftwWisdom::save (const juce::File& file, const juce::String& wisdom)
{
    // The same limit as in load(), so that what is written can be read back.
    if (file == juce::File() || wisdom.isEmpty() || wisdom.getNumBytesAsUTF8() > (size_t) maxBytes
        || ! file.getParentDirectory().createDirectory())
        return false;

    // Another process may read the file while this one writes it.
    const juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithText (wisdom, false, false, "\n") && temporary.overwriteTargetFileWithTemporary();
}

void FftwWisdom::forget() { fftwf_forget_wisdom(); }
