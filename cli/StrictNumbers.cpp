#include "cli/StrictNumbers.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace
{
/** The text without one leading '+', which from_chars does not take. */
std::string_view withoutPlus (const std::string& text)
{
    std::string_view view (text);

    if (view.size() > 1 && view.front() == '+' && view[1] != '-' && view[1] != '+')
        view.remove_prefix (1);

    return view;
}

template <typename Number>
std::optional<Number> parseWhole (const std::string& text)
{
    const auto view = withoutPlus (text);
    Number value {};
    const auto* const end = view.data() + view.size();
    const auto [next, error] = std::from_chars (view.data(), end, value);

    if (view.empty() || error != std::errc() || next != end)
        return std::nullopt;

    return value;
}

template <typename Number>
std::string defaultText (Number value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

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

            if (! value.has_value())
                throw CLI::ValidationError (name, "'" + text + "' " + complaint);

            target = *value;
        },
        description);

    return option->type_name (unit)->default_str (defaultText (target));
}
} // namespace

std::optional<double> StrictNumbers::parseDouble (const std::string& text)
{
    // from_chars also reads "inf" and "nan", which no setting can use.
    const auto value = parseWhole<double> (text);

    if (! value.has_value() || ! std::isfinite (*value))
        return std::nullopt;

    return value;
}

std::optional<int> StrictNumbers::parseInt (const std::string& text) { return parseWhole<int> (text); }

CLI::Option* StrictNumbers::addDouble (CLI::App& app,
                                       const std::string& name,
                                       double& target,
                                       const std::string& unit,
                                       const std::string& description)
{
    return addParsed (app, name, target, unit, description, parseDouble, "is not a number");
}

CLI::Option* StrictNumbers::addInt (CLI::App& app,
                                    const std::string& name,
                                    int& target,
                                    const std::string& unit,
                                    const std::string& description)
{
    return addParsed (app, name, target, unit, description, parseInt, "is not a whole number");
}
