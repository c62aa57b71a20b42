// The server thread of a live processor, spoken to over real loopback sockets:
// every route, the changes it posts to the message thread, and bad clients.
#include "RemoteTestSupport.h"
#include "ServedProcessor.h"
#include "remote/HttpProtocol.h"
#include "remote/RemotePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using namespace remote_test;

namespace
{
class HttpServerTest : public ServedProcessorTest
{
protected:
    float value (const char* id) { return processor->parameters.getParameter (id)->getValue(); }
    juce::String text (const char* id) { return processor->parameters.getParameter (id)->getCurrentValueAsText(); }

    void setIndex (const char* id, int index)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
    }

    std::vector<float> allValues()
    {
        std::vector<float> v;
        for (auto* p : processor->getParameters())
            v.push_back (p->getValue());
        return v;
    }

    // Changes arrive in order on the message thread: once a later marker
    // change has landed, every earlier request has been dealt with.
    void flushPostedChanges()
    {
        const bool wasOn = value ("dcRemove") > 0.5f;
        ASSERT_EQ (get (port, wasOn ? "/set?p=dcRemove&v=0" : "/set?p=dcRemove&v=1").body, "ok");
        ASSERT_TRUE (pumpUntil ([&] { return (value ("dcRemove") > 0.5f) != wasOn; }));
        processor->parameters.getParameter ("dcRemove")->setValueNotifyingHost (wasOn ? 1.0f : 0.0f);
    }

};

const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                             "Access-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok";

std::string headFor (const char* type, std::size_t length)
{
    return std::string ("HTTP/1.1 200 OK\r\nContent-Type: ") + type
           + "; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: "
           + std::to_string (length);
}

// The page's head less the two headers that forbid framing it, which must
// both be there (and nothing else may differ from any other answer's head).
std::string withoutFramingHeaders (std::string head)
{
    for (const char* line : { "\r\nX-Frame-Options: DENY", "\r\nContent-Security-Policy: " })
    {
        const auto at = head.find (line);
        if (at == std::string::npos)
            return "missing" + std::string (line);
        head.erase (at, head.find ("\r\n", at + 2) - at);
    }
    return head;
}
} // namespace

TEST_F (HttpServerTest, EveryRouteAnswersWithExactHeadersAndLength)
{
    struct Case { const char* request; const char* type; };
    const Case cases[] = {
        { "GET /data HTTP/1.1\r\n\r\n", "application/json" },
        { "GET /database HTTP/1.1\r\n\r\n", "application/json" },
        { "GET /set HTTP/1.1\r\n\r\n", "text/html" },
        { "GET / HTTP/1.1\r\n\r\n", "text/html" },
        { "POST /data HTTP/1.1\r\n\r\n", "text/html" },
        { "GET /cycle?p=nosuch HTTP/1.1\r\n\r\n", "text/plain" },
        { "GET /set?p=nosuch&v=1 HTTP/1.1\r\n\r\n", "text/plain" },
        { "GET /reset HTTP/1.1\r\n\r\n", "text/plain" },
    };
    for (const auto& c : cases)
    {
        const auto r = request (port, c.request);
        ASSERT_TRUE (r.connected) << c.request;
        const bool page = std::string_view (c.type) == "text/html";
        EXPECT_EQ (page ? withoutFramingHeaders (r.head) : r.head, headFor (c.type, r.body.size())) << c.request;
        if (page)
        {
            EXPECT_NE (r.head.find ("frame-ancestors 'none'"), std::string::npos) << r.head;
        }
    }

    EXPECT_EQ (request (port, "GET /reset HTTP/1.1\r\n\r\n").raw, kOkReply);
    EXPECT_EQ (get (port, "/anything").body, qvr::remote::kRemotePage);
}

TEST_F (HttpServerTest, DataCarriesEveryPublishedValueUnderItsOwnKey)
{
    // Distinct values everywhere, so a reading copied from its neighbour
    // (vuR from vuL, say) shows.
    struct Value { const char* key; std::atomic<float>& source; float value; const char* text; };
    auto& p = *processor;
    const Value values[] = {
        { "peakL", p.peakL, -1.5f, "-1.5" }, { "peakR", p.peakR, -2.5f, "-2.5" }, { "rmsL", p.rmsL, -3.5f, "-3.5" },
        { "rmsR", p.rmsR, -4.5f, "-4.5" }, { "vuL", p.vuL, -5.5f, "-5.5" }, { "vuR", p.vuR, -6.5f, "-6.5" },
        { "phase", p.phase, 0.25f, "0.25" }, { "dcL", p.dcL, 0.125f, "0.125" }, { "dcR", p.dcR, -0.375f, "-0.375" },
        { "balance", p.balance, 1.75f, "1.75" }, { "lufs", p.lufs, -7.5f, "-7.5" }, { "lufsS", p.lufsS, -8.5f, "-8.5" },
        { "lufsI", p.lufsI, -9.5f, "-9.5" }, { "lra", p.lra, 10.5f, "10.5" }, { "lufsMaxM", p.lufsMaxM, -11.5f, "-11.5" },
        { "tpMax", p.tpMax, -12.5f, "-12.5" }, { "target", p.lufsTarget, -13.5f, "-13.5" },
    };
    for (const auto& v : values)
        v.source = v.value;
    p.overL = 17;
    p.overR = 23;
    p.lufsAutoReset = false;
    setIndex ("ditherMode", 3);
    setIndex ("ditherBits", 1);
    setIndex ("peakHold", 2);
    setIndex ("rmsWindow", 0);
    p.parameters.getParameter ("dcRemove")->setValueNotifyingHost (1.0f);

    const auto body = get (port, "/data").body;
    for (const auto& v : values)
        EXPECT_NE (body.find ("\"" + std::string (v.key) + "\":" + v.text + ","),
                   std::string::npos) << v.key << " in " << body;
    for (const char* expected : { "\"overL\":17,\"overR\":23,\"vuCal\":-10,", "\"lufsAuto\":false,",
                                  "\"pdm\":\"Auto Black\",\"ndm\":1.000,", "\"pdb\":\"20-bit\",\"ndb\":0.500,",
                                  "\"pph\":\"2s\",\"nph\":0.667,", "\"prw\":\"100ms\",\"nrw\":0.000,", "\"dcOn\":true," })
        EXPECT_NE (body.find (expected), std::string::npos) << expected << " in " << body;

    // Non-finite readings take their substitutes.
    p.lufsI = std::numeric_limits<float>::quiet_NaN();
    p.phase = std::numeric_limits<float>::infinity();
    const auto again = get (port, "/data").body;
    EXPECT_NE (again.find ("\"lufsI\":-100.0,"), std::string::npos) << again;
    EXPECT_NE (again.find ("\"phase\":0.00,"), std::string::npos) << again;
}

TEST_F (HttpServerTest, SetClampsItsValueAndLandsOnTheMessageThread)
{
    struct Case { const char* path; float expected; };
    const Case cases[] = {
        { "/set?p=dcRemove&v=7", 1.0f },
        { "/set?p=dcRemove&v=-3", 0.0f },
        { "/set?p=dcRemove&v=1", 1.0f },
        { "/set?p=dcRemove&v=banana", 0.0f },      // unparsable sets 0
        { "/set?p=peakHold&v=1", 1.0f },
        { "/set?v=0&p=peakHold", 0.0f },
        { "/set?p=rmsWindow&v=0.5", 0.5f },
    };
    for (const auto& c : cases)
    {
        const juce::String path (c.path);
        const auto id = path.fromFirstOccurrenceOf ("p=", false, false).upToFirstOccurrenceOf ("&", false, false);
        auto* param = processor->parameters.getParameter (id);
        ASSERT_NE (param, nullptr) << c.path;

        // A distinct starting point, so the change is visible when it lands.
        param->setValueNotifyingHost (c.expected > 0.5f ? 0.0f : 1.0f);
        EXPECT_EQ (get (port, c.path).body, "ok") << c.path;
        EXPECT_TRUE (pumpUntil ([&] { return param->getValue() == c.expected; })) << c.path << " -> " << param->getValue();
    }
}

TEST_F (HttpServerTest, CycleWrapsChoicesAndTogglesTheSwitch)
{
    setIndex ("ditherBits", 2);
    ASSERT_EQ (get (port, "/cycle?p=ditherBits").body, "ok");
    EXPECT_TRUE (pumpUntil ([&] { return text ("ditherBits") == "16-bit"; })) << text ("ditherBits");

    // Two quick presses advance twice.
    setIndex ("ditherMode", 0);
    get (port, "/cycle?p=ditherMode");
    get (port, "/cycle?p=ditherMode");
    EXPECT_TRUE (pumpUntil ([&] { return text ("ditherMode") == "Low"; })) << text ("ditherMode");

    ASSERT_EQ (value ("dcRemove"), 0.0f);
    get (port, "/cycle?p=dcRemove");
    EXPECT_TRUE (pumpUntil ([&] { return value ("dcRemove") == 1.0f; }));
    get (port, "/cycle?p=dcRemove");
    EXPECT_TRUE (pumpUntil ([&] { return value ("dcRemove") == 0.0f; }));
}

TEST_F (HttpServerTest, UnknownOrMissingIdsAndValuesAnswerOkAndChangeNothing)
{
    const auto before = allValues();
    for (const char* path : { "/cycle?p=nosuch", "/cycle?", "/cycle?p=", "/cycle?p=DitherMode", "/set?p=nosuch&v=1",
                              "/set?p=dcRemove", "/set?v=1", "/set?p=dcremove&v=1", "/cycle?p=%64cRemove",
                              "/set?p=\xff\xfe&v=1", "/cycle?p=ditherMode\x01" })
        EXPECT_EQ (get (port, path).body, "ok") << path;

    flushPostedChanges();
    EXPECT_EQ (allValues(), before);
}

TEST_F (HttpServerTest, ResetClearsTheLoudnessStatistics)
{
    processor->lufsI = -14.0f;
    processor->lra = 6.0f;
    processor->tpMax = -0.5f;
    processor->lufsMaxM = -8.0f;
    processor->lufsS = -16.0f;

    ASSERT_EQ (get (port, "/reset").body, "ok");
    ASSERT_TRUE (pumpUntil ([&] { return processor->lufsI.load() == -100.0f; }));
    EXPECT_EQ (processor->lra.load(), 0.0f);
    EXPECT_EQ (processor->tpMax.load(), -100.0f);
    EXPECT_EQ (processor->lufsMaxM.load(), -100.0f);
    EXPECT_TRUE (processor->resetRequested.load());
    EXPECT_EQ (processor->lufsS.load(), -16.0f); // short-term is not a statistic
}

TEST_F (HttpServerTest, ChangesPostedForADestroyedProcessorAreDropped)
{
    ASSERT_EQ (get (port, "/set?p=dcRemove&v=1").body, "ok");
    ASSERT_EQ (get (port, "/reset").body, "ok");
    ASSERT_EQ (get (port, "/cycle?p=ditherMode").body, "ok");
    processor.reset();

    // The queued changes now run against nothing; a later instance is untouched.
    VelkMorvikProcessor next;
    int flushed = 0;
    juce::MessageManager::callAsync ([&] { ++flushed; });
    ASSERT_TRUE (pumpUntil ([&] { return flushed == 1; }));
    EXPECT_EQ (next.parameters.getParameter ("dcRemove")->getValue(), 0.0f);
    EXPECT_EQ (next.parameters.getParameter ("ditherMode")->getValue(), 0.0f);
}

TEST_F (HttpServerTest, ControlsActOnlyForRequestsFromOurOwnPage)
{
    // Each request tries to switch DC removal on; whether it did is read
    // back after a later marker change has landed.
    const std::string set = "GET /set?p=dcRemove&v=1 HTTP/1.1\r\n";
    const std::string key = processor->getPairingKey().toStdString();
    ASSERT_EQ (key.size(), 22u);
    ASSERT_TRUE (processor->getServerAddress().endsWith (":" + juce::String (port) + "/#k=" + key));
    const std::string lan = "Host: 192.168.1.20:" + std::to_string (port) + "\r\n";
    struct Case { std::string request; bool acts; };
    const Case cases[] = {
        // The LAN address, as a phone (or any web page) reaches it: the key decides.
        { set + lan + "\r\n", false },
        { set + lan + "X-Varnolt-Key: " + std::string (22, 'A') + "\r\n\r\n", false },
        { set + lan + "X-Varnolt-Key: " + key + "\r\n\r\n", true },
        { set + lan + "Origin: http://192.168.1.20:" + std::to_string (port) + "\r\nSec-Fetch-Site: same-origin\r\n\r\n", false },
        { set + lan + "Origin: http://192.168.1.20:" + std::to_string (port) + "\r\nSec-Fetch-Site: same-origin\r\nX-Varnolt-Key: "
              + key + "\r\n\r\n", true },
        { "GET /cycle?p=dcRemove HTTP/1.1\r\n" + lan + "\r\n", false },
        { "GET /reset HTTP/1.1\r\n" + lan + "X-Varnolt-Key: nope\r\n\r\n", false },
        // A route hidden in a header is no route: the page, nothing changes.
        { "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Note: GET /set?p=dcRemove&v=1\r\n\r\n", false },
        { "GET /x HTTP/1.1\r\nReferer: GET /set?p=dcRemove&v=1 \r\n\r\n", false },
        // Programs and our own page.
        { set + "\r\n", true },
        { set + "Host: 127.0.0.1:" + std::to_string (port) + "\r\nUser-Agent: curl/7.88.1\r\n\r\n", true },
        { set + "Host: localhost:" + std::to_string (port) + "\r\nSec-Fetch-Site: same-origin\r\n\r\n", true },
        { set + "Host: 127.0.0.1:" + std::to_string (port) + "\r\nOrigin: http://127.0.0.1:" + std::to_string (port)
              + "\r\nSec-Fetch-Site: same-origin\r\n\r\n", true },
        { set + "Host: 127.0.0.1\r\nSec-Fetch-Site: none\r\n\r\n", true },
        { set + "Host: [::1]:" + std::to_string (port) + "\r\n\r\n", true },
        // Other origins, and DNS rebinding.
        { set + "Host: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n\r\n", false },
        { set + "Host: 127.0.0.1\r\nSec-Fetch-Site: same-site\r\n\r\n", false },
        { set + "Host: 127.0.0.1\r\nOrigin: http://127.0.0.1:8000\r\n\r\n", false },
        { set + "Host: 127.0.0.1\r\nOrigin: null\r\n\r\n", false },
        { set + "Host: rebound.example:" + std::to_string (port) + "\r\nSec-Fetch-Site: same-origin\r\n\r\n", false },
        { set + "Host: rebound.example\r\n\r\n", false },
        // Headers that did not arrive whole.
        { set + "Host: 127.0.0.1\r\nX-Pad: " + std::string (20000, 'a') + "\r\n\r\n", false },
    };
    for (const auto& c : cases)
    {
        processor->parameters.getParameter ("dcRemove")->setValueNotifyingHost (0.0f);
        const auto r = request (port, c.request);
        const bool control = c.request.rfind ("GET /set?", 0) == 0 || c.request.rfind ("GET /cycle?", 0) == 0
                             || c.request.rfind ("GET /reset", 0) == 0;
        if (! control)
            EXPECT_EQ (withoutFramingHeaders (r.head), headFor ("text/html", r.body.size())) << c.request;
        else if (c.acts)
            EXPECT_EQ (r.raw, kOkReply) << c.request;
        else
            EXPECT_EQ (r.raw, qvr::remote::forbiddenResponse()) << c.request;

        // The marker: a /reset from a program, then wait for its effect.
        processor->lufsI = -14.0f;
        ASSERT_EQ (get (port, "/reset").raw, kOkReply);
        ASSERT_TRUE (pumpUntil ([&] { return processor->lufsI.load() == -100.0f; }));
        EXPECT_EQ (value ("dcRemove"), c.acts ? 1.0f : 0.0f) << c.request;
    }

    // /data stays readable from anywhere.
    const auto r = request (port, "GET /data HTTP/1.1\r\nHost: rebound.example\r\nSec-Fetch-Site: cross-site\r\n\r\n");
    EXPECT_EQ (r.head, headFor ("application/json", r.body.size()));
}
