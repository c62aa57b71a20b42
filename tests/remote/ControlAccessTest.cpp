// Who may change the plug-in: the pure rules over the request's headers,
// and the answer a refused control request gets (the routes themselves run
// against a recording stand-in for the processor).
#include "remote/ControlAccess.h"
#include "remote/PairingKey.h"
#include "remote/RemotePage.h"
#include "remote/RemoteService.h"

#include <set>

#include <gtest/gtest.h>

using namespace qvr::remote;

TEST (ControlAccess, HostIsAnAddressOrLocalhost)
{
    struct Case { std::string_view host; bool address; };
    const Case cases[] = {
        { "127.0.0.1", true }, { "127.0.0.1:9881", true }, { "192.168.1.20:9500", true }, { "0.0.0.0", true },
        { "255.255.255.255:1", true }, { "localhost", true }, { "LOCALHOST:9881", true }, { "[::1]:9881", true },
        { "[::ffff:127.0.0.1]", true },
        { "evil.example", false }, { "evil.example:9881", false }, { "localhost.evil.example", false },
        { "127.0.0.1.nip.io:9881", false }, { "localhost.", false }, { "127.1", false }, { "0x7f.0.0.1", false },
        { "2130706433", false }, { "256.0.0.1", false }, { "01.2.3.4", false }, { "1.2.3.4.5", false },
        { "1.2.3.", false }, { "", false }, { ":9881", false }, { "127.0.0.1:", false }, { "127.0.0.1:98810", false },
        { "127.0.0.1:http", false }, { "[evil]", false }, { "[::1", false }, { "127.0.0.1 evil", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isAddressHost (c.host), c.address) << c.host;
}

TEST (ControlAccess, LoopbackHostsAreThisMachineOnly)
{
    struct Case { std::string_view host; bool loopback; };
    const Case cases[] = {
        { "127.0.0.1", true }, { "127.0.0.1:9881", true }, { "127.255.0.9:1", true }, { "localhost", true },
        { "LocalHost:9881", true }, { "[::1]", true }, { "[::1]:9881", true },
        { "192.168.1.20:9881", false }, { "10.0.0.1", false }, { "0.0.0.0", false }, { "128.0.0.1", false },
        { "127.0.0.1.nip.io", false }, { "localhost.evil.example", false }, { "[::2]", false }, { "[::ffff:127.0.0.1]", false },
        { "127.0.0.1:99999", false }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isLoopbackHost (c.host), c.loopback) << c.host;
}

TEST (ControlAccess, PairingKeysAreFreshRandomAndCompareWhole)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i)
    {
        const auto key = makePairingKey();
        ASSERT_EQ (key.size(), 22u); // 128 bits in base64url
        EXPECT_EQ (key.find_first_not_of ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
        EXPECT_TRUE (seen.insert (key).second) << key;
    }

    const std::string key = makePairingKey();
    EXPECT_TRUE (pairingKeyMatches (key, key));
    for (const auto& other : { std::string(), key.substr (1), key + "A", std::string (key).replace (21, 1, key[21] == 'A' ? "B" : "A"),
                               std::string (key).replace (0, 1, key[0] == 'A' ? "B" : "A") })
        EXPECT_FALSE (pairingKeyMatches (key, other)) << other;
    EXPECT_FALSE (pairingKeyMatches ("", "")); // no key: nothing matches
}

TEST (ControlAccess, BrowsersMarkingAnotherOriginAreRefused)
{
    // From this machine: loopback Hosts keep the rules over the browser's marks.
    struct Case { const char* headers; bool allowed; };
    const Case cases[] = {
        // Programs: no browser marks at all.
        { "", true },
        { "Host: 127.0.0.1:9881\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n", true },
        { "Host: localhost:9881\r\n", true },
        { "Host: [::1]:9881\r\n", true },
        // Our own page (fetch from it) and a typed address.
        { "Host: 127.0.0.1:9881\r\nSec-Fetch-Site: same-origin\r\nReferer: http://127.0.0.1:9881/\r\n", true },
        { "Host: 127.0.0.1:9881\r\nSec-Fetch-Site: none\r\n", true },
        { "Host: 127.0.0.1:9881\r\nOrigin: http://127.0.0.1:9881\r\nSec-Fetch-Site: same-origin\r\n", true },
        { "host: localhost:9881\r\norigin: HTTP://LOCALHOST:9881\r\nsec-fetch-site: Same-Origin\r\n", true },
        // Another site, or another port of the same machine.
        { "Host: 127.0.0.1:9881\r\nSec-Fetch-Site: cross-site\r\n", false },
        { "Host: 127.0.0.1:9881\r\nSec-Fetch-Site: same-site\r\n", false },
        { "Host: 127.0.0.1:9881\r\nSec-Fetch-Site: whatever\r\n", false },
        { "Host: 127.0.0.1:9881\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n", false },
        { "Host: 127.0.0.1:9881\r\nOrigin: http://127.0.0.1:8000\r\n", false },
        { "Host: 127.0.0.1:9881\r\nOrigin: http://evil.example\r\n", false },
        { "Host: 127.0.0.1:9881\r\nOrigin: null\r\n", false },
        { "Host: 127.0.0.1:9881\r\nOrigin: https://127.0.0.1:9881\r\n", false },
        { "Host: 127.0.0.1:9881\r\nOrigin: http://127.0.0.1:9881/\r\n", false },
        { "Host: 127.0.0.1:9881\r\nOrigin: http://127.0.0.1:98810\r\n", false },
        { "Origin: http://127.0.0.1:9881\r\n", false }, // an origin, but no host to be it
        // DNS rebinding: the browser names the hostile domain it thinks it talks to.
        { "Host: evil.example:9881\r\nSec-Fetch-Site: same-origin\r\n", false },
        { "Host: evil.example:9881\r\nOrigin: http://evil.example:9881\r\n", false },
        { "Host: 127.0.0.1:9881\r\nHost: evil.example:9881\r\n", false },
        { "Host: 127.0.0.1:9881\r\nHost: 10.0.0.1:9881\r\n", false },
        { "Host: \r\n", false },
    };
    for (const auto& c : cases)
    {
        const auto request = std::string ("GET /reset HTTP/1.1\r\n") + c.headers + "\r\n";
        EXPECT_EQ (controlAllowed (readHeaders (request), { "k", true }), c.allowed) << c.headers;
    }

    // A header block that never ended (cut short, or too long to keep) may
    // hide a refusing header.
    EXPECT_FALSE (controlAllowed (readHeaders ("GET /reset HTTP/1.1\r\nHost: 127.0.0.1\r\n"), { "k", true }));
}

TEST (ControlAccess, LanHostsAndOtherMachinesNeedThePairingKey)
{
    // Browsers send no marks to a LAN address: only the key tells our page
    // (which read it from the QR code) from any other page.
    const std::string key = "0123456789abcdefABCDEF";
    const std::string lan = "Host: 192.168.1.20:9881\r\n";
    struct Case { std::string headers; bool fromThisMachine; bool allowed; };
    const Case cases[] = {
        { lan, true, false },
        { lan + "X-Varnolt-Key: " + key + "\r\n", true, true },
        { lan + "x-varnolt-key:  " + key + " \r\n", true, true },
        { lan + "X-Varnolt-Key: 0123456789abcdefABCDEG\r\n", true, false },
        { lan + "X-Varnolt-Key: " + key.substr (1) + "\r\n", true, false },
        { lan + "X-Varnolt-Key: \r\n", true, false },
        { lan + "X-Varnolt-Key: " + key + "\r\nX-Varnolt-Key: wrong\r\n", true, false },
        { lan + "Sec-Fetch-Site: same-origin\r\nOrigin: http://192.168.1.20:9881\r\n", true, false },
        // The key does not lift the other rules.
        { lan + "X-Varnolt-Key: " + key + "\r\nSec-Fetch-Site: cross-site\r\n", true, false },
        { "Host: evil.example:9881\r\nX-Varnolt-Key: " + key + "\r\n", true, false },
        // Another machine naming a loopback Host is still another machine.
        { "Host: 127.0.0.1:9881\r\n", false, false },
        { "", false, false },
        { "Host: 127.0.0.1:9881\r\nX-Varnolt-Key: " + key + "\r\n", false, true },
        { lan + "X-Varnolt-Key: " + key + "\r\n", false, true },
    };
    for (const auto& c : cases)
    {
        const auto request = "GET /cycle?p=ditherMode HTTP/1.1\r\n" + c.headers + "\r\n";
        EXPECT_EQ (controlAllowed (readHeaders (request), { key, c.fromThisMachine }), c.allowed) << c.headers << c.fromThisMachine;
    }

    // Without a key (the generator failed) nothing from the LAN is let through.
    EXPECT_FALSE (controlAllowed (readHeaders ("GET /reset HTTP/1.1\r\n" + lan + "X-Varnolt-Key: \r\n\r\n"), { "", true }));
}

namespace
{
struct Recorder : RemoteControls
{
    int fills = 0, sets = 0, cycles = 0, resets = 0;
    std::string lastId;
    float lastValue = -1.0f;
    void fill (DataSnapshot&) override { ++fills; }
    void setParameter (const std::string& id, float v) override { ++sets; lastId = id; lastValue = v; }
    void cycleParameter (const std::string& id) override { ++cycles; lastId = id; }
    void resetStatistics() override { ++resets; }
    int changes() const { return sets + cycles + resets; }
};
} // namespace

TEST (ControlAccess, RefusedControlsAnswer403AndChangeNothingWhileDataStaysReadable)
{
    const Pairing pairing { "k", true };
    const auto respond = [&pairing] (std::string_view request, RemoteControls& r) { return qvr::remote::respond (request, r, pairing); };
    const std::string crossSite = " HTTP/1.1\r\nHost: 127.0.0.1:9881\r\nSec-Fetch-Site: cross-site\r\n\r\n";
    for (const char* path : { "/set?p=dcRemove&v=1", "/cycle?p=ditherMode", "/reset" })
    {
        Recorder r;
        EXPECT_EQ (respond (std::string ("GET ") + path + crossSite, r), forbiddenResponse()) << path;
        EXPECT_EQ (r.changes(), 0) << path;
    }

    Recorder r;
    EXPECT_EQ (respond ("GET /data" + crossSite, r).rfind ("HTTP/1.1 200 OK\r\nContent-Type: application/json", 0), 0u);
    EXPECT_EQ (r.fills, 1);
    EXPECT_EQ (respond ("GET /" + crossSite, r), pageResponse (qvr::remote::kRemotePage));

    const std::string fromPage = " HTTP/1.1\r\nHost: 127.0.0.1:9881\r\nSec-Fetch-Site: same-origin\r\n\r\n";
    EXPECT_EQ (respond ("GET /set?p=dcRemove&v=7" + fromPage, r), buildResponse ("text/plain", "ok"));
    EXPECT_EQ (r.sets, 1);
    EXPECT_EQ (r.lastId, "dcRemove");
    EXPECT_EQ (r.lastValue, 1.0f);
    respond ("GET /cycle?p=ditherBits" + fromPage, r);
    respond ("GET /reset" + fromPage, r);
    EXPECT_EQ (r.cycles, 1);
    EXPECT_EQ (r.resets, 1);

    // Ids that can name no parameter never reach the owner; the answer is still "ok".
    for (const char* path : { "/set?p=dcRemove", "/set?v=1", "/cycle?p=", "/cycle?p=a\x01", "/set?p=\xff&v=1" })
        EXPECT_EQ (respond (std::string ("GET ") + path + fromPage, r), buildResponse ("text/plain", "ok")) << path;
    EXPECT_EQ (r.changes(), 3);
}
