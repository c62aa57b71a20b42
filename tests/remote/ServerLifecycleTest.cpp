// Port choice and the server's life inside the processor: first instance on
// 9881, the next ones from 9500, registry claims honoured, and a clean stop
// while a client is polling.
#include "RemoteTestSupport.h"
#include "PluginProcessor.h"
#include "remote/PortRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <thread>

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

juce::var registryEntries()
{
    return qvr::PortRegistry::load (qvr::PortRegistry::regFile());
}

int registeredPortOf (int pid)
{
    auto reg = registryEntries();
    const auto entry = reg[juce::Identifier ("Morvik@" + juce::String (pid))];
    return entry.isObject() ? (int) entry["port"] : 0;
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
    // One process, one key: the entry shows the port claimed last.
    EXPECT_EQ (registeredPortOf ((int) ::getpid()), 9501);
}

TEST (ServerLifecycle, APortHeldByALiveRegistryEntryIsSkipped)
{
    ASSERT_TRUE (waitForFreePorts ({ 9881, 9500 }));
    // Free at the socket level, but recorded by a live process (pid 1 always is).
    qvr::PortRegistry::regFile().replaceWithText ("{\"Other@1\":{\"plugin\":\"Other\",\"port\":9881,\"pid\":1}}");

    VelkMorvikProcessor p;
    EXPECT_EQ (p.getServerPort(), 9500);
    EXPECT_EQ (get (9500, "/data").head.rfind ("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_TRUE (registryEntries()["Other@1"].isObject());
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

    processor.reset();
    EXPECT_EQ (countServerThreads(), threadsBefore);
    EXPECT_EQ (registeredPortOf ((int) ::getpid()), 0);

    stop = true;
    poller.join();
}

TEST (ServerLifecycle, StopServerIsSafeToRepeat)
{
    VelkMorvikProcessor p;
    p.stopServer();
    EXPECT_FALSE (p.isServerRunning());
    p.stopServer();
    EXPECT_EQ (registeredPortOf ((int) ::getpid()), 0);
}
