#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    instances,
    reportPng,
    reportPdf,
    reportCsv,
    reportJson,
    page
};

// Only the first bytes of a request are looked at for its request line; the
// rest of an over-long line is read and dropped.
constexpr std::size_t kRequestLineBytes = 2047;

// The request line: from the first byte that is not a line break (a stray
// empty line before it is allowed) to the end of that line, within the first
// kRequestLineBytes bytes.
std::string_view requestLine (std::string_view request);

struct RouteMatch
{
    Route route = Route::page;
    // Offset in the request just past the matched route text (0 for the page).
    std::size_t end = 0;
};

// The route is chosen from the request line only, never from a header: the
// line must begin with "GET /data", "GET /set?", "GET /reset", "GET /cycle?"
// or "GET /instances" (so "GET /database" is still the data). Anything else
// is the page.
RouteMatch chooseRoute (std::string_view request);

// True for the routes that change something.
bool isControl (Route route);
// True for the session report's routes (read-only, answered when drawn).
bool isReport (Route route);
// True for the read-only routes that, from another machine, need the pairing
// key as control does: the instance list (track names, other instances) and
// the session report.
bool isKeyedRead (Route route);

struct Header
{
    std::string_view name, value; // value trimmed of spaces and tabs
};

struct HeaderBlock
{
    std::vector<Header> headers;
    bool complete = false; // the blank line that ends the block was seen
};

// The header lines between the request line and the blank line, in order.
// A line without a colon, and a last line that was cut off, are left out.
HeaderBlock readHeaders (std::string_view request);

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

// Case-insensitive comparison of ASCII text (header names, host names).
bool equalsIgnoringCase (std::string_view a, std::string_view b);

const char* contentTypeFor (Route route);

// The whole response: status line, headers (Content-Length in UTF-8 bytes), body.
std::string buildResponse (std::string_view contentType, std::string_view body);
std::string buildResponse (std::string_view status, std::string_view contentType, std::string_view body);

// The page's answer: a 200 like any other, plus headers that keep every other
// site from framing it (a framed page under a decoy would turn the user's
// clicks into our own same-origin requests) and a policy that lets the page
// run nothing but its own inline script and style and talk only to us.
std::string pageResponse (std::string_view body);

// A 200 that no cache keeps and no page of another origin may read: for the
// answers only the paired page and this machine may have (the instance list,
// the session report).
std::string privateResponse (std::string_view contentType, std::string_view body);

// The answer to a control request that did not come from our own page.
std::string forbiddenResponse();

// A report's answer: its content type (the picture without a charset), and
// never cached, since every request should see the session as it is now.
std::string reportResponse (Route route, std::string_view body);
// The answer when the report cannot be had (no one draws it, or the meter
// kept changing it while it was copied).
std::string reportUnavailableResponse();

// The answer to a request for the instance list or the report without the
// pairing key (see keyedReadAllowed): like forbiddenResponse, but readable by
// no other origin.
std::string keyRequiredResponse();

// The answer when every place for unpaired clients is taken by answers still
// being sent (see HttpServer): short enough to go out at once.
std::string busyResponse();

} // namespace qvr::remote
