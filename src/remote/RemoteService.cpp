#include "remote/RemoteService.h"

#include "remote/HttpProtocol.h"
#include "remote/RemotePage.h"

namespace qvr::remote
{
namespace
{
// Parameter IDs are plain ASCII; anything else cannot name one, and is kept
// away from text conversions that expect valid characters.
bool isPlainId (const std::string& id)
{
    if (id.empty())
        return false;
    for (const char c : id)
        if ((unsigned char) c <= 0x20 || (unsigned char) c >= 0x7f)
            return false;
    return true;
}
} // namespace

std::string respond (std::string_view request, RemoteControls& controls, const Pairing& pairing)
{
    const auto match = chooseRoute (request);
    if (isControl (match.route) && ! controlAllowed (readHeaders (request), pairing))
        return forbiddenResponse();
    if (isKeyedRead (match.route) && ! controlAllowed (readHeaders (request), pairing))
        return keyRequiredResponse();

    const char* type = contentTypeFor (match.route);
    switch (match.route)
    {
        case Route::data:
        {
            DataSnapshot s;
            controls.fill (s);
            return buildResponse (type, buildDataJson (s));
        }
        case Route::set:
        {
            const auto q = parseQuery (request, match.end);
            if (q.hasValue && isPlainId (q.id))
                controls.setParameter (q.id, setValueFromText (q.value));
            break;
        }
        case Route::cycle:
        {
            const auto q = parseQuery (request, match.end);
            if (isPlainId (q.id))
                controls.cycleParameter (q.id);
            break;
        }
        case Route::reset: controls.resetStatistics(); break;
        case Route::instances:
        {
            // Other instances' keys go only to a page that holds ours: a
            // program on this machine may read the list, but not the keys.
            const bool withKeys = keyPresented (readHeaders (request), pairing);
            return privateResponse (type, buildInstancesJson (controls.instances(), controls.ownPort(), withKeys));
        }
        case Route::reportPng:
        case Route::reportPdf:
        case Route::reportCsv:
        case Route::reportJson:
            // Drawn off this thread by the owner's report service when it
            // has one (see HttpServer::setDeferrer).
            return reportUnavailableResponse();
        case Route::page: return pageResponse (kRemotePage);
    }
    return buildResponse (type, "ok");
}

bool isPrivileged (std::string_view request, const Pairing& pairing)
{
    return pairing.peerIsLoopback || keyPresented (readHeaders (request), pairing);
}

bool reportAllowed (std::string_view request, const Pairing& pairing)
{
    return isReport (chooseRoute (request).route) && controlAllowed (readHeaders (request), pairing);
}
} // namespace qvr::remote
