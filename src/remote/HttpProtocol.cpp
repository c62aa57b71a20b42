#include "remote/HttpProtocol.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvr::remote
{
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
    };

    for (const auto& c : kRoutes)
        if (const auto at = request.find (c.text); at != std::string_view::npos)
            return { c.route, at + c.text.size() };

    return {};
}

Query parseQuery (std::string_view request, std::size_t start)
{
    Query q;
    if (start >= request.size())
        return q;

    auto rest = request.substr (start);
    rest = rest.substr (0, rest.find_first_of (" \r\n"));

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
    // Only the leading decimal number counts ("0.7abc" is 0.7); no hex, no
    // "inf" or "nan", whatever the C library would also accept.
    std::size_t i = 0;
    const auto digitsAt = [&text] (std::size_t at)
    {
        std::size_t n = 0;
        while (at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9')
            ++n;
        return n;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissa = digitsAt (i);
    i += mantissa;
    if (i < text.size() && text[i] == '.')
    {
        const auto frac = digitsAt (i + 1);
        mantissa += frac;
        if (frac > 0 || mantissa > 0)
            i += 1 + frac;
    }
    if (mantissa == 0)
        return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (const auto exp = digitsAt (j); exp > 0)
            i = j + exp;
    }

    const double v = std::strtod (std::string (text.substr (0, i)).c_str(), nullptr);
    if (! std::isfinite (v))
        return v > 0 ? 1.0f : 0.0f;
    return (float) juce::jlimit (0.0, 1.0, v);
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

namespace
{
void appendString (std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if ((unsigned char) c < 0x20)
        {
            char esc[8];
            std::snprintf (esc, sizeof (esc), "\\u%04x", (unsigned) (unsigned char) c);
            out += esc;
        }
        else
        {
            out += c;
        }
    }
    out += '"';
}

struct JsonWriter
{
    std::string out = "{";

    void key (const char* name)
    {
        if (out.size() > 1)
            out += ',';
        out += '"';
        out += name;
        out += "\":";
    }
    void number (const char* name, float v, int decimals, float substitute)
    {
        key (name);
        out += formatFixed (v, decimals, substitute);
    }
    void integer (const char* name, int v)
    {
        key (name);
        out += std::to_string (v);
    }
    void boolean (const char* name, bool v)
    {
        key (name);
        out += v ? "true" : "false";
    }
    void text (const char* name, const std::string& v)
    {
        key (name);
        appendString (out, v);
    }
};
} // namespace

std::string buildDataJson (const DataSnapshot& s)
{
    JsonWriter w;
    w.out.reserve (512);
    w.number ("peakL", s.peakL, 1, -100.0f);
    w.number ("peakR", s.peakR, 1, -100.0f);
    w.number ("rmsL", s.rmsL, 1, -100.0f);
    w.number ("rmsR", s.rmsR, 1, -100.0f);
    w.number ("vuL", s.vuL, 1, -100.0f);
    w.number ("vuR", s.vuR, 1, -100.0f);
    w.number ("phase", s.phase, 2, 0.0f);
    w.number ("dcL", s.dcL, 3, 0.0f);
    w.number ("dcR", s.dcR, 3, 0.0f);
    w.number ("balance", s.balance, 2, 0.0f);
    w.integer ("overL", s.overL);
    w.integer ("overR", s.overR);
    w.integer ("vuCal", -10);
    w.number ("lufs", s.lufs, 1, -100.0f);
    w.number ("lufsS", s.lufsS, 1, -100.0f);
    w.number ("lufsI", s.lufsI, 1, -100.0f);
    w.number ("lra", s.lra, 1, 0.0f);
    w.number ("lufsMaxM", s.lufsMaxM, 1, -100.0f);
    w.number ("tpMax", s.tpMax, 1, -100.0f);
    w.boolean ("lufsAuto", s.lufsAuto);
    w.text ("pdm", s.ditherMode.text);
    w.number ("ndm", s.ditherMode.normalised, 3, 0.0f);
    w.text ("pdb", s.ditherBits.text);
    w.number ("ndb", s.ditherBits.normalised, 3, 0.0f);
    w.text ("pph", s.peakHold.text);
    w.number ("nph", s.peakHold.normalised, 3, 0.0f);
    w.text ("prw", s.rmsWindow.text);
    w.number ("nrw", s.rmsWindow.normalised, 3, 0.0f);
    // Decided on the value as it is written, so the switch and its number agree.
    const auto dcText = formatFixed (s.dcRemove.normalised, 3, 0.0f);
    w.boolean ("dcOn", std::strtod (dcText.c_str(), nullptr) > 0.5);
    w.out += '}';
    return w.out;
}

const char* contentTypeFor (Route route)
{
    switch (route)
    {
        case Route::data: return "application/json";
        case Route::set:
        case Route::reset:
        case Route::cycle: return "text/plain";
        case Route::page: break;
    }
    return "text/html";
}

std::string buildResponse (std::string_view contentType, std::string_view body)
{
    std::string out;
    out.reserve (160 + body.size());
    out += "HTTP/1.1 200 OK\r\nContent-Type: ";
    out += contentType;
    out += "; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: ";
    out += std::to_string (body.size());
    out += "\r\n\r\n";
    out += body;
    return out;
}
} // namespace qvr::remote
