// Requests the server hands over to be answered later, over real loopback
// sockets: the answer arrives whole when it is ready, the server goes on
// serving others meanwhile, and an answer for a client that has gone (or a
// made-up ticket) is dropped harmlessly.
#include "RemoteTestSupport.h"
#include "remote/HttpProtocol.h"
#include "remote/HttpServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace remote_test;
using qvr::remote::HttpServer;

namespace
{
struct LaterServer
{
    LaterServer()
    {
        for (int candidate = 9500; candidate < 10000 && server == nullptr; ++candidate)
            if (HttpServer::canListenOn (candidate))
            {
                auto s = std::make_unique<HttpServer> (
                    candidate, [] (std::string_view, bool) { return qvr::remote::buildResponse ("text/plain", "now"); });
                if (s->isListening())
                    server = std::move (s);
            }
        server->setDeferrer ([this] (std::string_view request, bool, std::uint64_t ticket) {
            if (request.rfind ("GET /later", 0) != 0)
                return false;
            const std::lock_guard<std::mutex> g (lock);
            tickets.push_back (ticket);
            return true;
        });
        server->start();
    }

    size_t waiting()
    {
        const std::lock_guard<std::mutex> g (lock);
        return tickets.size();
    }

    std::mutex lock;
    std::vector<std::uint64_t> tickets;
    std::unique_ptr<HttpServer> server;
};

bool waitFor (const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && ! done(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    return done();
}
} // namespace

TEST (DeferredAnswer, ArrivesWhenReadyWhileOthersAreServed)
{
    LaterServer s;
    ASSERT_NE (s.server, nullptr);
    const int port = s.server->getPort();

    // One client leaves before its answer, one waits for it.
    const int gone = connectLoopback (port);
    ASSERT_TRUE (sendAll (gone, "GET /later HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE (waitFor ([&] { return s.waiting() == 1; }));
    abortiveClose (gone);
    const int patient = connectLoopback (port, "127.0.0.2");
    ASSERT_TRUE (sendAll (patient, "GET /later HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE (waitFor ([&] { return s.waiting() == 2; }));

    // Meanwhile everyone else is answered at once.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (get (port, "/data").body, "now") << i;
    EXPECT_FALSE (closedByServer (patient, 50));

    // The gone client's answer, and one for no request at all, go nowhere.
    s.server->finish (s.tickets[0], qvr::remote::buildResponse ("text/plain", "late"));
    s.server->finish (12345, qvr::remote::buildResponse ("text/plain", "nobody"));
    const std::string big (300000, 'x'); // more than one write's worth
    s.server->finish (s.tickets[1], qvr::remote::buildResponse ("text/plain", big));
    const auto r = splitReply (readToEnd (patient, 5000));
    ::close (patient);
    EXPECT_EQ (r.body, big);
    EXPECT_EQ (get (port, "/data").body, "now");
}

// A waiting client that never gets its answer is closed in the end and
// costs nothing after.
TEST (DeferredAnswer, UnansweredWaitEndsWithTheServer)
{
    auto s = std::make_unique<LaterServer>();
    ASSERT_NE (s->server, nullptr);
    const int fd = connectLoopback (s->server->getPort());
    ASSERT_TRUE (sendAll (fd, "GET /later HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE (waitFor ([&] { return s->waiting() == 1; }));
    s.reset(); // the owner goes before answering
    EXPECT_TRUE (closedByServer (fd, 1000));
    ::close (fd);
}
