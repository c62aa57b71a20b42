#pragma once

#include <set>

// Which processes hold which listening TCP sockets, read from the system's
// process table. A host check uses it to find the ports its own plug-in
// instances serve, and to prove that none is left open once they are gone or
// inherited by a program the host started.
namespace varnolt::host
{
// True where the system lets us look (Linux /proc); elsewhere the queries
// below return empty sets and callers report the check as skipped.
bool canInspectSockets();

// TCP ports (IPv4 or IPv6) on which process `pid` holds a listening socket.
std::set<int> listeningPortsOf (int pid);

// Processes holding a listening socket on `port`.
std::set<int> processesListeningOn (int port);
} // namespace varnolt::host
