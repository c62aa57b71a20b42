#pragma once

#include <cstddef>
#include <cstdint>

namespace qvr
{
// True when the bytes are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut off at the end. The
// framework's own check lets overlong forms through, and its strings then
// miscount their bytes, so text from outside is held to this first.
inline bool isStrictUtf8 (const char* text, size_t size) noexcept
{
    const auto* p = reinterpret_cast<const uint8_t*> (text);
    size_t i = 0;
    while (i < size)
    {
        const uint8_t b = p[i];
        if (b < 0x80) { ++i; continue; }

        int extra;
        uint32_t cp, min;
        if ((b & 0xe0) == 0xc0)      { extra = 1; cp = b & 0x1f; min = 0x80; }
        else if ((b & 0xf0) == 0xe0) { extra = 2; cp = b & 0x0f; min = 0x800; }
        else if ((b & 0xf8) == 0xf0) { extra = 3; cp = b & 0x07; min = 0x10000; }
        else return false;

        if (size - i <= (size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const uint8_t c = p[i + (size_t) k];
            if ((c & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}
} // namespace qvr
