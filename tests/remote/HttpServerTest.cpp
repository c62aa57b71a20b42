// The server thread of a live processor, spoken to over real loopback sockets:
// every route, the changes it posts to the message thread, and bad clients.
#include "RemoteTestSupport.h"
#include "PluginProcessor.h"
#include "remote/RemotePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace remote_test;

namespace
{
class HttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<VelkMorvikProcessor>();
        ASSERT_TRUE (processor->isServerRunning());
        port = processor->getServerPort();
    }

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

    std::unique_ptr<VelkMorvikProcessor> processor;
    int port = 0;
};

const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                             "Access-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok";

std::string headFor (const char* type, std::size_t length)
{
    return std::string ("HTTP/1.1 200 OK\r\nContent-Type: ") + type
           + "; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: "
           + std::to_string (length);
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
        EXPECT_EQ (r.head, headFor (c.type, r.body.size())) << c.request;
    }

    EXPECT_EQ (request (port, "GET /reset HTTP/1.1\r\n\r\n").raw, kOkReply);
    EXPECT_EQ (get (port, "/anything").body, qvr::remote::kRemotePage);
}

TEST_F (HttpServerTest, DataCarriesThePublishedValuesAndParameters)
{
    processor->lufsI = -14.26f;
    processor->dcL = -0.0004f;
    processor->peakL = std::numeric_limits<float>::quiet_NaN();
    processor->phase = std::numeric_limits<float>::infinity();
    processor->vuL = 0.06f;
    processor->overL = 3;
    processor->lufsAutoReset = false;
    setIndex ("ditherMode", 3);
    setIndex ("rmsWindow", 2);

    const auto body = get (port, "/data").body;
    for (const char* expected : { "\"lufsI\":-14.3,", "\"dcL\":-0.000,", "{\"peakL\":-100.0,", "\"phase\":0.00,",
                                  "\"vuL\":0.1,", "\"overL\":3,", "\"vuCal\":-10,", "\"lufsAuto\":false,",
                                  "\"pdm\":\"Auto Black\",\"ndm\":1.000,", "\"prw\":\"1s\",\"nrw\":1.000,",
                                  "\"pdb\":\"16-bit\",\"ndb\":0.000,", "\"pph\":\"1s\",\"nph\":0.333,", "\"dcOn\":false}" })
        EXPECT_NE (body.find (expected), std::string::npos) << expected << " in " << body;

    const auto parsed = juce::JSON::parse (juce::String (body));
    auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr) << body;
    juce::StringArray names;
    for (const auto& p : object->getProperties())
        names.add (p.name.toString());
    EXPECT_EQ (names.joinIntoString (","),
               "peakL,peakR,rmsL,rmsR,vuL,vuR,phase,dcL,dcR,balance,overL,overR,vuCal,lufs,lufsS,lufsI,lra,"
               "lufsMaxM,tpMax,lufsAuto,pdm,ndm,pdb,ndb,pph,nph,prw,nrw,dcOn");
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

TEST_F (HttpServerTest, BadClientsGetNoAnswerOrACutAnswerAndNeverStopTheServer)
{
    // Connects and closes at once: nothing was asked, nothing is answered.
    {
        const int fd = connectLoopback (port);
        ASSERT_GE (fd, 0);
        ::shutdown (fd, SHUT_WR);
        EXPECT_EQ (readToEnd (fd), "");
        ::close (fd);
    }

    // Connects and stays silent: dropped without an answer after its reading time.
    {
        const int fd = connectLoopback (port);
        ASSERT_GE (fd, 0);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ (readToEnd (fd, 10000), "");
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - t0);
        RecordProperty ("silent_client_closed_after_ms", (int) waited.count());
        ::close (fd);
    }

    // Over-long requests are answered from their first 2047 bytes.
    // Over-long requests are answered from their first 2047 bytes: a route
    // text ending at byte 2047 counts, one ending at byte 2048 does not.
    const std::string prefix = "GET /x HTTP/1.1\r\nX-Pad: ";
    const auto padTo = [&] (std::size_t end, const std::string& tail) { return prefix + std::string (end - prefix.size() - tail.size(), 'a') + tail; };
    struct Long { std::string request; const char* type; };
    const Long longOnes[] = {
        { "GET /data HTTP/1.1\r\nX-Pad: " + std::string (4000, 'a') + "\r\n\r\n", "application/json" },
        { padTo (2047, "GET /data"), "application/json" },
        { padTo (2048, "GET /data"), "text/html" },
        { padTo (3000, "GET /data\r\n\r\n"), "text/html" },
    };
    for (const auto& c : longOnes)
    {
        const auto r = request (port, c.request);
        EXPECT_EQ (r.head, headFor (c.type, r.body.size())) << c.request.size();
    }

    // Binary garbage, NULs included, is "anything else": the page.
    std::mt19937 rng (7);
    for (int round = 0; round < 5; ++round)
    {
        std::string junk ((std::size_t) (300 + 400 * round), '\0');
        for (auto& ch : junk)
            ch = (char) (rng() & 0xff);
        if (round > 0) // the first one must wait out its reading time
            junk += "\r\n\r\n";
        const auto r = request (port, junk);
        EXPECT_EQ (r.head, headFor ("text/html", r.body.size())) << round;
    }

    EXPECT_EQ (get (port, "/data").head.rfind ("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F (HttpServerTest, ClientsThatVanishBeforeTheAnswerDoNotKillTheProcess)
{
    // The request is left unfinished so the server is still reading when the
    // reset arrives; its answer then goes to a dead peer. Without the
    // no-signal write this process would end by SIGPIPE right here.
    for (const char* partial : { "GET / HTTP/1.1\r\n", "GET /data HTTP/1.1\r\n", "GET /set?p=nosuch&v=1 HTTP/1.1\r\n" })
    {
        for (int i = 0; i < 3; ++i)
        {
            const int fd = connectLoopback (port);
            ASSERT_GE (fd, 0);
            sendAll (fd, partial);
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
            abortiveClose (fd);
        }
    }
    EXPECT_EQ (get (port, "/reset").raw, kOkReply);
}

TEST_F (HttpServerTest, BurstFromConcurrentClientsIsAnsweredInFull)
{
    constexpr int kClients = 4;
    constexpr int kEach = 600;
    std::atomic<int> answered { 0 }, wrong { 0 };

    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
    {
        clients.emplace_back ([&, c]
        {
            for (int i = 0; i < kEach; ++i)
            {
                // Every tenth connection misbehaves: closes at once or resets mid-request.
                if (i % 10 == 5)
                {
                    const int fd = connectLoopback (port);
                    if (fd >= 0)
                    {
                        if (c % 2 == 0)
                            ::close (fd);
                        else
                        {
                            sendAll (fd, "GET /data HTTP/1.1\r\n\r\n");
                            abortiveClose (fd);
                        }
                    }
                    continue;
                }
                const auto r = get (port, i % 3 == 0 ? "/data" : (i % 3 == 1 ? "/set?p=nosuch&v=1" : "/cycle?p=nosuch"));
                const bool ok = r.head.rfind ("HTTP/1.1 200 OK", 0) == 0
                                && r.head.find ("Content-Length: " + std::to_string (r.body.size())) != std::string::npos;
                (ok ? answered : wrong)++;
            }
        });
    }
    for (auto& t : clients)
        t.join();

    EXPECT_EQ (wrong.load(), 0);
    EXPECT_EQ (answered.load(), kClients * (kEach - kEach / 10));
    flushPostedChanges(); // thousands of posted no-ops drain without harm
}
