#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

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

// The value's text, trimmed, when it is a plain word (letters, digits, '-',
// '_', '.', at most 64 of them); empty otherwise, so a name read from a state
// never carries markup, controls or a whole document into a comparison.
juce::String wordIn (const juce::var& value);

// True when the state's XML text holds markup the framework's XML reader
// mishandles and our own states never contain, so the text is refused before
// that reader sees it:
//  - a processing instruction anywhere but at the very start (the reader
//    loops for ever on one followed by text inside an element);
//  - a character reference that is cut off, malformed or names no character
//    ("&#x" at the end of the text makes the reader step past the end of it);
//  - any other entity, and declarations ("<!DOCTYPE", "<![CDATA[", ...):
//    entities declared in a DTD are parsed again as markup from a temporary
//    string. Comments ("<!--") are allowed.
// The states we write escape only with &amp; &quot; &apos; &lt; &gt; and
// numeric references, which stay readable.
bool hasUnsafeMarkup (std::string_view text) noexcept;
} // namespace qvr::state
