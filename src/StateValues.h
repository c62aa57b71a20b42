#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Numbers and switches read from a saved state's text.
//
// The framework's own conversion (juce::var to a number) overflows a signed
// int on long runs of digits or a long exponent ("1e2000000000"), which is
// undefined behaviour (found by the state fuzzer). A state comes from a file
// the user or another program may have touched, so its numbers are read here
// instead, independent of the host's locale, before the framework sees them.
namespace qvr::state
{
// The number at the start of the text (or the value itself when it is
// already a number); empty when there is none or it does not fit a double.
std::optional<double> numberIn (const juce::var& value);

// "true"/"false" (any case), else a number other than 0; `fallback` when the
// value is missing or unreadable.
bool flagIn (const juce::var& value, bool fallback);
} // namespace qvr::state
