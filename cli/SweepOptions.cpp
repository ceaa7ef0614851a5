/*
 * Turns the fields of a SweepParameters into command-line options. What the parameters hold when
 * add runs becomes the default shown in the help, and stays in place for an option that is not
 * given, so they must be filled in beforehand. Numbers go through StrictNumbers, which checks
 * their notation; named choices go through the local addChoice, which maps a name to its enum
 * value.
 */
#include "cli/SweepOptions.h"

#include "cli/StrictNumbers.h"

#include <map>

namespace
{
using Parameters = SweepParameters;

// The map sorts its names, so the help lists them alphabetically and not as written at the call:
// --fade-shape shows {linear|tukey}. Names match without regard to case.
template <typename Enum>
CLI::Option* addChoice (CLI::App& app, const std::string& name, Enum& target, const std::map<std::string, Enum>& names, const std::string& description)
{
    std::string shown;
    std::string alternatives;

    for (const auto& [text, value] : names)
    {
        alternatives += (alternatives.empty() ? "" : "|") + text;

        if (value == target)
            shown = text;
    }

    // The transformer's own description is blanked, so that the help shows the choices once,
    // through type_name.
    return app.add_option (name, target, description)
        ->transform (CLI::CheckedTransformer (names, CLI::ignore_case).description (""))
        ->type_name ("{" + alternatives + "}")
        ->default_str (shown);
}
} // namespace

void SweepOptions::add (CLI::App& command, SweepParameters& p)
{
    addChoice (command, "--type", p.type, { { "exponential", Parameters::SweepType::Exponential }, { "linear", Parameters::SweepType::Linear } }, "Sweep law");
    StrictNumbers::addDouble (command, "--start", p.startFrequency, "HZ", "Start frequency");
    StrictNumbers::addDouble (command, "--end", p.endFrequency, "HZ", "End frequency");
    StrictNumbers::addDouble (command, "--duration", p.sweepSeconds, "S", "Sweep time");
    StrictNumbers::addDouble (command, "--pre-silence", p.preSilenceSeconds, "S", "Silence before the sweep");
    StrictNumbers::addDouble (command, "--post-silence", p.postSilenceSeconds, "S", "Silence after the sweep");
    StrictNumbers::addDouble (command, "--fade-in", p.fadeInSeconds, "S", "Fade at the start of the sweep");
    StrictNumbers::addDouble (command, "--fade-out", p.fadeOutSeconds, "S", "Fade at the end of the sweep");
    addChoice (command, "--fade-shape", p.fadeShape, { { "tukey", Parameters::FadeShape::Tukey }, { "linear", Parameters::FadeShape::Linear } }, "Shape of both fades");
    StrictNumbers::addDouble (command, "--level", p.levelDbfs, "DBFS", "Peak level of the sweep");
    StrictNumbers::addDouble (command, "--rate", p.sampleRate, "HZ", "Sample rate");
    // "32" selects floating-point samples, while "16" and "24" select PCM.
    addChoice (command,
               "--bits",
               p.bitDepth,
               { { "16", Parameters::BitDepth::Pcm16 }, { "24", Parameters::BitDepth::Pcm24 }, { "32", Parameters::BitDepth::Float32 } },
               "Bits per sample of the sweep's own files (not written by measure)");
}
