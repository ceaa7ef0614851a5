#pragma once

#include "export/WavExporter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

// Readable failure output for the JUCE types the tests compare.
namespace juce
{
inline void PrintTo (const File& file, std::ostream* os) { *os << "File (\"" << file.getFullPathName() << "\")"; }
inline void PrintTo (const StringArray& names, std::ostream* os) { *os << "{ " << names.joinIntoString (", ") << " }"; }
inline void PrintTo (const var& value, std::ostream* os) { *os << JSON::toString (value, true); }
} // namespace juce

namespace exporttest
{
//==============================================================================
/** A fresh folder under the system's temporary folder, removed with everything in it. */
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp, because the tests run in parallel processes.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("tarnwell-export-XXXXXX")
                           .getFullPathName()
                           .toStdString();

        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
    }

    ~TempFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempFolder)
};

//==============================================================================
inline juce::AudioBuffer<float> makeBuffer (std::initializer_list<float> samples)
{
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    auto i = 0;

    for (auto s : samples)
        buffer.setSample (0, i++, s);

    return buffer;
}

/** n samples that differ from each other, all within full scale. */
inline juce::AudioBuffer<float> makeRamp (int numSamples, float offset = 0.0f)
{
    juce::AudioBuffer<float> buffer (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, offset + 0.5f * (float) ((i % 2001) - 1000) / 1000.0f);

    return buffer;
}

inline SweepParameters parametersFor (const juce::File& folder, const juce::String& name = "Tarnwell")
{
    SweepParameters parameters;
    parameters.outputFolder = folder.getFullPathName();
    parameters.outputName = name;
    return parameters;
}

/** Every file (or, when asked, every entry) below the folder, as paths relative
    to it, sorted. Links are left out: the tests make them, the exporter never does.
*/
inline juce::StringArray filesBelow (const juce::File& folder, int whatToLookFor = juce::File::findFiles)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", whatToLookFor))
        if (! entry.getFile().isSymbolicLink())
            names.add (entry.getFile().getRelativePathFrom (folder));

    names.sort (false);
    return names;
}

inline juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

//==============================================================================
/** The header and samples as an independent reader (tests/export/wav_probe.py) sees them. */
inline juce::var probeWav (const juce::File& file, bool withSamples = false)
{
    juce::StringArray command { "python3", TARNWELL_WAV_PROBE, file.getFullPathName() };

    if (withSamples)
        command.add ("--samples");

    juce::ChildProcess process;

    if (! process.start (command))
        return {};

    const auto output = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
        return {};

    return juce::JSON::parse (output);
}

/** The bit pattern of a float, so that equal files compare equal even for -0 and NaN. */
inline juce::uint32 bitsOf (float value)
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** A file as JUCE's own WAV reader sees it. */
struct JuceView
{
    bool opened = false;
    bool floatingPoint = false;
    int bitsPerSample = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    juce::AudioBuffer<float> samples;
};

inline JuceView readWithJuce (const juce::File& file)
{
    JuceView view;
    juce::WavAudioFormat wav;
    auto input = file.createInputStream();

    if (input == nullptr)
        return view;

    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (input.release(), true));

    if (reader == nullptr)
        return view;

    view.opened = true;
    view.floatingPoint = reader->usesFloatingPointData;
    view.bitsPerSample = (int) reader->bitsPerSample;
    view.numChannels = (int) reader->numChannels;
    view.sampleRate = reader->sampleRate;
    view.lengthInSamples = reader->lengthInSamples;
    view.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&view.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return view;
}

/** True when the file holds exactly these samples as 32-bit floats, bit for bit. */
inline ::testing::AssertionResult holdsExactly (const juce::File& file, const juce::AudioBuffer<float>& expected)
{
    const auto view = readWithJuce (file);

    if (! view.opened)
        return ::testing::AssertionFailure() << file.getFullPathName() << " is not readable as WAV";

    if (! view.floatingPoint || view.numChannels != 1 || view.lengthInSamples != expected.getNumSamples())
        return ::testing::AssertionFailure() << file.getFullPathName() << ": float " << view.floatingPoint
                                             << ", channels " << view.numChannels
                                             << ", length " << view.lengthInSamples
                                             << " (expected " << expected.getNumSamples() << ")";

    for (int i = 0; i < expected.getNumSamples(); ++i)
        if (bitsOf (view.samples.getSample (0, i)) != bitsOf (expected.getSample (0, i)))
            return ::testing::AssertionFailure() << file.getFullPathName() << ": sample " << i << " is "
                                                 << view.samples.getSample (0, i) << ", expected "
                                                 << expected.getSample (0, i);

    return ::testing::AssertionSuccess();
}
//==============================================================================
#ifdef TARNWELL_EXPORT_TOOL
/** Runs one export in a process of its own under the fault shim. */
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

inline ToolRun runExport (const juce::File& folder, const juce::String& fault, const juce::File& countFile, int bitDepth)
{
    // ChildProcess passes the environment on; the shim reads its orders from it.
    const auto previousAsan = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
    ::setenv ("LD_PRELOAD", TARNWELL_FAULT_SHIM, 1); // NOLINT(concurrency-mt-unsafe)
    ::setenv ("TARNWELL_FAULT_DIR", folder.getFullPathName().toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)
    ::setenv ("TARNWELL_FAULT", fault.toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)
    ::setenv ("TARNWELL_FAULT_COUNT", countFile.getFullPathName().toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)
    // A sanitizer's runtime wants to come first; the shim only passes calls on.
    ::setenv ("ASAN_OPTIONS", (previousAsan + ":verify_asan_link_order=0").toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)

    juce::ChildProcess process;
    ToolRun run;
    const auto started = process.start (juce::StringArray { TARNWELL_EXPORT_TOOL, folder.getFullPathName(), "Tarnwell", juce::String (bitDepth), "150000", "90000" }, juce::ChildProcess::wantStdOut);

    for (const auto* name : { "LD_PRELOAD", "TARNWELL_FAULT_DIR", "TARNWELL_FAULT", "TARNWELL_FAULT_COUNT" })
        ::unsetenv (name); // NOLINT(concurrency-mt-unsafe)

    ::setenv ("ASAN_OPTIONS", previousAsan.toRawUTF8(), 1); // NOLINT(concurrency-mt-unsafe)

    if (started)
    {
        run.output = process.readAllProcessOutput().trim();
        process.waitForProcessToFinish (60000);
        run.exitCode = (int) process.getExitCode();
    }

    return run;
}
#endif
} // namespace exporttest
