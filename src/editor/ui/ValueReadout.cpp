#include "editor/ui/ValueReadout.h"

#include <charconv>
#include <system_error>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>

namespace qvr::legacy
{
namespace
{
juce::String fixed (double v, int decimals)
{
    if (decimals == 0)
    {
        // General form, as a plain number stream writes it.
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out << v;
        return out.str();
    }
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, v);
    return buffer;
}

bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }
} // namespace

juce::String ValueReadout::formatValue (const ControlInfo& info, float value)
{
    if (info.formatter)
        return info.formatter (value);

    const int d = juce::jlimit (0, 6, info.decimals);
    const double v = value;
    const auto& unit = info.unit;

    if (unit == "Hz")
    {
        if (v >= 1000.0 && info.decimals < 2)
            return fixed (v / 1000.0, v < 10000.0 ? 2 : 1) + " kHz";
        return fixed (v, d) + " Hz";
    }
    if (unit == "ms" || unit == "s")
        return fixed (v, d) + " " + unit;
    if (unit == "%")
        return fixed (v, d) + "%";
    if (unit == "dB" || unit == "dBFS")
        return juce::String (v > 0.0 ? "+" : "") + fixed (v, d) + " " + unit;
    if (unit == "semi")
        return juce::String (v > 0.0 ? "+" : "") + juce::String ((long long) std::nearbyint (v)) + " semi";
    if (unit.isNotEmpty())
        return fixed (v, d) + " " + unit;
    return fixed (v, d);
}

float ValueReadout::parseTypedValue (juce::String text)
{
    const juce::String s = text.trim().replaceCharacter (',', '.');
    if (s.isEmpty())
        return std::numeric_limits<float>::quiet_NaN();

    const int len = s.length();
    int i = 0;
    if (s[0] == '+' || s[0] == '-')
    {
        ++i;
        if (i >= len)
            return std::numeric_limits<float>::quiet_NaN();
    }

    const int numberStart = i;
    while (i < len && isDigit (s[i]))
        ++i;
    if (i < len && s[i] == '.')
    {
        ++i;
        while (i < len && isDigit (s[i]))
            ++i;
    }
    if (i == numberStart)
        return std::numeric_limits<float>::quiet_NaN();

    // An exponent only counts when at least one digit follows it.
    if (i < len && (s[i] == 'e' || s[i] == 'E'))
    {
        int j = i + 1;
        if (j < len && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < len && isDigit (s[j]))
        {
            while (j < len && isDigit (s[j]))
                ++j;
            i = j;
        }
    }

    const auto prefix = s.substring (0, i);
    if (prefix == "." || prefix == "+." || prefix == "-.")
        return std::numeric_limits<float>::quiet_NaN();

    // Locale-independent: a host's locale must not change what a typed "."
    // means. std::from_chars also reports an exponent too large for a double,
    // where the framework's reader would overflow on it.
    const auto digits = prefix.trimCharactersAtStart ("+").toStdString();
    double number = 0.0;
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), number);
    juce::ignoreUnused (end);
    if (error == std::errc::result_out_of_range)
    {
        const bool tiny = prefix.containsIgnoreCase ("e-");
        number = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (prefix.startsWithChar ('-'))
            number = -number;
    }
    const auto rest = s.substring (i).trimStart();
    if (rest.startsWithChar ('k') || rest.startsWithChar ('K'))
        number *= 1000.0;

    // Beyond the float range the conversion itself would be undefined.
    if (std::abs (number) > (double) std::numeric_limits<float>::max())
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float) number;
}
} // namespace qvr::legacy
