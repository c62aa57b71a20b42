// Hostile and careless clients against a live processor's server over real
// loopback sockets: silent, slow, vanishing, over-long and too many of them,
// while well-formed clients keep getting every answer.
#include "RemoteTestSupport.h"
#include "ServedProcessor.h"
#include "remote/HttpProtocol.h"
#include "remote/HttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace remote_test;
using qvr::remote::HttpServer;

namespace
{
class ServerClients : public ServedProcessorTest
{
};

// A whole, well-formed 200 answer of the given type: the body is as long as
// its Content-Length says.
bool answeredWhole (const Reply& r, const char* type)
{
    const auto length = "\r\nContent-Length: " + std::to_string (r.body.size()); // the last header
    return r.head.rfind (std::string ("HTTP/1.1 200 OK\r\nContent-Type: ") + type + ";", 0) == 0
           && r.head.size() > length.size() && r.head.compare (r.head.size() - length.size(), length.size(), length) == 0;
}
} // namespace

TEST_F (ServerClients, SilentAndVanishingClientsGetNoAnswerAndStopNothing)
{
    // Connects and closes at once: nothing was asked, nothing is answered.
    {
        const int fd = connectLoopback (port);
        ASSERT_GE (fd, 0);
        ::shutdown (fd, SHUT_WR);
        EXPECT_EQ (readToEnd (fd), "");
        ::close (fd);
    }

    // Connects and stays silent: dropped without an answer after its time.
    {
        const int fd = connectLoopback (port);
        ASSERT_GE (fd, 0);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ (readToEnd (fd, 10000), "");
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - t0);
        RecordProperty ("silent_client_closed_after_ms", (int) waited.count());
        ::close (fd);
    }

    // Requests left unfinished and reset while the server waits for the rest:
    // an answer written to a dead peer must not end this process by SIGPIPE.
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

    // A request finished by closing the sending side is still answered.
    {
        const int fd = connectLoopback (port);
        ASSERT_GE (fd, 0);
        sendAll (fd, "GET /data HTTP/1.0");
        ::shutdown (fd, SHUT_WR);
        EXPECT_TRUE (answeredWhole (splitReply (readToEnd (fd)), "application/json"));
        ::close (fd);
    }

    // Binary garbage, NULs included, is "anything else": the page.
    std::mt19937 rng (7);
    for (int round = 0; round < 5; ++round)
    {
        std::string junk ((std::size_t) (300 + 400 * round), '\0');
        for (auto& ch : junk)
            ch = (char) (rng() & 0xff);
        junk += "\r\n\r\n";
        EXPECT_TRUE (answeredWhole (request (port, junk), "text/html")) << round;
    }
    EXPECT_TRUE (answeredWhole (get (port, "/data"), "application/json"));
}

TEST_F (ServerClients, OverLongRequestsAreReadToTheirEndAndTheAnswerArrives)
{
    // Each is sent whole before the answer is read: had the server closed
    // with bytes of ours unread, the kernel would reset the connection and
    // the answer would be lost.
    struct Case { std::string request; const char* type; };
    const Case cases[] = {
        { "GET /data HTTP/1.1\r\nX-Pad: " + std::string (40000, 'a') + "\r\n\r\n", "application/json" },
        { "GET /data HTTP/1.1\r\nX-Pad: " + std::string (100000, 'a') + "\r\n\r\n", "application/json" }, // past the read limit
        { "GET /data?" + std::string (3000, 'a') + " HTTP/1.1\r\n\r\n", "application/json" },
        { "GET / HTTP/1.1\r\n\r\n" + std::string (30000, 'b'), "text/html" }, // a body nobody asked for
        { "POST /set?p=dcRemove&v=1 HTTP/1.1\r\nContent-Length: 50000\r\n\r\n" + std::string (50000, 'c'), "text/html" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (answeredWhole (request (port, c.request), c.type)) << c.request.substr (0, 40) << " " << c.request.size();
    EXPECT_EQ (processor->parameters.getParameter ("dcRemove")->getValue(), 0.0f);
}

TEST_F (ServerClients, TenStalledClientsDelayNoOtherClient)
{
    // Ten connections that never finish their request, then well-formed
    // polls: each answer must arrive while all ten still wait for their own
    // time to run out. A server that served one connection at a time would
    // answer the polls only after dropping the stalled ones. Each stalled
    // client has an address of its own, as ten phones would.
    std::vector<int> stalled;
    int answered = 0, stillOpen = 0;
    double worstMs = 0.0;
    ASSERT_TRUE (withinRequestTime (HttpServer::kRequestMs, [&]
    {
        for (int fd : stalled)
            ::close (fd);
        stalled.clear();
        answered = stillOpen = 0;
        worstMs = 0.0;
        for (int i = 0; i < 10; ++i)
        {
            stalled.push_back (connectLoopback (port, ("127.0.1." + std::to_string (i + 1)).c_str()));
            if (i % 2 == 1)
                sendAll (stalled.back(), "GET /data HTTP/1.1\r\nX-Slow: ");
        }
        for (int poll = 0; poll < 10; ++poll)
        {
            const auto t0 = std::chrono::steady_clock::now();
            answered += answeredWhole (get (port, "/data"), "application/json") ? 1 : 0;
            worstMs = std::max (worstMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        }
        for (int fd : stalled)
            stillOpen += fd >= 0 && ! closedByServer (fd, 0) ? 1 : 0;
    })) << "the machine was too busy to finish the polls within the stalled clients' time";
    EXPECT_EQ (answered, 10);
    EXPECT_EQ (stillOpen, 10) << "a stalled client was dropped before the polls were answered";
    RecordProperty ("worst_poll_ms_with_ten_stalled", (int) std::ceil (worstMs));

    // Their time runs out in the end: the silent ones get nothing, the ones
    // that sent a request line are answered from what they sent.
    for (std::size_t i = 0; i < stalled.size(); ++i)
    {
        const auto r = splitReply (readToEnd (stalled[i], 5000));
        if (i % 2 == 0)
            EXPECT_EQ (r.raw, "") << i;
        else
            EXPECT_TRUE (answeredWhole (r, "application/json")) << i;
        ::close (stalled[i]);
    }
}

TEST_F (ServerClients, WhenFullTheLongestWaitingConnectionMakesRoom)
{
    // One client address each, so no address reaches its own limit.
    constexpr int kExtra = 3;
    std::vector<int> silent;
    bool polled = false;
    std::vector<bool> closed;
    ASSERT_TRUE (withinRequestTime (HttpServer::kRequestMs, [&]
    {
        for (int fd : silent)
            ::close (fd);
        silent.clear();
        for (int i = 0; i < HttpServer::kMaxConnections + kExtra; ++i)
            silent.push_back (connectLoopback (port, ("127.0.2." + std::to_string (i + 1)).c_str()));
        // Accepted after every silent one (the listen queue is first come,
        // first served), this poll also needs a place: one more silent one goes.
        polled = answeredWhole (get (port, "/data"), "application/json");
        closed.assign (silent.size(), false);
        for (std::size_t i = 0; i < silent.size(); ++i)
            closed[i] = silent[i] >= 0 && closedByServer (silent[i], i < kExtra + 1 ? 200 : 0);
    })) << "the machine was too busy to check within the silent clients' time";

    EXPECT_TRUE (polled);
    for (std::size_t i = 0; i < silent.size(); ++i)
    {
        EXPECT_GE (silent[i], 0) << i;
        if (i < kExtra + 1)
            EXPECT_TRUE (closed[i]) << "oldest " << i << " should have made room";
        else
            EXPECT_FALSE (closed[i]) << "newer " << i << " should still be open";
    }
    for (int fd : silent)
        ::close (fd);
}

TEST_F (ServerClients, HundredThousandMixedRequestsLoseNoWellFormedAnswer)
{
    StalledClients stalled (port, 10, "127.0.3.1");

    constexpr int kClients = 4;
    constexpr int kEach = 25000;
    std::atomic<int> answered { 0 }, wrong { 0 };
    const std::string crossSite = " HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n\r\n";

    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
    {
        clients.emplace_back ([&, c]
        {
            for (int i = 0; i < kEach; ++i)
            {
                // Every twentieth connection misbehaves: closes at once or resets mid-request.
                if (i % 20 == 7)
                {
                    if (const int fd = connectLoopback (port); fd >= 0)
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
                bool ok = false;
                switch (i % 5)
                {
                    case 0:
                    case 1: ok = answeredWhole (get (port, "/data"), "application/json"); break;
                    case 2: ok = get (port, i % 2 == 0 ? "/set?p=nosuch&v=1" : "/cycle?p=nosuch").body == "ok"; break;
                    case 3: ok = request (port, "GET /set?p=dcRemove&v=1" + crossSite).raw == qvr::remote::forbiddenResponse(); break;
                    default: ok = answeredWhole (get (port, "/"), "text/html"); break;
                }
                (ok ? answered : wrong)++;
            }
        });
    }
    for (auto& t : clients)
        t.join();

    EXPECT_EQ (wrong.load(), 0);
    EXPECT_EQ (answered.load(), kClients * (kEach - kEach / 20));
    RecordProperty ("stalled_clients_reopened", stalled.reopened());

    // Tens of thousands of posted no-ops drain without harm.
    processor->lufsI = -14.0f;
    ASSERT_EQ (get (port, "/reset").body, "ok");
    EXPECT_TRUE (pumpUntil ([&] { return processor->lufsI.load() == -100.0f; }, 60000));
    EXPECT_EQ (processor->parameters.getParameter ("dcRemove")->getValue(), 0.0f);
}
