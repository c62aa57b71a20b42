// Arbitrary request bytes through the whole request handling (route from the
// request line, headers and the control rules with the pairing key, query
// parsing, the data JSON)
// against a stand-in owner: the answer is always one well-formed 200, a
// 403, or (for a report, which this owner cannot draw) the 503; its
// Content-Length matches its body, and what reaches the owner is in range.
// From another machine, control, the instance list and the report answer
// only a request that holds the key, and those answers are never readable
// by another origin; only such a request is served from the reserve.
#include "remote/HttpProtocol.h"
#include "remote/RemoteService.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

using namespace qvr::remote;

namespace
{
struct StandIn : RemoteControls
{
    const uint8_t* data;
    size_t size;

    // Readings made of the request's own bytes, to reach the formatter's corners.
    void fill (DataSnapshot& s) override
    {
        float* numbers[] = { &s.peakL, &s.phase, &s.dcL, &s.balance, &s.target, &s.dcRemove };
        for (size_t i = 0; i < sizeof (numbers) / sizeof (numbers[0]) && (i + 1) * sizeof (float) <= size; ++i)
            std::memcpy (numbers[i], data + i * sizeof (float), sizeof (float));
    }
    void setParameter (const std::string& id, float v) override
    {
        if (id.empty() || ! (v >= 0.0f && v <= 1.0f))
            __builtin_trap();
        for (int steps : { 0, 1, 2, 3, 4 })
            if (auto next = nextCycleValue (v, steps))
                if (! (*next >= 0.0f && *next <= 1.0f))
                    __builtin_trap();
    }
    void cycleParameter (const std::string& id) override
    {
        if (id.empty() || id.find (' ') != std::string::npos)
            __builtin_trap();
    }
    void resetStatistics() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view request (reinterpret_cast<const char*> (data), size);
    if (chooseRoute (request).end > size)
        __builtin_trap();

    StandIn owner;
    owner.data = data;
    owner.size = size;
    // The request's length picks where the connection comes from.
    const Pairing pairing { "0123456789abcdefABCDEF", size % 2 == 1 };
    const std::string response = respond (request, owner, pairing);
    const auto route = chooseRoute (request).route;
    const bool holdsKey = request.find (pairing.key) != std::string_view::npos;
    if (! pairing.peerIsLoopback && isPrivileged (request, pairing) && ! holdsKey)
        __builtin_trap();
    if (pairing.peerIsLoopback && ! isPrivileged (request, pairing))
        __builtin_trap();
    if (reportAllowed (request, pairing) && (! isReport (route) || (! pairing.peerIsLoopback && ! holdsKey)))
        __builtin_trap();
    if (response == forbiddenResponse() || response == keyRequiredResponse())
        return 0;
    if (isKeyedRead (route) && response.find ("Access-Control-Allow-Origin") != std::string::npos)
        __builtin_trap();
    if (response == reportUnavailableResponse())
    {
        if (! isReport (route))
            __builtin_trap();
        return 0;
    }

    const auto headerEnd = response.find ("\r\n\r\n");
    if (response.rfind ("HTTP/1.1 200 OK\r\n", 0) != 0 || headerEnd == std::string::npos)
        __builtin_trap();
    // Control, the list and the report from the LAN answer only with the key.
    if (! pairing.peerIsLoopback && (isControl (route) || isKeyedRead (route)) && ! holdsKey)
        __builtin_trap();
    const auto length = "Content-Length: " + std::to_string (response.size() - headerEnd - 4); // the last header
    if (headerEnd < length.size() || response.compare (headerEnd - length.size(), length.size(), length) != 0)
        __builtin_trap();
    const auto body = response.substr (headerEnd + 4);
    if (body.rfind ("{", 0) == 0 && (body.find ("nan") != std::string::npos || body.find ("inf") != std::string::npos))
        __builtin_trap();
    return 0;
}
