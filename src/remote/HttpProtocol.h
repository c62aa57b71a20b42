#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The pure half of the remote meter service: everything between the bytes a
// client sent and the bytes we answer, with no sockets, threads or processor.
namespace qvr::remote
{
enum class Route
{
    data,
    set,
    reset,
    cycle,
    page
};

struct RouteMatch
{
    Route route = Route::page;
    // Offset just past the matched route text in the request (0 for the page).
    std::size_t end = 0;
};

// The first route whose text occurs anywhere in the request wins, in the order
// "GET /data", "GET /set?", "GET /reset", "GET /cycle?"; anything else is the page.
RouteMatch chooseRoute (std::string_view request);

struct Query
{
    std::string id;
    std::string value;
    bool hasId = false;
    bool hasValue = false;
};

// Reads "p=" and "v=" pieces from the query that starts at `start` and runs to
// the first space or line break. Later pieces override earlier ones; nothing
// is percent-decoded.
Query parseQuery (std::string_view request, std::size_t start);

// The /set value: leading decimal number, 0 when unparsable, clamped to 0..1.
float setValueFromText (std::string_view text);

// The /cycle step: from normalised value v of a parameter with `numSteps`
// steps, the normalised value of the next step, wrapping to the first.
// Nothing for parameters with fewer than two steps.
std::optional<float> nextCycleValue (float v, int numSteps);

// Fixed-point text, rounded half up on the magnitude; a negative value that
// rounds to zero keeps its sign ("-0.0"). Non-finite values take `substitute`.
// Works on the float's exact value, so -14.25f (exactly representable) reads -14.3.
std::string formatFixed (float value, int decimals);
std::string formatFixed (float value, int decimals, float substitute);

struct DataSnapshot
{
    float peakL = -100.0f, peakR = -100.0f;
    float rmsL = -100.0f, rmsR = -100.0f;
    float vuL = -100.0f, vuR = -100.0f;
    float phase = 0.0f;
    float dcL = 0.0f, dcR = 0.0f;
    float balance = 0.0f;
    int overL = 0, overR = 0;
    float lufs = -100.0f, lufsS = -100.0f, lufsI = -100.0f;
    float lra = 0.0f;
    float lufsMaxM = -100.0f, tpMax = -100.0f;
    bool lufsAuto = true;

    struct Param
    {
        std::string text;
        float normalised = 0.0f;
    };
    Param ditherMode, ditherBits, peakHold, rmsWindow, dcRemove;
};

// The data JSON: one line, fixed member order, no white space.
std::string buildDataJson (const DataSnapshot& s);

const char* contentTypeFor (Route route);

// The whole response: status line, headers (Content-Length in UTF-8 bytes), body.
std::string buildResponse (std::string_view contentType, std::string_view body);
} // namespace qvr::remote
