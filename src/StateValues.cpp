#include "StateValues.h"

#include <locale>
#include <sstream>

namespace qvr::state
{
std::optional<double> numberIn (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;
    if (! value.isString())
        return std::nullopt;

    // The classic locale reads "0.5" as a half whatever the host's locale
    // says; out of range sets failbit instead of overflowing.
    std::istringstream in (value.toString().toStdString());
    in.imbue (std::locale::classic());
    double number = 0.0;
    if (! (in >> number))
        return std::nullopt;
    return number;
}

bool flagIn (const juce::var& value, bool fallback)
{
    if (value.isString())
    {
        const auto word = value.toString().trim();
        if (word.equalsIgnoreCase ("true"))
            return true;
        if (word.equalsIgnoreCase ("false"))
            return false;
    }
    if (const auto number = numberIn (value))
        return *number != 0.0;
    return fallback;
}
} // namespace qvr::state
