#pragma once

#include "RemoteTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Clients on the private LAN of the LAN tests (see LanTestMain.cpp).
namespace lan_test
{
// Whether the process could make its own network (it must run as root).
extern bool available;

constexpr const char* kServerAddress = "10.77.0.1";

// A client address of the LAN: 10.77.`group`.`host`.
inline std::string address (int group, int host)
{
    return "10.77." + std::to_string (group) + "." + std::to_string (host);
}

// A TCP connection from `from` to the server's LAN address, or -1.
// `receiveBuffer` > 0 shrinks the client's window before it connects, as a
// slow reader does; `nonBlocking` returns while the connection is under way.
inline int connectFrom (const std::string& from, int port, int receiveBuffer = 0, bool nonBlocking = false)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof (receiveBuffer));
    sockaddr_in local {}, server {};
    local.sin_family = server.sin_family = AF_INET;
    ::inet_pton (AF_INET, from.c_str(), &local.sin_addr);
    ::inet_pton (AF_INET, kServerAddress, &server.sin_addr);
    server.sin_port = htons ((uint16_t) port);
    if (::bind (fd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0
        || (::connect (fd, reinterpret_cast<const sockaddr*> (&server), sizeof (server)) != 0 && errno != EINPROGRESS))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// One request from `from`: the whole answer, or nothing.
inline remote_test::Reply request (const std::string& from, int port, const std::string& bytes, int timeoutMs = 3000)
{
    const int fd = connectFrom (from, port);
    if (fd < 0)
        return {};
    remote_test::sendAll (fd, bytes);
    auto r = remote_test::splitReply (remote_test::readToEnd (fd, timeoutMs));
    ::close (fd);
    return r;
}

inline std::string get (int port, const std::string& path, const std::string& key = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + kServerAddress + ":" + std::to_string (port) + "\r\n"
        + (key.empty() ? std::string() : "X-Varnolt-Key: " + key + "\r\n") + "\r\n";
}

// Clients from many addresses, each keeping one connection: opened, sent
// `bytes` (if any), read from at `readBytesPerTick` bytes every 20 ms (none:
// never read), dropped after `holdMs` or when the server closes it, and
// opened again at once. Runs on its own thread until destroyed.
class Crowd
{
public:
    struct Shape
    {
        int group = 1; // addresses 10.77.group.1 ... .count
        int addresses = 0;
        int perAddress = 1;
        std::string bytes;     // sent on connecting
        int receiveBuffer = 0; // > 0: a small window, as slow readers have
        int readBytesPerTick = 0;
        int holdMs = 100;
    };

    Crowd (int port, Shape s) : shape (std::move (s)), thread ([this, port] { run (port); }) {}
    ~Crowd()
    {
        stop = true;
        thread.join();
    }

    int opened() const { return opens.load(); }

private:
    struct Client
    {
        int fd = -1;
        std::string from;
        std::chrono::steady_clock::time_point since;
        bool sent = false;
    };

    void run (int port)
    {
        std::vector<Client> clients;
        for (int a = 0; a < shape.addresses; ++a)
            for (int k = 0; k < shape.perAddress; ++k)
                clients.push_back ({ -1, address (shape.group, a + 1), {}, false });
        char sink[4096];
        while (! stop)
        {
            const auto now = std::chrono::steady_clock::now();
            for (auto& c : clients)
            {
                if (c.fd >= 0 && ! c.sent && ! shape.bytes.empty())
                    c.sent = ::send (c.fd, shape.bytes.data(), shape.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
                bool over = c.fd >= 0 && now - c.since > std::chrono::milliseconds (shape.holdMs);
                if (c.fd >= 0 && ! over && (shape.readBytesPerTick > 0 || shape.bytes.empty()))
                {
                    const auto n = ::recv (c.fd, sink, (std::size_t) std::max (1, shape.readBytesPerTick),
                                           MSG_DONTWAIT | (shape.readBytesPerTick > 0 ? 0 : MSG_PEEK));
                    over = n == 0 || (n < 0 && errno != EAGAIN && errno != ENOTCONN && errno != EINPROGRESS);
                }
                if (over)
                {
                    ::close (c.fd);
                    c.fd = -1;
                }
                if (c.fd < 0 && (c.fd = connectFrom (c.from, port, shape.receiveBuffer, true)) >= 0)
                {
                    c.since = now;
                    c.sent = false;
                    ++opens;
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        for (auto& c : clients)
            if (c.fd >= 0)
                ::close (c.fd);
    }

    const Shape shape;
    std::atomic<bool> stop { false };
    std::atomic<int> opens { 0 };
    std::thread thread;
};
} // namespace lan_test
