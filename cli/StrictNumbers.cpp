/*
 * Registers number options that accept plain decimal notation only. The text of an option goes
 * through isDecimal() for its notation and then from_chars for its value, which does not depend on
 * the locale. The int and double versions share the same templates and differ in whether a point
 * is allowed and in the wording of the complaint.
 */
#include "cli/StrictNumbers.h"

#include <charconv>
#include <sstream>
#include <string_view>
#include <type_traits>

namespace
{
/** An optional sign, then digits with at most one point among or beside
    them (when points are allowed): the notation the README promises, and
    nothing from_chars would also read (an exponent, "inf", "nan").
*/
bool isDecimal (std::string_view text, bool pointAllowed)
{
    if (! text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix (1);

    auto digits = 0;
    auto points = 0;

    for (const auto c : text)
    {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && pointAllowed && points == 0)
            ++points;
        else
            return false;
    }

    // At least one digit is required, so "", "+" and "." are refused while "5." and ".5" pass.
    return digits > 0;
}

template <typename Number>
std::optional<Number> parseDecimal (const std::string& text)
{
    constexpr auto pointAllowed = std::is_floating_point_v<Number>;

    if (! isDecimal (text, pointAllowed))
        return std::nullopt;

    // from_chars takes no '+'.
    std::string_view view (text);

    // front() needs a character to look at; isDecimal() has just made sure of a digit.
    if (view.front() == '+')
        view.remove_prefix (1);

    Number value {};
    const auto* const end = view.data() + view.size();
    const auto [next, error] = std::from_chars (view.data(), end, value);

    // Out of range is the only failure left: the notation is checked.
    if (error != std::errc() || next != end)
        return std::nullopt;

    return value;
}

// A stream prints 0.5 as "0.5", where std::to_string would give "0.500000".
template <typename Number>
std::string defaultText (Number value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The callback keeps a reference to target, which must outlive the parsing, and copies of the
// rest.
template <typename Number>
CLI::Option* addParsed (CLI::App& app,
                        const std::string& name,
                        Number& target,
                        const std::string& unit,
                        const std::string& description,
                        std::optional<Number> (*parse) (const std::string&),
                        const std::string& complaint)
{
    auto* const option = app.add_option_function<std::string> (
        name,
        [&target, name, parse, complaint] (const std::string& text)
        {
            const auto value = parse (text);

            // For an int, "1e3" fails the notation and gets the complaint, while "99999999999" is
            // well written and is called out of range. The throw leaves target as it was.
            if (! value.has_value())
                throw CLI::ValidationError (name, "'" + text + "' " + (isDecimal (text, std::is_floating_point_v<Number>) ? "is out of range" : complaint));

            target = *value;
        },
        description);

    // The default shown is target's value at this moment, so it must be set before the option is
    // added.
    return option->type_name (unit)->default_str (defaultText (target));
}
} // namespace

// The notation leaves no way to spell inf or nan, and from_chars refuses an overflow.
std::optional<double> StrictNumbers::parseDouble (const std::string& text) { return parseDecimal<double> (text); }

std::optional<int> StrictNumbers::parseInt (const std::string& text) { return parseDecimal<int> (text); }

CLI::Option* StrictNumbers::addDouble (CLI::App& app,
                                       const std::string& name,
                                       double& target,
                                       const std::string& unit,
                                       const std::string& description)
{
    return addParsed (app, name, target, unit, description, parseDouble, "is not a decimal number");
}

CLI::Option* StrictNumbers::addInt (CLI::App& app,
                                    const std::string& name,
                                    int& target,
                                    const std::string& unit,
                                    const std::string& description)
{
    return addParsed (app, name, target, unit, description, parseInt, "is not a whole number");
}
