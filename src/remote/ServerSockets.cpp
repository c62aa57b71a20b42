#include "remote/ServerSockets.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvr::remote::sockets
{
// Every descriptor the server opens is close-on-exec and non-blocking. A host
// that starts a helper program must not hand it our sockets: a child holding
// the listener keeps the port open (clients hang, the next instance cannot
// have it) after the host and this server are gone.
void makeCloexecNonBlocking (int fd)
{
    ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
}

int openStreamSocket()
{
#if defined(SOCK_CLOEXEC)
    // Atomic on Linux: no other thread's fork can see the descriptor without the flag.
    return ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
#else
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd >= 0)
        makeCloexecNonBlocking (fd);
    return fd;
#endif
}

// The new connection and its client's IPv4 address (host order).
int acceptConnection (int listener, std::uint32_t& peer)
{
    sockaddr_in addr {};
    socklen_t length = sizeof (addr);
    auto* address = reinterpret_cast<sockaddr*> (&addr);
#if defined(SOCK_CLOEXEC)
    const int fd = ::accept4 (listener, address, &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    peer = ntohl (addr.sin_addr.s_addr);
    return fd;
#else
    const int fd = ::accept (listener, address, &length);
    peer = ntohl (addr.sin_addr.s_addr);
    if (fd >= 0)
    {
        makeCloexecNonBlocking (fd);
        int one = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof (one));
    }
    return fd;
#endif
}

bool openWakePipe (int& readEnd, int& writeEnd)
{
    int fds[2] = { -1, -1 };
#if defined(__linux__)
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
#else
    if (::pipe (fds) != 0)
        return false;
    makeCloexecNonBlocking (fds[0]);
    makeCloexecNonBlocking (fds[1]);
#endif
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

// Bound to all IPv4 interfaces and listening, or -1. SO_REUSEADDR as usual
// for servers: a port whose last connections sit in TIME_WAIT can be had.
int openListener (int port, int backlog)
{
    const int fd = openStreamSocket();
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons ((uint16_t) port);
    addr.sin_addr.s_addr = htonl (INADDR_ANY);
    if (::bind (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof (addr)) != 0 || ::listen (fd, backlog) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// True when a connection waits in the listener's queue.
bool clientWaiting (int listener)
{
    pollfd pfd { listener, POLLIN, 0 };
    return ::poll (&pfd, 1, 0) == 1;
}

bool wouldBlock (int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool isLoopback (std::uint32_t address)
{
    return (address >> 24) == 127;
}
} // namespace qvr::remote::sockets
