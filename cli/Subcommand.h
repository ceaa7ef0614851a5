#pragma once

#include "cli/ExitStatus.h"

#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
/** One tarnwell-cli subcommand with the conventions every subcommand shares:
    its options, how they refuse a value, --quiet, '-' as standard output, and
    how a command-line problem is reported.

    A new subcommand owns one of these and registers in CommandLine::run:

        class AnalyzeCommand
        {
        public:
            explicit AnalyzeCommand (CLI::App& app)
                : command (app, "analyze", "What it does, in one sentence.")
            {
                command.app().add_option ("IR", path, "...")->required();
                command.addNumber ("--gain", gainDb, "DB", "Gain applied first");
                command.addChoice ("--bands", bands, bandNames, "Filter bands");
                command.addQuiet();
            }

            bool wasChosen() const { return command.wasChosen(); }

            ExitStatus run (std::ostream& out, std::ostream& err) const
            {
                if (gainDb > 60.0)
                    return command.refuse (err, "--gain must be at most 60 dB.");

                command.report (out) << "Analysing...\n";   // nothing under --quiet
                command.printWritten (out, writtenFile);     // the path, under --quiet only
                return ExitStatus::done;
            }
        };

    and in CommandLine::run: `const AnalyzeCommand analyze (app);` and
    `if (analyze.wasChosen()) return analyze.run (out, err);`. Unknown
    options, missing values and their suggestions are CommandLine's and need
    nothing here. Where a file is written, a path that isStandardOutput()
    means out: write the file there and the report to err, or refuse when
    standard output cannot hold what is written (two files, say).

    Numbers are taken in plain decimal notation only (an optional sign,
    digits, at most one point: no exponent, no hexadecimal, no blanks), and
    choices by their names only, exactly as the help lists them.

    Not copyable: the parser keeps references to the targets it is given and
    to this object's --quiet flag. The main thread only.
*/
class Subcommand
{
public:
    /** The names of an option's choices and the values they stand for, in the
        order the help and the error messages list them.
    */
    template <typename Enum>
    using Choices = std::vector<std::pair<std::string, Enum>>;

    /** The program's name, as it introduces every command-line problem. */
    static constexpr const char* programName = "tarnwell-cli";

    /** Adds the subcommand to the application. */
    Subcommand (CLI::App& application, const std::string& name, const std::string& description);

    /** The parser's subcommand, for options of other kinds. */
    CLI::App& app() const noexcept { return *command; }

    /** True when the parsed command line chose this subcommand. */
    bool wasChosen() const;

    /** True when the option was given on the command line. */
    bool wasGiven (const std::string& option) const;

    //==============================================================================
    /** A number in decimal notation, parsed into target (whose value now is
        shown as the default).
    */
    CLI::Option* addNumber (const std::string& name, double& target, const std::string& unit, const std::string& description);

    /** A whole number in decimal notation that fits an int. */
    CLI::Option* addWholeNumber (const std::string& name, int& target, const std::string& unit, const std::string& description);

    /** One of the named choices; anything else, a value's number included, is
        refused with every name listed. The target's value now is the default.
    */
    template <typename Enum>
    CLI::Option* addChoice (const std::string& name, Enum& target, const Choices<Enum>& choices, const std::string& description)
    {
        std::vector<std::string> names;
        std::string shown;

        for (const auto& [choiceName, value] : choices)
        {
            names.push_back (choiceName);

            if (value == target)
                shown = choiceName;
        }

        return addNamed (
            name,
            names,
            [&target, choices] (size_t index)
            { target = choices[index].second; },
            description,
            shown);
    }

    /** --quiet: standard output gets only the written files' paths. */
    void addQuiet();

    //==============================================================================
    /** The name that stands for standard output where a file would be written. */
    static constexpr const char* standardOutputName = "-";

    /** True when a path given for a file to write means standard output. */
    static bool isStandardOutput (const std::string& path) { return path == standardOutputName; }

    /** True when the process's standard output is a terminal, where the
        bytes of a file are of no use (and may upset it).
    */
    static bool standardOutputIsTerminal();

    /** Where the subcommand's report goes: stream, or nowhere under --quiet. */
    std::ostream& report (std::ostream& stream) const;

    /** Prints a written file's path under --quiet (the report names it otherwise). */
    void printWritten (std::ostream& out, const juce::File& file) const;

    /** Reports problems with the command line (one line each) the way every
        command-line problem is reported, with the hint to this subcommand's
        help, and gives the status to end with.
    */
    ExitStatus refuse (std::ostream& err, const juce::StringArray& problems) const;

    /** The same for one problem. */
    ExitStatus refuse (std::ostream& err, const juce::String& problem) const;

    /** Prints problems with the command line and the hint to the help of the
        command (the whole program's when empty); the one format of every
        command-line problem, the parser's included.
    */
    static void printUsageProblems (std::ostream& err, const juce::StringArray& problems, const std::string& command);

private:
    CLI::Option* addNamed (const std::string& name,
                           const std::vector<std::string>& names,
                           std::function<void (size_t)> choose,
                           const std::string& description,
                           const std::string& shownDefault);

    CLI::App* command = nullptr;
    bool quiet = false;

    // Where the report goes under --quiet: a stream without a buffer drops everything.
    mutable std::ostream nowhere { nullptr };

    JUCE_DECLARE_NON_COPYABLE (Subcommand)
};
