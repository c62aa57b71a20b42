// Arbitrary request bytes through route choice, query parsing and the
// response: the answer is always one well-formed 200 response whose
// Content-Length matches its body, and the parsed pieces stay in range.
#include "remote/HttpProtocol.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

using namespace qvr::remote;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The server reads at most 2047 bytes into a zeroed buffer, so the text it
    // sees stops at the first NUL.
    const size_t cap = size < 2047 ? size : 2047;
    const std::string request (reinterpret_cast<const char*> (data), strnlen (reinterpret_cast<const char*> (data), cap));

    const auto match = chooseRoute (request);
    if (match.end > request.size())
        __builtin_trap();

    if (match.route == Route::set || match.route == Route::cycle)
    {
        const auto query = parseQuery (request, match.end);
        const float v = setValueFromText (query.value);
        if (! (v >= 0.0f && v <= 1.0f))
            __builtin_trap();
        for (int steps : { 0, 1, 2, 3, 4 })
            if (auto next = nextCycleValue (v, steps))
                if (! (*next >= 0.0f && *next <= 1.0f))
                    __builtin_trap();
    }

    // Build a reply from the bytes as numbers too, to reach the formatter's corners.
    DataSnapshot snapshot;
    if (size >= sizeof (float) * 3)
    {
        std::memcpy (&snapshot.peakL, data, sizeof (float));
        std::memcpy (&snapshot.phase, data + 4, sizeof (float));
        std::memcpy (&snapshot.dcL, data + 8, sizeof (float));
    }
    const std::string body = match.route == Route::data ? buildDataJson (snapshot) : std::string ("ok");
    const std::string response = buildResponse (contentTypeFor (match.route), body);

    const auto headerEnd = response.find ("\r\n\r\n");
    if (response.rfind ("HTTP/1.1 200 OK\r\n", 0) != 0 || headerEnd == std::string::npos)
        __builtin_trap();
    if (response.find ("Content-Length: " + std::to_string (body.size()) + "\r\n") == std::string::npos)
        __builtin_trap();
    if (response.size() != headerEnd + 4 + body.size())
        __builtin_trap();
    if (body.find ("nan") != std::string::npos || body.find ("inf") != std::string::npos)
        __builtin_trap();
    return 0;
}
