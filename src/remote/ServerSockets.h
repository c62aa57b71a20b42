#pragma once

#include <cstdint>

// The POSIX socket calls of the remote meter's server, each in one place:
// every descriptor comes back close-on-exec and non-blocking. Called on the
// server thread only (canListenOn's probe also on the message thread).
namespace qvr::remote::sockets
{
void makeCloexecNonBlocking (int fd);
int openStreamSocket();
// An accepted connection (or -1), its IPv4 peer address in `peer`.
int acceptConnection (int listener, std::uint32_t& peer);
bool openWakePipe (int& readEnd, int& writeEnd);
// A listener on all IPv4 interfaces, or -1.
int openListener (int port, int backlog);
bool clientWaiting (int listener);
bool wouldBlock (int error);
bool isLoopback (std::uint32_t address);
} // namespace qvr::remote::sockets
