#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

//==============================================================================
/** Numeric options in plain decimal notation that take the whole argument or
    nothing: "10abc", " 10", "0x10", "1e1", "inf" and "nan" are refused, where
    std::stod or strtod would read a prefix, skip blanks, or accept
    hexadecimal and exponents.

    Stateless; any thread.
*/
struct StrictNumbers
{
    /** A decimal number (an optional sign, then digits with at most one
        point: "5", "-0.25", ".5", "5."), or nothing when the text is
        anything else or too large for a double.
    */
    static std::optional<double> parseDouble (const std::string& text);

    /** A decimal integer (an optional sign, digits) that fits in an int, or nothing. */
    static std::optional<int> parseInt (const std::string& text);

    /** Adds an option whose value is parsed by parseDouble into target; a
        value that does not parse ends the parse with a message naming the
        option and the value. The
        target's value when the option is added is shown as its default.
    */
    static CLI::Option* addDouble (CLI::App& app,
                                   const std::string& name,
                                   double& target,
                                   const std::string& unit,
                                   const std::string& description);

    /** The same for an integer option. */
    static CLI::Option* addInt (CLI::App& app,
                                const std::string& name,
                                int& target,
                                const std::string& unit,
                                const std::string& description);
};
