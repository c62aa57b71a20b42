#include "remote/InstanceLabel.h"

#include <cstdint>

namespace qvr::remote
{
namespace
{
constexpr char32_t kReplacement = 0xfffd;
constexpr std::string_view kHostPortSeparator = " \xc2\xb7 "; // " · "
constexpr std::string_view kUnnamedHost = "Varnolt";

// The next code point of `text` from `at`, advancing `at`; a byte that does
// not start a well-formed sequence reads as U+FFFD and is skipped alone.
char32_t nextCodePoint (std::string_view text, std::size_t& at)
{
    const auto b = (std::uint8_t) text[at++];
    if (b < 0x80)
        return b;
    int extra;
    char32_t cp, min;
    if ((b & 0xe0) == 0xc0)
        extra = 1, cp = b & 0x1f, min = 0x80;
    else if ((b & 0xf0) == 0xe0)
        extra = 2, cp = b & 0x0f, min = 0x800;
    else if ((b & 0xf8) == 0xf0)
        extra = 3, cp = b & 0x07, min = 0x10000;
    else
        return kReplacement;
    if (text.size() - at < (std::size_t) extra)
        return kReplacement;
    for (int k = 0; k < extra; ++k)
    {
        const auto c = (std::uint8_t) text[at + (std::size_t) k];
        if ((c & 0xc0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (c & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return kReplacement;
    at += (std::size_t) extra;
    return cp;
}

bool showsAsSpace (char32_t c)
{
    return c <= 0x20 || (c >= 0x7f && c <= 0xa0)     // controls, NBSP
        || c == 0x061c || c == 0x200e || c == 0x200f // reordering marks
        || (c >= 0x2028 && c <= 0x202e)              // line/paragraph separators, embeddings, overrides
        || (c >= 0x2066 && c <= 0x2069)              // isolates
        || c == 0xfeff                               // byte-order mark
        || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x205f || c == 0x3000; // the other spaces
}

// Characters that show as nothing, or as a blank that is no space: with
// them a label can look empty, or exactly like another one. Dropped.
bool isInvisible (char32_t c)
{
    return c == 0x00ad                                              // soft hyphen
        || c == 0x034f                                              // combining grapheme joiner
        || c == 0x115f || c == 0x1160 || c == 0x3164 || c == 0xffa0 // Hangul fillers
        || c == 0x17b4 || c == 0x17b5                               // Khmer inherent vowels
        || (c >= 0x180b && c <= 0x180f)                             // Mongolian selectors and separator
        || (c >= 0x200b && c <= 0x200d)                             // zero-width space, non-joiner, joiner
        || (c >= 0x2060 && c <= 0x2065)                             // word joiner, invisible operators
        || (c >= 0x206a && c <= 0x206f)                             // deprecated format characters
        || c == 0x2800                                              // blank Braille pattern
        || (c >= 0xfe00 && c <= 0xfe0f)                             // variation selectors
        || (c >= 0xfff9 && c <= 0xfffb)                             // interlinear annotation
        || c == 0x1d159 || (c >= 0x1d173 && c <= 0x1d17a)           // musical format characters
        || (c >= 0xe0000 && c <= 0xe0fff);                          // tags, variation selectors supplement
}

// The combining marks that are stacked to smear a label over its
// neighbours: the generic diacritics and the points of Hebrew, Arabic and
// Thai. Letters of other scripts with their own signs are left alone.
bool isStackingMark (char32_t c)
{
    return (c >= 0x0300 && c <= 0x036f) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05c7)
        || (c >= 0x0610 && c <= 0x061a) || (c >= 0x064b && c <= 0x065f) || (c >= 0x06d6 && c <= 0x06ed) || c == 0x0e31
        || (c >= 0x0e34 && c <= 0x0e3a) || (c >= 0x0e47 && c <= 0x0e4e) || (c >= 0x1ab0 && c <= 0x1aff)
        || (c >= 0x1dc0 && c <= 0x1dff) || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f);
}

void appendUtf8 (std::string& out, char32_t c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}
} // namespace

std::string cleanLabel (std::string_view text)
{
    std::string out;
    std::size_t chars = 0, at = 0;
    bool spacePending = false;
    int marks = 0; // stacking marks on the character before
    while (at < text.size() && chars < kMaxLabelChars)
    {
        const auto c = nextCodePoint (text, at);
        if (isInvisible (c))
            continue;
        if (showsAsSpace (c))
        {
            spacePending = chars > 0;
            marks = 0;
            continue;
        }
        if (isStackingMark (c))
        {
            if (marks >= (int) kMaxStackedMarks)
                continue;
            ++marks;
        }
        else
            marks = 0;
        if (spacePending)
        {
            if (chars + 2 > kMaxLabelChars)
                break; // a label never ends in a space
            out += ' ';
            ++chars;
            spacePending = false;
        }
        appendUtf8 (out, c);
        ++chars;
    }
    return out;
}

std::string instanceLabel (std::string_view trackName, std::string_view hostName, int port)
{
    auto label = cleanLabel (trackName);
    if (! label.empty())
        return label;
    label = cleanLabel (hostName);
    if (label.empty())
        label = kUnnamedHost;
    label += kHostPortSeparator;
    label += std::to_string (port);
    return label;
}

bool TrackName::set (std::string_view newName)
{
    auto cleaned = cleanLabel (newName);
    const std::lock_guard<std::mutex> g (lock);
    if (cleaned == name)
        return false;
    name = std::move (cleaned);
    return true;
}

std::string TrackName::get() const
{
    const std::lock_guard<std::mutex> g (lock);
    return name;
}
} // namespace qvr::remote
