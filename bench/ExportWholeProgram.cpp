#include "engine/SweepGenerator.h"
#include "export/WavExporter.h"

#include <cstdio>

// One export of the largest sweep the settings panel allows, from settings to
// the two files on disk. scripts/bench-export.sh times it against sox.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }

    SweepParameters parameters;
    parameters.sweepSeconds = 60.0;
    parameters.preSilenceSeconds = 10.0;
    parameters.postSilenceSeconds = 30.0;
    parameters.sampleRate = 192000.0;
    parameters.bitDepth = SweepParameters::BitDepth::Float32;
    parameters.outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName();

    if (! parameters.isValid())
    {
        std::fprintf (stderr, "%s\n", parameters.validate().joinIntoString (" | ").toRawUTF8());
        return 1;
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto generated = SweepGenerator::generate (parameters);
    const auto generatedAt = juce::Time::getMillisecondCounterHiRes();
    const auto result = WavExporter::exportFiles (parameters, generated.sweep, generated.inverse);
    const auto exportedAt = juce::Time::getMillisecondCounterHiRes();

    // Where the time goes, for the comparison's notes.
    std::fprintf (stderr, "generate %.0f ms, export %.0f ms\n", generatedAt - start, exportedAt - generatedAt);

    if (! result.success)
    {
        std::fprintf (stderr, "%s\n", result.errorMessage.toRawUTF8());
        return 1;
    }

    std::printf ("%s\n%s\n",
                 result.sweepFile.getFullPathName().toRawUTF8(),
                 result.inverseFile.getFullPathName().toRawUTF8());
    return 0;
}
