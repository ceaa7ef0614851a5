/*  Writes the engine's sweep and inverse filter for the given settings as raw
    float32 little-endian mono files, so that tests of the real program can
    compare what it wrote or played with what the engine makes.

    usage: ReferenceSweep SWEEP_FILE INVERSE_FILE [--name value]...
    names: type (exponential|linear), start, end, seconds, pre, post, fade-in,
    fade-out, fade-shape (tukey|linear), level, rate. Unnamed settings keep
    their defaults. Prints "pre active post" sample counts on success.
*/

#include "engine/SweepGenerator.h"
#include "engine/SweepParameters.h"

#include <cstdio>

namespace
{
bool setOption (SweepParameters& p, const juce::String& name, const juce::String& value)
{
    const auto number = value.getDoubleValue();

    if (name == "type" && (value == "exponential" || value == "linear"))
        p.type = value == "linear" ? SweepParameters::SweepType::Linear : SweepParameters::SweepType::Exponential;
    else if (name == "fade-shape" && (value == "tukey" || value == "linear"))
        p.fadeShape = value == "linear" ? SweepParameters::FadeShape::Linear : SweepParameters::FadeShape::Tukey;
    else if (name == "start")
        p.startFrequency = number;
    else if (name == "end")
        p.endFrequency = number;
    else if (name == "seconds")
        p.sweepSeconds = number;
    else if (name == "pre")
        p.preSilenceSeconds = number;
    else if (name == "post")
        p.postSilenceSeconds = number;
    else if (name == "fade-in")
        p.fadeInSeconds = number;
    else if (name == "fade-out")
        p.fadeOutSeconds = number;
    else if (name == "level")
        p.levelDbfs = number;
    else if (name == "rate")
        p.sampleRate = number;
    else
        return false;

    return true;
}

bool writeRaw (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    const auto* samples = buffer.getReadPointer (0);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (! out.writeFloat (samples[i]))
            return false;

    out.flush();
    return out.getStatus().wasOk();
}
}

int main (int argc, char* argv[])
{
    if (argc < 3 || (argc - 3) % 2 != 0)
    {
        std::fprintf (stderr, "usage: %s SWEEP_FILE INVERSE_FILE [--name value]...\n", argv[0]);
        return 2;
    }

    SweepParameters parameters;

    for (int i = 3; i < argc; i += 2)
    {
        const juce::String name (argv[i]);

        if (! name.startsWith ("--") || ! setOption (parameters, name.substring (2), juce::String (argv[i + 1])))
        {
            std::fprintf (stderr, "unknown option or value: %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
    }

    if (! parameters.isValid())
    {
        std::fprintf (stderr, "invalid settings: %s\n", parameters.validate().joinIntoString (" | ").toRawUTF8());
        return 1;
    }

    const auto result = SweepGenerator::generate (parameters);
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (! writeRaw (cwd.getChildFile (argv[1]), result.sweep) || ! writeRaw (cwd.getChildFile (argv[2]), result.inverse))
    {
        std::fprintf (stderr, "cannot write the output files\n");
        return 1;
    }

    std::printf ("%d %d %d\n", result.preSilenceSamples, result.activeSamples, result.postSilenceSamples);
    return 0;
}
