// Port choice and the server's life inside the processor: first instance on
// 9881, the next ones from 9500, registry claims honoured, a clean stop
// while a client is polling, and no socket left behind in programs the host
// starts.
#include "RemoteTestSupport.h"
#include "processor/PluginProcessor.h"
#include "remote/HttpServer.h"
#include "remote/PortChoice.h"
#include "remote/PortRegistry.h"

#include <gtest/gtest.h>

#include <vector>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace remote_test;

namespace
{
// Other test processes on this machine may hold our ports for a moment;
// wait (bounded) until nothing listens there, so the expected order can
// show. Probed by connecting, never by listening: a probe listener could
// itself take the port from a processor starting elsewhere.
bool waitForFreePorts (std::initializer_list<int> ports, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        bool all = true;
        for (int p : ports)
            if (const int fd = connectLoopback (p); fd >= 0)
            {
                ::close (fd);
                all = false;
            }
        if (all)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

int countServerThreads()
{
    int n = 0;
    if (DIR* dir = ::opendir ("/proc/self/task"))
    {
        while (auto* e = ::readdir (dir))
        {
            std::ifstream comm (std::string ("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            if (std::getline (comm, name) && name == "KXRHTTP")
                ++n;
        }
        ::closedir (dir);
    }
    return n;
}

// The value of the registry entry of that name; nothing when there is none.
juce::var registryEntry (const juce::String& name)
{
    for (const auto& e : qvr::PortRegistry::load (qvr::PortRegistry::regFile()))
        if (e.name == name)
            return e.value;
    return {};
}

// The ports of the process's entries (each named for its pid and port), in file order.
std::vector<int> registeredPortsOf (int pid)
{
    std::vector<int> ports;
    for (const auto& e : qvr::PortRegistry::load (qvr::PortRegistry::regFile()))
        if (e.name == "Morvik@" + juce::String (pid) + ":" + e.value["port"].toString())
            ports.push_back ((int) e.value["port"]);
    return ports;
}

// The port of the process's one entry; 0 without one.
int registeredPortOf (int pid)
{
    const auto ports = registeredPortsOf (pid);
    return ports.size() == 1 ? ports[0] : 0;
}
} // namespace

TEST (ServerLifecycle, InstancesTake9881ThenTheRangeInOrder)
{
    qvr::PortRegistry::regFile().replaceWithText ("{}");
    ASSERT_TRUE (waitForFreePorts ({ 9881, 9500, 9501 }));

    VelkMorvikProcessor first, second, third;
    EXPECT_EQ (first.getServerPort(), 9881);
    EXPECT_EQ (second.getServerPort(), 9500);
    EXPECT_EQ (third.getServerPort(), 9501);
    for (auto* p : { &first, &second, &third })
    {
        EXPECT_TRUE (p->isServerRunning());
        EXPECT_EQ (get (p->getServerPort(), "/data").head.rfind ("HTTP/1.1 200 OK", 0), 0u) << p->getServerPort();
    }
    // One entry for each instance, though they share a process.
    EXPECT_EQ (registeredPortsOf ((int) ::getpid()), (std::vector<int> { 9881, 9500, 9501 }));
}

TEST (ServerLifecycle, APortHeldByALiveRegistryEntryIsSkipped)
{
    ASSERT_TRUE (waitForFreePorts ({ 9881, 9500 }));
    // Free at the socket level, but recorded by a live process (pid 1 always is).
    qvr::PortRegistry::regFile().replaceWithText ("{\"Other@1\":{\"plugin\":\"Other\",\"port\":9881,\"pid\":1}}");

    VelkMorvikProcessor p;
    EXPECT_EQ (p.getServerPort(), 9500);
    EXPECT_EQ (get (9500, "/data").head.rfind ("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_TRUE (registryEntry ("Other@1").isObject());
}

TEST (ServerLifecycle, ABusyPortIsSkippedByTheTestListen)
{
    qvr::PortRegistry::regFile().replaceWithText ("{}");
    ASSERT_TRUE (waitForFreePorts ({ 9881, 9500 }));
    juce::StreamingSocket squatter;
    ASSERT_TRUE (squatter.createListener (9881, "127.0.0.1")); // listening, and not in the registry

    VelkMorvikProcessor p;
    EXPECT_EQ (p.getServerPort(), 9500);
}

TEST (ServerLifecycle, DestroyingWhileAClientPollsStopsTheThreadAndReleasesTheClaim)
{
    qvr::PortRegistry::regFile().replaceWithText ("{}");
    const int threadsBefore = countServerThreads();

    auto processor = std::make_unique<VelkMorvikProcessor>();
    const int port = processor->getServerPort();
    ASSERT_TRUE (processor->isServerRunning());
    EXPECT_EQ (registeredPortOf ((int) ::getpid()), port);

    std::atomic<bool> stop { false };
    std::atomic<int> answers { 0 };
    std::thread poller ([&]
    {
        while (! stop)
            if (get (port, "/data").head.rfind ("HTTP/1.1 200 OK", 0) == 0)
                ++answers;
    });
    while (answers < 20)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (countServerThreads(), threadsBefore + 1); // named by now: it has answered

    // A client in the middle of its request when the processor goes. The
    // poller finishes the request it is in but opens no new one: once the
    // port is free another test process may take it, and a stray connection
    // would upset that process's test.
    const int midRequest = connectLoopback (port);
    EXPECT_GE (midRequest, 0); // no ASSERT while the poller runs: leaving would abort on its thread
    EXPECT_TRUE (midRequest >= 0 && sendAll (midRequest, "GET /data HTTP/1.1\r\n"));
    stop = true;
    processor.reset();
    poller.join();
    EXPECT_EQ (countServerThreads(), threadsBefore);
    EXPECT_EQ (registeredPortOf ((int) ::getpid()), 0);
    // Closed or reset, depending on whether the server had read the bytes.
    ASSERT_GE (midRequest, 0);
    pollfd ended { midRequest, POLLIN, 0 };
    ASSERT_EQ (::poll (&ended, 1, 1000), 1) << "the open connection outlived its server";
    char c;
    const auto n = ::recv (midRequest, &c, 1, MSG_DONTWAIT);
    EXPECT_TRUE (n == 0 || (n < 0 && errno == ECONNRESET)) << n;
    ::close (midRequest);
}

TEST (ServerLifecycle, StopServerIsSafeToRepeat)
{
    VelkMorvikProcessor p;
    p.stopServer();
    EXPECT_FALSE (p.isServerRunning());
    p.stopServer();
    EXPECT_EQ (registeredPortOf ((int) ::getpid()), 0);
}

TEST (ServerLifecycle, CandidatePortsAre9881ThenTheRangeAscending)
{
    const auto ports = qvr::remote::candidatePorts();
    ASSERT_EQ (ports.size(), 500u);
    EXPECT_EQ (ports[0], 9881);
    EXPECT_EQ (ports[1], 9500);
    EXPECT_EQ (ports.back(), 9999);
    EXPECT_TRUE (std::is_sorted (ports.begin() + 1, ports.end()));
    EXPECT_EQ (std::count (ports.begin(), ports.end(), 9881), 1);
    EXPECT_EQ (std::adjacent_find (ports.begin() + 1, ports.end()), ports.end());
}

#if defined(__linux__)
namespace
{
// The kernel's inode numbers of every open TCP socket whose local port is
// `port` (the listener and the connections it accepted), as they appear
// among a process's open files.
std::set<std::string> socketInodesOnPort (int port)
{
    std::set<std::string> inodes;
    std::ifstream table ("/proc/net/tcp");
    std::string line;
    std::getline (table, line); // column titles
    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const auto colon = local.find (':');
        if (colon != std::string::npos && std::stoi (local.substr (colon + 1), nullptr, 16) == port && inode != "0")
            inodes.insert ("socket:[" + inode + "]"); // 0: closed, waiting out TIME_WAIT
    }
    return inodes;
}

std::set<std::string> openFilesOf (pid_t pid)
{
    std::set<std::string> links;
    const auto dir = "/proc/" + std::to_string (pid) + "/fd";
    if (DIR* d = ::opendir (dir.c_str()))
    {
        while (auto* e = ::readdir (d))
        {
            char target[256] = {};
            if (::readlink ((dir + "/" + e->d_name).c_str(), target, sizeof (target) - 1) > 0)
                links.insert (target);
        }
        ::closedir (d);
    }
    return links;
}
} // namespace

TEST (ServerLifecycle, ProgramsTheHostStartsDoNotInheritTheServersSockets)
{
    auto processor = std::make_unique<VelkMorvikProcessor>();
    const int port = processor->getServerPort();

    // One connection the server has accepted and is still waiting on while
    // the host starts a helper program that outlives the plug-in. The server
    // answers an unfinished request after a while, so on a busy machine the
    // setup may miss its window; it is then tried again, never checked half.
    int waiting = -1;
    pid_t helper = -1;
    std::set<std::string> serverSockets;
    for (int attempt = 0; attempt < 5 && helper < 0; ++attempt)
    {
        waiting = connectLoopback (port);
        ASSERT_GE (waiting, 0);
        sendAll (waiting, "GET /data HTTP/1.1\r\n");
        ASSERT_EQ (get (port, "/data").head.rfind ("HTTP/1.1 200 OK", 0), 0u); // accepted for sure

        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        for (int fd : { 0, 1, 2 })
            posix_spawn_file_actions_addopen (&quiet, fd, "/dev/null", O_RDWR, 0);
        char sleepName[] = "sleep", seconds[] = "30";
        char* args[] = { sleepName, seconds, nullptr };
        ASSERT_EQ (posix_spawn (&helper, "/bin/sleep", &quiet, nullptr, args, environ), 0);
        posix_spawn_file_actions_destroy (&quiet);

        // Ours only: another process may hold old sockets of its own on this port.
        serverSockets.clear();
        for (const auto& link : socketInodesOnPort (port))
            if (openFilesOf (::getpid()).count (link) != 0)
                serverSockets.insert (link);

        pollfd answered { waiting, POLLIN, 0 };
        if (::poll (&answered, 1, 0) != 0) // answered already: it may not have been open at the spawn
        {
            ::kill (helper, SIGKILL);
            ::waitpid (helper, nullptr, 0);
            ::close (waiting);
            helper = -1;
        }
    }
    ASSERT_GE (helper, 0) << "the server never kept a connection waiting long enough";

    EXPECT_GE (serverSockets.size(), 2u); // the listener and the waiting connection at least
    for (const auto& link : openFilesOf (helper))
        EXPECT_EQ (serverSockets.count (link), 0u) << "the helper holds " << link;

    // With the plug-in gone, the waiting client sees its connection end and
    // none of the server's sockets is open anywhere: nobody else held them.
    // (Checked by socket, not by listening on the port again: another test
    // process on this machine may take a freed port at any moment.)
    processor.reset();
    EXPECT_TRUE (endsWithin (waiting, 2000));
    ::close (waiting);
    for (const auto& link : socketInodesOnPort (port))
        EXPECT_EQ (serverSockets.count (link), 0u) << link << " is still open";

    ::kill (helper, SIGKILL);
    ::waitpid (helper, nullptr, 0);
}
#endif
