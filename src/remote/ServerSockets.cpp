#include "remote/ServerSockets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unordered_map>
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

namespace
{
// Socket inode -> port of every listening TCP socket in one of the system's
// tables ("/proc/net/tcp" or "tcp6": "sl local rem st ... inode", the port
// in hex after the local address's colon, state 0A for listening).
void readListeners (const char* table, std::unordered_map<unsigned long, int>& out)
{
    FILE* f = std::fopen (table, "re");
    if (f == nullptr)
        return;
    char line[512];
    std::fgets (line, sizeof (line), f); // the column names
    while (std::fgets (line, sizeof (line), f) != nullptr)
    {
        char local[128], remote[128];
        unsigned state = 0;
        unsigned long inode = 0;
        if (std::sscanf (line, " %*d: %127s %127s %x %*s %*s %*s %*d %*d %lu", local, remote, &state, &inode) != 4
            || state != 0x0a)
            continue;
        const char* colon = std::strrchr (local, ':');
        if (colon != nullptr)
            out[inode] = (int) std::strtol (colon + 1, nullptr, 16);
    }
    std::fclose (f);
}
} // namespace

std::vector<int> listeningPorts (std::int64_t pid)
{
    std::vector<int> ports;
#if defined(__linux__)
    if (pid < 1)
        return ports;
    const auto folder = "/proc/" + std::to_string ((long long) pid) + "/fd";
    DIR* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return ports; // gone, or not ours to look into
    std::unordered_map<unsigned long, int> listeners;
    readListeners ("/proc/net/tcp", listeners);
    readListeners ("/proc/net/tcp6", listeners);
    int looked = 0;
    while (const dirent* e = ::readdir (dir))
    {
        if (e->d_name[0] == '.')
            continue;
        if (++looked > kMaxDescriptorsLooked)
            break;
        char target[64];
        const auto path = folder + "/" + e->d_name;
        const auto n = ::readlink (path.c_str(), target, sizeof (target) - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        unsigned long inode = 0;
        if (std::sscanf (target, "socket:[%lu]", &inode) == 1)
            if (const auto found = listeners.find (inode); found != listeners.end())
                ports.push_back (found->second);
    }
    ::closedir (dir);
#else
    (void) pid;
#endif
    std::sort (ports.begin(), ports.end());
    return ports;
}
} // namespace qvr::remote::sockets
