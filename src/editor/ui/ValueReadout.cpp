#include "editor/ui/ValueReadout.h"

#include "text/DecimalNumber.h"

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
    // The typed-value rules on top of the shared reader: spaces around are
    // ignored, a comma is a decimal point too, and a "k" after the number
    // means thousands.
    const auto s = text.trim().replaceCharacter (',', '.').toStdString();
    const auto number = qvr::text::readDecimalPrefix (s);
    if (number.length == 0)
        return std::numeric_limits<float>::quiet_NaN();

    double value = number.value;
    const auto rest = juce::String (s.substr (number.length)).trimStart();
    if (rest.startsWithChar ('k') || rest.startsWithChar ('K'))
        value *= 1000.0;

    // Beyond the float range the conversion itself would be undefined.
    if (std::abs (value) > (double) std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float) value;
}
} // namespace qvr::legacy
