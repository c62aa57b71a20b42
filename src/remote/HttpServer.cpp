#include "remote/HttpServer.h"
#include "remote/HttpProtocol.h"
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

int HttpServer::writeMsFor (std::size_t bytes) noexcept
{
    return (int) std::max<std::size_t> ((std::size_t) kWriteMs, bytes * 1000 / kMinBytesPerSecond);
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
                enter (c, Connection::Phase::writing, writeMsFor (c.reply.size()), now);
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
        // With every place taken by a connection being answered or one in its
        // grace, new clients wait in the listen queue instead of spinning this
        // loop (a place frees when an answer is sent or a grace ends).
        const bool canAccept = (int) connections.size() < kMaxConnections
            || std::any_of (connections.begin(), connections.end(),
                            [this, now] (const Connection& c) { return mayMakeRoom (c, now); });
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
    {
        next = std::min (next, c.deadline);
        if (inGrace (c, now)) // a client waiting in the queue may have its place then
            next = std::min (next, c.opened + std::chrono::milliseconds (kGraceMs));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (next - now).count();
    return (int) std::clamp<decltype (ms)> (ms + 1, 0, kWriteMs);
}

void HttpServer::acceptPending (Clock::time_point now)
{
    // A bounded batch, so a flood of connections cannot starve the ones open.
    for (int i = 0; i < kMaxConnections; ++i)
    {
        // Full, and no place may be given up: the rest wait in the queue.
        if ((int) connections.size() >= kMaxConnections
            && std::none_of (connections.begin(), connections.end(),
                             [this, now] (const Connection& c) { return mayMakeRoom (c, now); }))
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

        // Room is made only once a client is really there, and for that
        // client: the batch must not drop an idle client for a queue that
        // has run dry.
        if (! makeRoomFor (peer, now))
        {
            ::close (fd); // no place this client is owed: every one is busy or still in its grace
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

int HttpServer::unprivilegedAnswers() const
{
    return (int) std::count_if (connections.begin(), connections.end(),
                                [] (const Connection& c) { return busy (c) && ! c.privileged; });
}

bool HttpServer::makeRoomFor (std::uint32_t peer, Clock::time_point now)
{
    const int own = countFrom (peer);
    if (own >= kMaxPerAddress)
        return closeLowestRanked (peer, std::nullopt, now);
    return (int) connections.size() < kMaxConnections || closeLowestRanked (std::nullopt, own, now);
}

bool HttpServer::inGrace (const Connection& c, Clock::time_point now) noexcept
{
    return c.phase == Connection::Phase::reading && now - c.opened < std::chrono::milliseconds (kGraceMs);
}

bool HttpServer::mayMakeRoom (const Connection& c, Clock::time_point now) const
{
    // One in its grace only for a client of another address, and only while
    // its own address holds more than one place.
    return ! busy (c) && (! inGrace (c, now) || countFrom (c.peer) > 1);
}

bool HttpServer::closeLowestRanked (std::optional<std::uint32_t> onlyFrom, std::optional<int> newcomerCount,
                                    Clock::time_point now)
{
    // Only connections that wait on their client are candidates (never one
    // still being answered). First the address holding the most connections,
    // so a flood costs the flooder its own places first; then answered ones,
    // then those past their grace, oldest first; a connection in its grace
    // goes last, and then the newest of them (first come, first kept).
    auto victim = connections.end();
    std::tuple<int, int, Clock::rep> victimRank;
    for (auto it = connections.begin(); it != connections.end(); ++it)
    {
        if (busy (*it) || (onlyFrom && it->peer != *onlyFrom))
            continue;
        // An address over its own limit loses its oldest, grace or not.
        const int stage = it->phase == Connection::Phase::lingering ? 0 : (! onlyFrom && inGrace (*it, now) ? 2 : 1);
        const auto age = it->opened.time_since_epoch().count();
        const auto rank = std::make_tuple (-countFrom (it->peer), stage, stage == 2 ? -age : age);
        if (victim == connections.end() || rank < victimRank)
        {
            victim = it;
            victimRank = rank;
        }
    }
    if (victim == connections.end())
        return false;
    // A connection in its grace gives way to a newcomer only when its address
    // would still hold more places than the newcomer's: churn from any number
    // of addresses never takes a place that a client has just been given.
    if (newcomerCount && inGrace (*victim, now) && countFrom (victim->peer) <= *newcomerCount + 1)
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
    const bool loopback = isLoopback (c.peer);
    c.privileged = privilege ? privilege (c.kept, loopback) : loopback;
    if (! c.privileged && unprivilegedAnswers() >= kMaxConnections - kReservedPlaces)
    {
        c.reply = busyResponse();
        c.kept = {};
        enter (c, Connection::Phase::writing, kWriteMs, now);
        return transmit (c, now);
    }
    if (deferrer && deferrer (c.kept, loopback, lastTicket + 1))
    {
        c.ticket = ++lastTicket;
        c.kept = {};
        enter (c, Connection::Phase::waiting, kDeferMs, now);
        return;
    }
    c.reply = responder (c.kept, loopback);
    c.kept = {};
    enter (c, Connection::Phase::writing, writeMsFor (c.reply.size()), now);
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
