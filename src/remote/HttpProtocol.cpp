#include "remote/HttpProtocol.h"

#include "text/DecimalNumber.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvr::remote
{
std::string_view requestLine (std::string_view request)
{
    const auto seen = request.substr (0, kRequestLineBytes);
    const auto start = std::min (seen.find_first_not_of ("\r\n"), seen.size());
    const auto line = seen.substr (start);
    return line.substr (0, line.find_first_of ("\r\n"));
}

RouteMatch chooseRoute (std::string_view request)
{
    struct Candidate
    {
        std::string_view text;
        Route route;
    };
    static constexpr Candidate kRoutes[] = {
        { "GET /data", Route::data },
        { "GET /set?", Route::set },
        { "GET /reset", Route::reset },
        { "GET /cycle?", Route::cycle },
        { "GET /instances", Route::instances },
        { "GET /report.png", Route::reportPng },
        { "GET /report.pdf", Route::reportPdf },
        { "GET /report.csv", Route::reportCsv },
        { "GET /report.json", Route::reportJson },
    };

    const auto line = requestLine (request);
    const auto lineStart = (std::size_t) (line.data() - request.data());
    for (const auto& c : kRoutes)
        if (line.substr (0, c.text.size()) == c.text)
            return { c.route, lineStart + c.text.size() };

    return {};
}

bool isControl (Route route)
{
    return route == Route::set || route == Route::reset || route == Route::cycle;
}

bool isReport (Route route)
{
    return route == Route::reportPng || route == Route::reportPdf || route == Route::reportCsv || route == Route::reportJson;
}

bool isKeyedRead (Route route)
{
    return isReport (route) || route == Route::instances;
}

namespace
{
std::string_view trimSpace (std::string_view s)
{
    while (! s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix (1);
    while (! s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix (1);
    return s;
}
} // namespace

HeaderBlock readHeaders (std::string_view request)
{
    HeaderBlock block;
    // The headers start after the request line's own line break, wherever an
    // over-long line really ends.
    const auto line = requestLine (request);
    auto at = request.find ('\n', (std::size_t) (line.data() - request.data()));
    while (at != std::string_view::npos)
    {
        ++at;
        const auto nl = request.find ('\n', at);
        if (nl == std::string_view::npos)
            break; // a cut-off last line is no header
        auto text = request.substr (at, nl - at);
        if (! text.empty() && text.back() == '\r')
            text.remove_suffix (1);
        if (text.empty())
        {
            block.complete = true;
            break;
        }
        if (const auto colon = text.find (':'); colon != std::string_view::npos)
            block.headers.push_back ({ trimSpace (text.substr (0, colon)), trimSpace (text.substr (colon + 1)) });
        at = nl;
    }
    return block;
}

Query parseQuery (std::string_view request, std::size_t start)
{
    Query q;
    const auto line = requestLine (request);
    const auto lineEnd = (std::size_t) (line.data() - request.data()) + line.size();
    if (start >= lineEnd)
        return q;

    auto rest = request.substr (start, lineEnd - start);
    rest = rest.substr (0, rest.find (' '));

    while (true)
    {
        const auto amp = rest.find ('&');
        const auto piece = rest.substr (0, amp);
        if (piece.rfind ("p=", 0) == 0)
        {
            q.id = std::string (piece.substr (2));
            q.hasId = true;
        }
        else if (piece.rfind ("v=", 0) == 0)
        {
            q.value = std::string (piece.substr (2));
            q.hasValue = true;
        }
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix (amp + 1);
    }
    return q;
}

float setValueFromText (std::string_view text)
{
    // Only the leading decimal number counts ("0.7abc" is 0.7, no number is
    // 0), clamped to the parameter's 0 to 1; beyond a double's range it is
    // the nearer end.
    const auto number = qvr::text::readDecimalPrefix (text);
    if (number.length == 0)
        return 0.0f;
    if (! std::isfinite (number.value))
        return number.value > 0 ? 1.0f : 0.0f;
    return (float) juce::jlimit (0.0, 1.0, number.value);
}

std::optional<float> nextCycleValue (float v, int numSteps)
{
    if (numSteps < 2)
        return std::nullopt;
    const auto last = numSteps - 1;
    const auto index = (long) std::round ((double) v * last);
    const auto next = ((index + 1) % numSteps + numSteps) % numSteps;
    return (float) ((double) next / last);
}

std::string formatFixed (float value, int decimals)
{
    decimals = juce::jlimit (0, 6, decimals);
    double scale = 1.0;
    for (int i = 0; i < decimals; ++i)
        scale *= 10.0;

    // A float times a small power of ten is exact in a double, so the tie
    // test below sees the value the meter really published.
    const double magnitude = std::fabs ((double) value) * scale;
    const double rounded = magnitude >= 4503599627370496.0 ? magnitude : std::floor (magnitude + 0.5);

    char digits[80];
    std::snprintf (digits, sizeof (digits), "%.0f", rounded);
    std::string text (digits);
    if (decimals > 0)
    {
        if ((int) text.size() <= decimals)
            text.insert (0, (std::size_t) (decimals + 1) - text.size(), '0');
        text.insert (text.size() - (std::size_t) decimals, 1, '.');
    }
    if (std::signbit (value))
        text.insert (0, 1, '-');
    return text;
}

std::string formatFixed (float value, int decimals, float substitute)
{
    return formatFixed (std::isfinite (value) ? value : substitute, decimals);
}

const char* contentTypeFor (Route route)
{
    switch (route)
    {
        case Route::data:
        case Route::instances: return "application/json";
        case Route::set:
        case Route::reset:
        case Route::cycle: return "text/plain";
        case Route::reportPng: return "image/png";
        case Route::reportPdf: return "application/pdf";
        case Route::reportCsv: return "text/csv";
        case Route::reportJson: return "application/json";
        case Route::page: break;
    }
    return "text/html";
}

bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
            return false;
    return true;
}

std::string buildResponse (std::string_view contentType, std::string_view body)
{
    return buildResponse ("200 OK", contentType, body);
}

namespace
{
// `readableAnywhere` adds the header that lets a page of any origin read the
// answer: kept on /data, the page and the plain answers peers have always
// read, left off whatever only the paired page and this machine may have.
std::string response (std::string_view status, std::string_view contentType, std::string_view extraHeaders, std::string_view body,
                      bool readableAnywhere = true)
{
    std::string out;
    out.reserve (160 + extraHeaders.size() + body.size());
    out += "HTTP/1.1 ";
    out += status;
    out += "\r\nContent-Type: ";
    out += contentType;
    // Only text has a charset: not a picture, not a PDF.
    if (contentType.rfind ("image/", 0) != 0 && contentType != "application/pdf")
        out += "; charset=utf-8";
    out += readableAnywhere ? "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n" : "\r\nConnection: close\r\n";
    out += extraHeaders;
    out += "Content-Length: ";
    out += std::to_string (body.size());
    out += "\r\n\r\n";
    out += body;
    return out;
}

// 'unsafe-inline' is what a one-document page needs for its script, style
// and button handlers; it never shows text from a request, so nothing can be
// injected into it. Everything else is shut: no other source, no plug-ins,
// no forms, no base, no framing (the old header for browsers without the
// policy's frame-ancestors).
constexpr std::string_view kPageHeaders = "X-Frame-Options: DENY\r\n"
                                          "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
                                          "style-src 'unsafe-inline'; connect-src 'self'; base-uri 'none'; "
                                          "form-action 'none'; frame-ancestors 'none'\r\n";
} // namespace

std::string buildResponse (std::string_view status, std::string_view contentType, std::string_view body)
{
    return response (status, contentType, {}, body);
}

std::string pageResponse (std::string_view body)
{
    return response ("200 OK", contentTypeFor (Route::page), kPageHeaders, body);
}

std::string privateResponse (std::string_view contentType, std::string_view body)
{
    return response ("200 OK", contentType, "Cache-Control: no-store\r\n", body, false);
}

std::string forbiddenResponse()
{
    return buildResponse ("403 Forbidden", "text/plain", "forbidden");
}

std::string reportResponse (Route route, std::string_view body)
{
    return privateResponse (contentTypeFor (route), body);
}

std::string reportUnavailableResponse()
{
    return response ("503 Service Unavailable", "text/plain", "Cache-Control: no-store\r\n", "report unavailable", false);
}

std::string keyRequiredResponse()
{
    return response ("403 Forbidden", "text/plain", "Cache-Control: no-store\r\n", "forbidden", false);
}

std::string busyResponse()
{
    return response ("503 Service Unavailable", "text/plain", "Retry-After: 1\r\n", "busy");
}
} // namespace qvr::remote
