#include "cli/CommandLine.h"

#include "cli/AnalyzeCommand.h"
#include "cli/DeconvolveCommand.h"
#include "cli/DevicesCommand.h"
#include "cli/GenerateCommand.h"
#include "cli/MeasureCommand.h"
#include "cli/Subcommand.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#ifndef TARNWELL_VERSION
    #error "TARNWELL_VERSION must be defined by the build"
#endif

namespace
{
juce::String fromUtf8 (const std::string& text) { return juce::String (juce::CharPointer_UTF8 (text.c_str())); }

std::string withoutValue (const std::string& argument) { return argument.substr (0, argument.find ('=')); }

std::string withoutDashes (const std::string& name) { return name.substr (std::min (name.find_first_not_of ('-'), name.size())); }

/** Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b. */
size_t editDistance (const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d (a.size() + 1, std::vector<size_t> (b.size() + 1));

    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;

    std::iota (d[0].begin(), d[0].end(), size_t { 0 });

    for (size_t i = 1; i <= a.size(); ++i)
    {
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const auto substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min ({ d[i - 1][j] + 1, d[i][j - 1] + 1, substitution });

            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min (d[i][j], d[i - 2][j - 2] + 1);
        }
    }

    return d[a.size()][b.size()];
}

/** The known name the unknown one most likely meant: the only one it begins,
    or the nearest within a typo or two (a third of its length); else empty.
    Dashes are left out of the comparison, so "-rate" and "rate" find "--rate".
*/
std::string nearest (const std::string& unknown, const std::vector<std::string>& known)
{
    const auto typed = withoutDashes (unknown);

    if (typed.empty())
        return {};

    std::vector<std::string> extended;

    for (const auto& name : known)
        if (withoutDashes (name).rfind (typed, 0) == 0)
            extended.push_back (name);

    if (extended.size() == 1)
        return extended.front();

    std::string best;
    auto bestDistance = std::max<size_t> (2, typed.size() / 3) + 1;

    for (const auto& name : known)
    {
        const auto distance = editDistance (typed, withoutDashes (name));

        if (distance < bestDistance)
        {
            best = name;
            bestDistance = distance;
        }
    }

    return best;
}

std::vector<std::string> optionNames (const CLI::App& command)
{
    std::vector<std::string> names;

    for (const auto* option : command.get_options())
        for (const auto& name : option->get_lnames())
            names.push_back ("--" + name);

    return names;
}

std::vector<std::string> commandNames (const CLI::App& app)
{
    std::vector<std::string> names;

    for (const auto* command : app.get_subcommands ([] (const CLI::App*)
                                                    { return true; }))
        names.push_back (command->get_name());

    return names;
}

std::string listed (const std::vector<std::string>& names)
{
    std::string text;

    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;

    return text;
}

/** The first word of the command line that the parser had no place for,
    named with what it probably meant.
*/
std::string describeUnexpected (const CLI::App& app, const CLI::App* chosen, const std::vector<std::string>& arguments)
{
    const auto leftOver = app.remaining (true);
    const auto first = std::find_if (arguments.begin(),
                                     arguments.end(),
                                     [&leftOver] (const std::string& argument)
                                     { return std::find (leftOver.begin(), leftOver.end(), argument) != leftOver.end(); });
    const auto word = withoutValue (first != arguments.end() ? *first : leftOver.front());

    if (chosen == nullptr && word.rfind ('-', 0) != 0)
    {
        const auto suggestion = nearest (word, commandNames (app));
        return "unknown command '" + word + "'"
               + (suggestion.empty() ? " (the commands: " + listed (commandNames (app)) + ")" : "; did you mean " + suggestion + "?");
    }

    const auto known = optionNames (chosen != nullptr ? *chosen : app);

    // A known option left over came after "--", which ends the options.
    if (std::find (known.begin(), known.end(), word) != known.end())
        return "unexpected argument '" + word + "' after '--'";

    const auto suggestion = nearest (word, known);
    return (word.rfind ('-', 0) == 0 ? "unknown option '" : "unexpected argument '") + word + "'"
           + (suggestion.empty() ? "" : "; did you mean " + suggestion + "?");
}

/** The parser's complaint in the words of every other command-line problem. */
std::string describe (const CLI::ParseError& error, const CLI::App& app, const CLI::App* chosen, const std::vector<std::string>& arguments)
{
    // A word left over is named first: a mistyped option is also the required
    // one that seems to be missing. A value refused comes first, though, as it
    // may have taken the place of the word left over ("--start --end 5").
    const auto leftOverMatters = dynamic_cast<const CLI::ExtrasError*> (&error) != nullptr
                                 || dynamic_cast<const CLI::RequiredError*> (&error) != nullptr;

    if (leftOverMatters && ! app.remaining (true).empty())
        return describeUnexpected (app, chosen, arguments);

    // The parser runs out of words only at the end: the last word is the option.
    if (dynamic_cast<const CLI::ArgumentMismatch*> (&error) != nullptr && chosen != nullptr && ! arguments.empty())
        if (const auto* option = chosen->get_option_no_throw (withoutValue (arguments.back())))
            return option->get_name() + " needs a value (" + option->get_type_name() + ")";

    return error.what();
}
} // namespace

//==============================================================================
ExitStatus CommandLine::run (int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    // Every argument becomes a juce::String, which holds UTF-8 text only (it
    // reads past the end of a broken sequence): anything else is refused here.
    for (int i = 1; i < argc; ++i)
    {
        if (! juce::CharPointer_UTF8::isValidString (argv[i], (int) std::strlen (argv[i])))
        {
            Subcommand::printUsageProblems (err, juce::StringArray ("argument " + juce::String (i) + " is not UTF-8 text"), "");
            return exitStatusFor (Failure::Kind::badInput);
        }
    }

    CLI::App app ("Tarnwell: sine sweeps and their inverse filters for impulse-response "
                  "measurement, and the impulse response of a recorded sweep.",
                  Subcommand::programName);
    app.set_version_flag ("--version", std::string (Subcommand::programName) + " " + TARNWELL_VERSION);
    // Not required through the parser, which would then call an unknown
    // subcommand a missing one rather than name it.
    app.require_subcommand (0, 1);

    // As most tools do: a repeated option overrides, so a script can append to a base command.
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);

    const GenerateCommand generate (app);
    const DeconvolveCommand deconvolve (app);
    const AnalyzeCommand analyze (app);
    const MeasureCommand measure (app);
    const DevicesCommand devices (app);

    const std::vector<std::string> arguments (argv + std::min (argc, 1), argv + argc);
    const auto usageProblem = exitStatusFor (Failure::Kind::badInput);

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // --help and --version end the parse too, successfully.
        if (e.get_exit_code() == static_cast<int> (CLI::ExitCodes::Success))
        {
            app.exit (e, out, err);
            return ExitStatus::done;
        }

        const auto chosen = app.get_subcommands();
        const auto* const command = chosen.empty() ? nullptr : chosen.back();
        Subcommand::printUsageProblems (err,
                                        juce::StringArray (fromUtf8 (describe (e, app, command, arguments))),
                                        command != nullptr ? command->get_name() : "");
        return usageProblem;
    }

    if (generate.wasChosen())
        return generate.run (out, err);

    if (deconvolve.wasChosen())
        return deconvolve.run (out, err);

    if (measure.wasChosen())
        return measure.run (out, err);

    if (devices.wasChosen())
        return devices.run (out, err);

    if (analyze.wasChosen())
        return analyze.run (out, err);

    Subcommand::printUsageProblems (err, juce::StringArray (fromUtf8 ("a command is required: " + listed (commandNames (app)))), "");
    return usageProblem;
}
