#include "text/DecimalNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qvr::text
{
namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

std::size_t digitsAt (std::string_view text, std::size_t at) noexcept
{
    std::size_t n = 0;
    while (at + n < text.size() && isDigit (text[at + n]))
        ++n;
    return n;
}

// For a number too far from 1 for a double: whether it was too small (so it
// reads as 0) rather than too large. Compares the power of ten of its first
// significant digit, exponent included, with 0.
bool belowRange (std::string_view number, std::size_t fractionAt, std::size_t exponentAt) noexcept
{
    long magnitude = 0;
    std::size_t i = 0;
    while (i < fractionAt && (number[i] == '0' || ! isDigit (number[i])))
        ++i;
    if (i < fractionAt)
        magnitude = (long) (fractionAt - i) - 1;
    else
    {
        std::size_t j = fractionAt + 1;
        while (j < exponentAt && number[j] == '0')
            ++j;
        magnitude = -(long) (j - fractionAt);
    }
    long exponent = 0;
    bool negative = false;
    for (std::size_t k = exponentAt + 1; k < number.size(); ++k)
    {
        if (number[k] == '-')
            negative = true;
        else if (isDigit (number[k]) && exponent < 100000)
            exponent = exponent * 10 + (number[k] - '0');
    }
    return magnitude + (negative ? -exponent : exponent) < 0;
}
} // namespace

DecimalPrefix readDecimalPrefix (std::string_view text) noexcept
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const auto whole = digitsAt (text, i);
    i += whole;
    const auto fractionAt = i;
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.')
    {
        fraction = digitsAt (text, i + 1);
        if (whole + fraction > 0)
            i += 1 + fraction;
    }
    if (whole + fraction == 0)
        return {};
    const auto exponentAt = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (const auto digits = digitsAt (text, j); digits > 0)
            i = j + digits;
    }

    // from_chars takes no '+', and is locale-independent by definition.
    const auto number = text.substr (0, i);
    const auto from = number.front() == '+' ? 1u : 0u;
    DecimalPrefix result;
    result.length = i;
    const auto [end, error] = std::from_chars (number.data() + from, number.data() + number.size(), result.value);
    (void) end;
    if (error == std::errc::result_out_of_range)
    {
        result.value = belowRange (number, fractionAt, exponentAt) ? 0.0 : std::numeric_limits<double>::infinity();
        if (number.front() == '-')
            result.value = -result.value;
    }
    return result;
}

std::optional<double> readDecimal (std::string_view text) noexcept
{
    const auto prefix = readDecimalPrefix (text);
    if (prefix.length == 0 || prefix.length != text.size() || ! std::isfinite (prefix.value))
        return std::nullopt;
    return prefix.value;
}
} // namespace qvr::text
