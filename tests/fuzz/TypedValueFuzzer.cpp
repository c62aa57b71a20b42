// Typed text into a value readout: any text gives a number or NaN, never a
// crash; a finite result formats back without trouble in every unit.
#include "text/StrictUtf8.h"
#include "editor/ui/ValueReadout.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Typed text reaches the readout as a valid string; other bytes never do.
    const auto* bytes = reinterpret_cast<const char*> (data);
    if (! qvr::isStrictUtf8 (bytes, size))
        return 0;
    const auto text = juce::String::fromUTF8 (bytes, (int) size);
    const float value = qvr::legacy::ValueReadout::parseTypedValue (text);

    static const char* units[] = { "x", "dB", "ms", "Hz", "%", "" };
    for (auto* unit : units)
    {
        qvr::legacy::ControlInfo info;
        info.label = "FUZZ";
        info.unit = unit;
        info.decimals = (int) (size % 4);
        const auto shown = qvr::legacy::ValueReadout::formatValue (info, value);
        if (std::isfinite (value) && shown.isEmpty())
            __builtin_trap();
    }
    return 0;
}
