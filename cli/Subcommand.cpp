/*
 * Wraps one CLI11 subcommand. Options are registered on it first; the parse then writes the values
 * straight into the caller's variables and the quiet flag, so the queries and the printing methods
 * mean something only after the application has parsed. Under --quiet, report and printWritten
 * swap roles: the first goes silent and the second starts to print, so a caller can use both
 * without testing the flag. Both refuse overloads end in printUsageProblems and return the status
 * for bad input.
 */
#include "cli/Subcommand.h"

#include "cli/StrictNumbers.h"

#if JUCE_WINDOWS
    #include <io.h>
#else
    #include <unistd.h>
#endif

namespace
{
// The separator goes in front of a name once there is text before it: "a" and "b" with ", " give
// "a, b", and no names give an empty string.
std::string listed (const std::vector<std::string>& names, const std::string& separator)
{
    std::string text;

    for (const auto& name : names)
        text += (text.empty() ? "" : separator) + name;

    return text;
}
} // namespace

//==============================================================================
Subcommand::Subcommand (CLI::App& application, const std::string& name, const std::string& description)
    : command (application.add_subcommand (name, description))
{
}

bool Subcommand::wasChosen() const { return command->parsed(); }

// CLI11 throws OptionNotFound for a name that was never added, so ask only about options
// registered on this subcommand.
bool Subcommand::wasGiven (const std::string& option) const { return command->count (option) > 0; }

CLI::Option* Subcommand::addNumber (const std::string& name, double& target, const std::string& unit, const std::string& description)
{
    return StrictNumbers::addDouble (*command, name, target, unit, description);
}

CLI::Option* Subcommand::addWholeNumber (const std::string& name, int& target, const std::string& unit, const std::string& description)
{
    return StrictNumbers::addInt (*command, name, target, unit, description);
}

CLI::Option* Subcommand::addNamed (const std::string& name,
                                   const std::vector<std::string>& names,
                                   std::function<void (size_t)> choose,
                                   const std::string& description,
                                   const std::string& shownDefault)
{
    // The lambda runs during the parse, long after this method has returned, so it holds its own
    // copies of the name and the list. The match is exact, case included, and the index passed to
    // choose is the position in names.
    auto* const option = command->add_option_function<std::string> (
        name,
        [name, names, choose = std::move (choose)] (const std::string& text)
        {
            for (size_t index = 0; index < names.size(); ++index)
            {
                if (names[index] == text)
                {
                    choose (index);
                    return;
                }
            }

            throw CLI::ValidationError (name, "'" + text + "' is not one of " + listed (names, ", "));
        },
        description);

    // default_str changes the help text alone; the target keeps whatever value the caller gave it.
    return option->type_name ("{" + listed (names, "|") + "}")->default_str (shownDefault);
}

void Subcommand::addQuiet()
{
    command->add_flag ("--quiet", quiet, "Print only the paths of the written files, one per line");
}

//==============================================================================
bool Subcommand::standardOutputIsTerminal()
{
#if JUCE_WINDOWS
    return _isatty (_fileno (stdout)) != 0;
#else
    return isatty (STDOUT_FILENO) != 0;
#endif
}

// nowhere is mutable because this const method hands it out as a writable stream.
std::ostream& Subcommand::report (std::ostream& stream) const { return quiet ? nowhere : stream; }

void Subcommand::printWritten (std::ostream& out, const juce::File& file) const
{
    if (quiet)
        out << file.getFullPathName().toStdString() << '\n';
}

ExitStatus Subcommand::refuse (std::ostream& err, const juce::StringArray& problems) const
{
    printUsageProblems (err, problems, command->get_name());
    return exitStatusFor (Failure::Kind::badInput);
}

ExitStatus Subcommand::refuse (std::ostream& err, const juce::String& problem) const
{
    return refuse (err, juce::StringArray (problem));
}

void Subcommand::printUsageProblems (std::ostream& err, const juce::StringArray& problems, const std::string& command)
{
    for (const auto& problem : problems)
        err << programName << ": " << problem.toStdString() << '\n';

    err << "Try '" << programName << (command.empty() ? "" : " " + command) << " --help'." << std::endl;
}
