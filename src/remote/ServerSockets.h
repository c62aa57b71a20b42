#pragma once

#include <cstdint>
#include <vector>

// The POSIX socket calls of the remote meter's server, each in one place:
// every descriptor comes back close-on-exec and non-blocking. Called on the
// server thread only (canListenOn's probe also on the message thread), but
// for listeningPorts, which any thread may call.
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

// The TCP ports a process of this user listens on, from the system's tables
// (on Linux /proc: the listening sockets of this network, and the process's
// own descriptors). Nothing binds, connects or signals anyone; a process we
// may not look into (another user's) listens on nothing. Reads at most
// kMaxDescriptorsLooked of its descriptors. Any thread.
constexpr int kMaxDescriptorsLooked = 4096;
std::vector<int> listeningPorts (std::int64_t pid);
} // namespace qvr::remote::sockets
