#include "remote/HttpServer.h"
#include "remote/ServerSockets.h"

#include <algorithm>
#include <tuple>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvr::remote
{
using namespace sockets;

namespace
{
constexpr int kStopTimeoutMs = 4000;

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL; // Linux: no SIGPIPE for this one write
#else
constexpr int kSendFlags = 0; // macOS: SO_NOSIGPIPE is set on the connection instead
#endif
} // namespace

//==============================================================================
HttpServer::HttpServer (int portToUse, Responder r) : juce::Thread ("KXRHTTP"), port (portToUse), responder (std::move (r))
{
    // Listening before the constructor returns: a client that comes the
    // moment the owner exists is queued instead of refused, and no other
    // program can slip onto the port between the choice and the thread's start.
    listener = openListener (port, SOMAXCONN);
    if (listener >= 0 && ! openWakePipe (wakeRead, wakeWrite))
    {
        ::close (listener);
        listener = -1;
    }
    connections.reserve (kMaxConnections);
}

HttpServer::~HttpServer()
{
    signalThreadShouldExit();
    if (wakeWrite >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] const auto n = ::write (wakeWrite, &byte, 1); // wakes the thread out of poll()
    }
    stopThread (kStopTimeoutMs);

    for (auto& c : connections)
        close (c);
    for (int fd : { listener, wakeRead, wakeWrite })
        if (fd >= 0)
            ::close (fd);
}

void HttpServer::start()
{
    if (isListening())
        startThread (juce::Thread::Priority::low);
}

void HttpServer::finish (std::uint64_t ticket, std::string response)
{
    {
        const std::lock_guard<std::mutex> g (finishedLock);
        finished.push_back ({ ticket, std::move (response) });
    }
    if (wakeWrite >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] const auto n = ::write (wakeWrite, &byte, 1);
    }
}

bool HttpServer::busy (const Connection& c) noexcept
{
    // Being answered: never closed to make room for another client.
    return c.phase == Connection::Phase::writing || c.phase == Connection::Phase::waiting;
}

void HttpServer::takeFinished (Clock::time_point now)
{
    std::vector<Finished> done;
    {
        const std::lock_guard<std::mutex> g (finishedLock);
        done.swap (finished);
    }
    for (auto& f : done)
        for (auto& c : connections)
            if (c.fd >= 0 && c.phase == Connection::Phase::waiting && c.ticket == f.ticket)
            {
                c.reply = std::move (f.response);
                enter (c, Connection::Phase::writing, kWriteMs, now);
                transmit (c, now);
                break;
            }
}

bool HttpServer::canListenOn (int port)
{
    const int fd = openListener (port, 1);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}

//==============================================================================
void HttpServer::run()
{
    std::vector<pollfd> fds;
    fds.reserve (kMaxConnections + 2);

    while (! threadShouldExit())
    {
        const auto now = Clock::now();
        fds.clear();
        fds.push_back ({ wakeRead, POLLIN, 0 });
        for (const auto& c : connections)
            fds.push_back ({ c.fd,
                             (short) (c.phase == Connection::Phase::writing       ? POLLOUT
                                          : c.phase == Connection::Phase::waiting ? 0 // only a hang-up or an error
                                                                                  : POLLIN),
                             0 });
        // With every place taken by a connection being answered, new clients
        // wait in the listen queue instead of spinning this loop.
        const bool canAccept = (int) connections.size() < kMaxConnections
            || std::any_of (connections.begin(), connections.end(), [] (const Connection& c) { return ! busy (c); });
        if (canAccept)
            fds.push_back ({ listener, POLLIN, 0 });

        const int ready = ::poll (fds.data(), (nfds_t) fds.size(), pollTimeoutMs (now));
        if (ready < 0 && errno != EINTR)
        {
            wait (10); // never spin on a persistent failure
            continue;
        }
        if (threadShouldExit())
            break;

        const auto later = Clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i)
        {
            auto& c = connections[i];
            if (fds[i + 1].revents != 0 && c.phase == Connection::Phase::waiting)
                close (c); // the client hung up before its answer was ready
            else if (fds[i + 1].revents != 0)
                (c.phase == Connection::Phase::writing ? transmit (c, later) : receive (c, later));
            if (c.fd >= 0 && later >= c.deadline)
                expire (c, later);
        }
        connections.erase (std::remove_if (connections.begin(), connections.end(), [] (const Connection& c) { return c.fd < 0; }),
                           connections.end());

        if (canAccept && fds.back().revents != 0)
            acceptPending (later);

        if (fds[0].revents != 0)
        {
            char sink[16];
            while (::read (wakeRead, sink, sizeof (sink)) > 0)
            {}
            takeFinished (Clock::now());
        }
    }
}

int HttpServer::pollTimeoutMs (Clock::time_point now) const
{
    if (connections.empty())
        return -1;
    auto next = connections.front().deadline;
    for (const auto& c : connections)
        next = std::min (next, c.deadline);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (next - now).count();
    return (int) std::clamp<decltype (ms)> (ms + 1, 0, kWriteMs);
}

void HttpServer::acceptPending (Clock::time_point now)
{
    // A bounded batch, so a flood of connections cannot starve the ones open.
    for (int i = 0; i < kMaxConnections; ++i)
    {
        // A place is made only for a client that is really waiting: the
        // batch that fills the last place must not drop an idle client for
        // a queue that has run dry.
        if ((int) connections.size() >= kMaxConnections && ! (clientWaiting (listener) && makeRoom()))
            return;
        std::uint32_t peer = 0;
        const int fd = acceptConnection (listener, peer);
        if (fd < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue; // that client gave up in the queue; take the next
            // Out of descriptors leaves the client queued and the listener
            // readable: pause instead of spinning until one is free.
            if (! wouldBlock (errno))
                wait (10);
            return;
        }

        if (! makeRoomFor (peer))
        {
            ::close (fd); // every one of this client's places is busy sending an answer
            continue;
        }

        Connection c;
        c.fd = fd;
        c.peer = peer;
        c.opened = now;
        c.deadline = now + std::chrono::milliseconds (kRequestMs);
        connections.push_back (std::move (c));
        // Loopback clients have usually sent their request by now.
        receive (connections.back(), now);
        if (connections.back().fd < 0)
            connections.pop_back();
    }
}

int HttpServer::countFrom (std::uint32_t peer) const
{
    return (int) std::count_if (connections.begin(), connections.end(), [peer] (const Connection& c) { return c.peer == peer; });
}

bool HttpServer::makeRoom()
{
    return closeLowestRanked (std::nullopt);
}

bool HttpServer::makeRoomFor (std::uint32_t peer)
{
    return countFrom (peer) < kMaxPerAddress || closeLowestRanked (peer);
}

bool HttpServer::closeLowestRanked (std::optional<std::uint32_t> onlyFrom)
{
    // Only connections that wait on their client are candidates (never one
    // still being answered). First the address holding the most connections,
    // so a flood costs the flooder its own places first; then answered ones
    // before those still sending their request; then the longest-waiting.
    auto victim = connections.end();
    std::tuple<int, bool, Clock::time_point> victimRank;
    for (auto it = connections.begin(); it != connections.end(); ++it)
    {
        if (busy (*it) || (onlyFrom && it->peer != *onlyFrom))
            continue;
        const auto rank = std::make_tuple (-countFrom (it->peer), it->phase != Connection::Phase::lingering, it->opened);
        if (victim == connections.end() || rank < victimRank)
        {
            victim = it;
            victimRank = rank;
        }
    }
    if (victim == connections.end())
        return false;
    close (*victim);
    connections.erase (victim);
    return true;
}

void HttpServer::receive (Connection& c, Clock::time_point now)
{
    char buffer[8192];
    while (c.fd >= 0 && (c.phase == Connection::Phase::reading || c.phase == Connection::Phase::lingering))
    {
        const auto n = ::recv (c.fd, buffer, sizeof (buffer), 0);
        if (n > 0)
        {
            consume (c, buffer, (std::size_t) n, now);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock (errno))
            return;
        // The client closed its side (or the connection failed). A request
        // it finished by closing is still answered; the rest is over.
        if (n == 0 && c.phase == Connection::Phase::reading && c.total > 0)
            answer (c, now);
        else
            close (c);
        return;
    }
}

void HttpServer::consume (Connection& c, const char* data, std::size_t size, Clock::time_point now)
{
    c.total += size;
    if (c.phase == Connection::Phase::lingering)
    {
        if (c.total > kReadLimitBytes)
            close (c);
        return;
    }

    c.kept.append (data, std::min (size, kKeepBytes - c.kept.size()));
    static constexpr char kEnd[] = "\r\n\r\n";
    for (std::size_t i = 0; i < size; ++i)
    {
        c.endMatch = data[i] == kEnd[c.endMatch] ? c.endMatch + 1 : (data[i] == '\r' ? 1 : 0);
        if (c.endMatch == 4)
            return answer (c, now);
    }
    if (c.total >= kReadLimitBytes)
        answer (c, now);
}

void HttpServer::enter (Connection& c, Connection::Phase phase, int ms, Clock::time_point now)
{
    c.phase = phase;
    c.deadline = now + std::chrono::milliseconds (ms);
    c.total = 0;
    c.sent = 0;
}

void HttpServer::answer (Connection& c, Clock::time_point now)
{
    if (deferrer && deferrer (c.kept, lastTicket + 1))
    {
        c.ticket = ++lastTicket;
        c.kept = {};
        enter (c, Connection::Phase::waiting, kDeferMs, now);
        return;
    }
    c.reply = responder (c.kept, isLoopback (c.peer));
    c.kept = {};
    enter (c, Connection::Phase::writing, kWriteMs, now);
    transmit (c, now);
}

void HttpServer::transmit (Connection& c, Clock::time_point now)
{
    while (c.sent < c.reply.size())
    {
        const auto n = ::send (c.fd, c.reply.data() + c.sent, c.reply.size() - c.sent, kSendFlags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock (errno))
            return; // the rest when the client has room for it
        if (n <= 0)
            return close (c); // the client has gone; nothing to tell anyone
        c.sent += (std::size_t) n;
    }

    // All sent: say so with a FIN, then read away whatever the client still
    // sends until it closes, so our close never turns into a reset.
    ::shutdown (c.fd, SHUT_WR);
    c.reply = {};
    enter (c, Connection::Phase::lingering, kLingerMs, now);
    receive (c, now);
}

void HttpServer::expire (Connection& c, Clock::time_point now)
{
    if (c.phase == Connection::Phase::reading && c.total > 0)
        answer (c, now); // answered from what came in time
    else
        close (c);
}

void HttpServer::close (Connection& c)
{
    if (c.fd >= 0)
        ::close (c.fd);
    c.fd = -1;
}
} // namespace qvr::remote
