/*
 * Reads numbers, switches and plain words from a saved state's values, and screens the state's XML
 * text before it is parsed. numberIn takes native numbers and booleans as they are and reads
 * strings with the project's own decimal reader; flagIn builds on it. hasUnsafeMarkup makes two
 * passes over the text: it first looks for processing instructions after the leading one, then
 * checks each '&' and '<', using referenceLength to check each reference.
 */
#include "processor/StateValues.h"

#include "text/DecimalNumber.h"

#include <cctype>
#include <cmath>

namespace qvr::state
{
std::optional<double> numberIn (const juce::var& value)
{
    // A boolean counts as a number, so true reads as 1.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;
    if (! value.isString())
        return std::nullopt;

    // Leading spaces and anything after the number are ignored, as they
    // always were; a number beyond a double's range is no number.
    const auto text = value.toString().trimStart().toStdString();
    const auto number = qvr::text::readDecimalPrefix (text);
    // A length of 0 means no number starts the text; an infinite result counts as none as well.
    if (number.length == 0 || ! std::isfinite (number.value))
        return std::nullopt;
    return number.value;
}

namespace
{
bool hasInnerProcessingInstruction (std::string_view text) noexcept
{
    size_t from = 0;
    const auto first = text.find ("<?");
    // Only a '<?' that is the first non-blank text may stand, and it needs its '?>'; the search
    // for another starts after that. For example, "<?xml?><a/>" passes, while "<a><?x?></a>" and
    // an unclosed leading "<?xml" fail.
    if (first != std::string_view::npos && text.find_first_not_of (" \t\r\n") == first)
    {
        const auto close = text.find ("?>", first + 2);
        if (close == std::string_view::npos)
            return true;
        from = close + 2;
    }
    return text.find ("<?", from) != std::string_view::npos;
}

bool startsWithIgnoringCase (std::string_view text, std::string_view word) noexcept
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower ((unsigned char) text[i]) != word[i])
            return false;
    return true;
}

// Length of the well-formed reference at the start of `text` (which begins
// after the '&'), or 0 when there is none.
size_t referenceLength (std::string_view text) noexcept
{
    for (std::string_view named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (startsWithIgnoringCase (text, named))
            return named.size();

    // A numeric reference needs '#', at least one digit and ';', hence at least three characters.
    if (text.size() < 3 || text[0] != '#')
        return 0;
    const bool hex = text[1] == 'x' || text[1] == 'X';
    // The digit caps are enough for the highest code point in either base, and they also keep
    // `code` from overflowing.
    const size_t first = hex ? 2 : 1, maxDigits = hex ? 6 : 7;
    unsigned long code = 0;
    size_t i = first;
    for (; i < text.size() && i - first < maxDigits; ++i)
    {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        code = code * (hex ? 16u : 10u) + (unsigned long) digit;
    }
    // The code must be nonzero, within the Unicode range and outside the surrogates. For example,
    // "#x41;" gives 5, while "#xD800;" and "#0;" give 0.
    const bool names = code > 0 && code <= 0x10FFFF && ! (code >= 0xD800 && code <= 0xDFFF);
    // Also refuses a run cut off by the cap: after seven decimal digits the next character is a
    // digit, not ';'.
    if (i == first || i >= text.size() || text[i] != ';' || ! names)
        return 0;
    return i + 1;
}
} // namespace

bool hasUnsafeMarkup (std::string_view text) noexcept
{
    if (hasInnerProcessingInstruction (text))
        return true;

    for (size_t at = text.find_first_of ("&<"); at != std::string_view::npos; at = text.find_first_of ("&<", at + 1))
    {
        const auto rest = text.substr (at + 1);
        if (text[at] == '&' && referenceLength (rest) == 0)
            return true;
        // Any '<!' other than a comment opener is refused, so DOCTYPE and CDATA are refused;
        // "<!-x" is refused too.
        if (text[at] == '<' && rest.substr (0, 1) == "!" && rest.substr (0, 3) != "!--")
            return true;
    }
    return false;
}

bool flagIn (const juce::var& value, bool fallback)
{
    if (value.isString())
    {
        // The words are tried first, trimmed and in any case. For example, " TRUE " is true, "0.0"
        // is false, and "yes" is no number, so it gives the fallback.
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

juce::String wordIn (const juce::var& value)
{
    if (! value.isString())
        return {};
    const auto word = value.toString().trim();
    // A longer word is refused whole, not cut down.
    if (word.length() > 64)
        return {};
    for (auto p = word.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Only ASCII letters and digits pass, plus '-', '_' and '.'; "mix_v2.1" passes, while "a
        // b" or an accented letter empties the result.
        if (! (juce::CharacterFunctions::isLetterOrDigit (c) && c < 0x80) && c != '-' && c != '_' && c != '.')
            return {};
    }
    return word;
}
} // namespace qvr::state
