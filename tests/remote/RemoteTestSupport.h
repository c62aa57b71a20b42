#pragma once

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace juce
{
// The message loop's single step (part of juce_events). The tests run on the
// message thread and pump it themselves to see posted changes land.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace remote_test
{
// Runs the message loop until `done` holds or the time is up; returns `done`.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// A connected loopback TCP socket, or -1. `from` picks the client's own
// address within 127.0.0.0/8 (for example "127.0.0.2"), so one test plays
// several clients that the server tells apart; by default 127.0.0.1.
inline int connectLoopback (int port, const char* from = nullptr)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (from != nullptr)
    {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton (AF_INET, from, &local.sin_addr);
        if (::bind (fd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0)
        {
            ::close (fd);
            return -1;
        }
    }
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons ((uint16_t) port);
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof (addr)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

inline bool sendAll (int fd, std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += (std::size_t) n;
    }
    return true;
}

// Reads until the peer closes (or the time is up, or an error).
inline std::string readToEnd (int fd, int timeoutMs = 5000)
{
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    char buf[8192];
    while (true)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd { fd, POLLIN, 0 };
        if (::poll (&pfd, 1, (int) left) <= 0)
            break;
        const auto n = ::recv (fd, buf, sizeof (buf), 0);
        if (n <= 0)
            break;
        out.append (buf, (std::size_t) n);
    }
    return out;
}

struct Reply
{
    bool connected = false;
    std::string raw;
    std::string head; // status line and headers, up to and without the blank line
    std::string body;
};

inline Reply splitReply (std::string raw)
{
    Reply r;
    r.connected = true;
    r.raw = std::move (raw);
    if (const auto at = r.raw.find ("\r\n\r\n"); at != std::string::npos)
    {
        r.head = r.raw.substr (0, at);
        r.body = r.raw.substr (at + 4);
    }
    return r;
}

// One request on a fresh connection; the whole answer up to the server's close.
inline Reply request (int port, std::string_view bytes, int timeoutMs = 5000, const char* from = nullptr)
{
    const int fd = connectLoopback (port, from);
    if (fd < 0)
        return {};
    sendAll (fd, bytes);
    auto r = splitReply (readToEnd (fd, timeoutMs));
    ::close (fd);
    return r;
}

inline Reply get (int port, const std::string& path)
{
    return request (port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Closes with a reset instead of an orderly shutdown.
inline void abortiveClose (int fd)
{
    linger l { 1, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &l, sizeof (l));
    ::close (fd);
}
} // namespace remote_test

namespace remote_test
{
// The pid of a process that has certainly ended: a registry entry of it is
// one of a dead instance.
inline int deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    ::waitpid (child, nullptr, 0);
    return (int) child;
}

// True when the server has closed this connection (its end reads as EOF)
// within the time; false while it stays open and silent.
inline bool closedByServer (int fd, int timeoutMs)
{
    pollfd pfd { fd, POLLIN, 0 };
    if (::poll (&pfd, 1, timeoutMs) <= 0)
        return false;
    char c;
    return ::recv (fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// True when the connection ends (EOF) within the time, whatever the server
// still sent before its end (an answer to an unfinished request, say).
inline bool endsWithin (int fd, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
        pollfd pfd { fd, POLLIN, 0 };
        if (left <= 0 || ::poll (&pfd, 1, (int) left) <= 0)
            return false;
        char buffer[4096];
        const auto n = ::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
}

// Checks about connections that have not yet sent a whole request mean
// something only while the server's request time (`windowMs`) has not run
// out for any of them. `attempt` opens its connections, runs its checks and
// keeps their results; an attempt that ran past the window on a busy machine
// is run again (it closes what the one before opened), up to `attempts`
// times. Returns whether one finished in time: the results to check are its.
template <typename Attempt>
bool withinRequestTime (int windowMs, Attempt&& attempt, int attempts = 4)
{
    for (int i = 0; i < attempts; ++i)
    {
        const auto opened = std::chrono::steady_clock::now();
        attempt();
        if (std::chrono::steady_clock::now() - opened < std::chrono::milliseconds (windowMs))
            return true;
    }
    return false;
}

// Connections that never finish their request: half of them send nothing,
// the other half a request line and then one byte a second. Whenever the
// server drops one, it is opened again, so the server always has `count`
// stalled clients on its hands. Runs on its own thread until destroyed.
// `from` as for connectLoopback.
class StalledClients
{
public:
    StalledClients (int port, int count, const char* from = nullptr)
        : thread ([this, port, count, from] { run (port, count, from); })
    {
    }
    ~StalledClients()
    {
        stop = true;
        thread.join();
    }

    int reopened() const { return reopens.load(); }

private:
    void run (int port, int count, const char* from)
    {
        std::vector<int> fds ((std::size_t) count, -1);
        auto nextByte = std::chrono::steady_clock::now();
        while (! stop)
        {
            for (std::size_t i = 0; i < fds.size(); ++i)
            {
                if (fds[i] >= 0 && closedByServer (fds[i], 0))
                {
                    ::close (fds[i]);
                    fds[i] = -1;
                    ++reopens;
                }
                if (fds[i] < 0 && (fds[i] = connectLoopback (port, from)) >= 0 && i % 2 == 1)
                    sendAll (fds[i], "GET /data HTTP/1.1\r\n");
            }
            if (std::chrono::steady_clock::now() >= nextByte)
            {
                for (std::size_t i = 1; i < fds.size(); i += 2)
                    if (fds[i] >= 0)
                        sendAll (fds[i], "X");
                nextByte += std::chrono::seconds (1);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close (fd);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> reopens { 0 };
    std::thread thread;
};
} // namespace remote_test
