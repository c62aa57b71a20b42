#pragma once

// The one reader of decimal numbers in text (saved state, the remote page's
// /set, typed values, the command line). It reads the same way whatever the
// process's locale says, which strtod and the stream operators do not: with
// a comma-decimal LC_NUMERIC, strtod reads "0.75" as 0. Each caller keeps
// only its own rule (clamping, a "k" suffix, a range) on top of it.
// Pure: any thread, no allocation.

#include <cstddef>
#include <optional>
#include <string_view>

namespace qvr::text
{
struct DecimalPrefix
{
    // The number read; +-infinity beyond the range of a double, +-0 below it.
    double value = 0.0;
    // Characters read; 0 when the text does not start with a number.
    std::size_t length = 0;
};

// The longest decimal number at the start of `text`: an optional sign,
// digits with an optional '.' and fraction (at least one digit in all), and
// an optional exponent ("e-3"). No leading spaces, no hexadecimal, no "inf"
// or "nan": those read as no number.
DecimalPrefix readDecimalPrefix (std::string_view text) noexcept;

// All of `text` as one finite decimal number, or nothing.
std::optional<double> readDecimal (std::string_view text) noexcept;
} // namespace qvr::text
