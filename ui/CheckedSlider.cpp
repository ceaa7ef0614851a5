#include "ui/CheckedSlider.h"

#include <cmath>
#include <locale>
#include <sstream>

double CheckedSlider::getValueFromText (const juce::String& text)
{
    // The unit may be typed with or without its space, or left out.
    auto number = text.trim();
    const auto unit = getTextValueSuffix().trim();

    if (unit.isNotEmpty() && number.endsWith (unit))
        number = number.dropLastCharacters (unit.length()).trim();

    // The whole text must be the number, read the same whatever the user's locale.
    std::istringstream in (number.toStdString());
    in.imbue (std::locale::classic());
    auto value = 0.0;
    in >> value;
    const auto isNumber = ! in.fail() && in.peek() == std::char_traits<char>::eof() && std::isfinite (value);

    if (! isNumber)
    {
        tell (getName() + ": \"" + text.trim() + "\" is not a number; it stays at " + getTextFromValue (getValue()) + ".");
        return getValue();
    }

    if (value < getMinimum() || value > getMaximum())
    {
        const auto clamped = juce::jlimit (getMinimum(), getMaximum(), value);
        tell (getName() + ": " + juce::String (value) + getTextValueSuffix() + " is outside " + getTextFromValue (getMinimum())
              + " to " + getTextFromValue (getMaximum()) + "; set to " + getTextFromValue (clamped) + ".");
        return clamped;
    }

    tell ({});
    return value;
}

void CheckedSlider::tell (const juce::String& note)
{
    if (onTypedValueNote != nullptr)
        onTypedValueNote (note);
}
