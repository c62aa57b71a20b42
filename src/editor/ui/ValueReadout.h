#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qvr::legacy
{
// How a control's value is written: the unit picks the rule, unless a
// formatter is given.
struct ControlInfo
{
    juce::String label;
    juce::String unit;
    int decimals = 1;
    std::function<juce::String (float)> formatter;
};

struct ValueReadout
{
    static juce::String formatValue (const ControlInfo& info, float value);

    // Typed text to a number, tolerant of a unit and a "k" multiplier and of a
    // comma as decimal mark. NaN when the text starts with no number.
    static float parseTypedValue (juce::String text);
};
} // namespace qvr::legacy
