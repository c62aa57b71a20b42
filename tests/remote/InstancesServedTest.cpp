// /instances over real sockets: two live processors in this process, and a
// registry that also holds the entries of dead, stale and hostile claimants.
#include "processor/PluginProcessor.h"
#include "remote/HttpServer.h"
#include "remote/PortRegistry.h"
#include "RemoteTestSupport.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using qvr::PortRegistry;
using remote_test::request;

namespace
{
juce::var instancesOf (int port, const std::string& headers = "Host: 127.0.0.1\r\n")
{
    const auto reply = request (port, "GET /instances HTTP/1.1\r\n" + headers + "\r\n");
    EXPECT_EQ (reply.head.rfind ("HTTP/1.1 200 OK", 0), 0u) << reply.raw;
    return juce::JSON::parse (juce::String::fromUTF8 (reply.body.data(), (int) reply.body.size()))["instances"];
}

juce::var entryFor (const juce::var& list, int port)
{
    for (int i = 0; i < list.size(); ++i)
        if ((int) list[i]["port"] == port)
            return list[i];
    return {};
}

juce::Array<int> portsOf (const juce::var& list)
{
    juce::Array<int> ports;
    for (int i = 0; i < list.size(); ++i)
        ports.add ((int) list[i]["port"]);
    return ports;
}

std::string dataLabel (int port)
{
    const auto body = remote_test::get (port, "/data").body;
    return juce::JSON::parse (juce::String::fromUTF8 (body.data(), (int) body.size()))["label"].toString().toStdString();
}

void rename (VelkMorvikProcessor& p, const char* name)
{
    VelkMorvikProcessor::TrackProperties properties;
    properties.name = juce::String::fromUTF8 (name);
    p.updateTrackProperties (properties);
}
} // namespace

TEST (InstancesServed, OnlyLiveInstancesAreListedAndOnlyAPairedRequestLearnsKeys)
{
    PortRegistry::regFile().replaceWithText ("{}");
    auto a = std::make_unique<VelkMorvikProcessor>();
    auto b = std::make_unique<VelkMorvikProcessor>();
    ASSERT_TRUE (a->isServerRunning() && b->isServerRunning());
    const int portA = a->getServerPort(), portB = b->getServerPort();

    // Something of ours still serving (this process listens there), with a
    // hostile label in its entry.
    juce::StreamingSocket squatter;
    int portH = 9990;
    while (portH > 9900 && ! squatter.createListener (portH, "127.0.0.1"))
        --portH;
    ASSERT_TRUE (squatter.isConnected());
    const std::string hostile = "</a><img src=x onerror=alert(1)>\"},{\"port\":1";
    auto entries = PortRegistry::load (PortRegistry::regFile());
    ASSERT_EQ (entries.size(), 2u);
    const auto extra = qvr::registry::parse ("{\"dead\":{\"plugin\":\"Morvik\",\"pid\":" + std::to_string (remote_test::deadPid())
                                             + ",\"port\":9961,\"label\":\"dead\"},"
                                               "\"stale\":{\"plugin\":\"Morvik\",\"pid\":1,\"port\":9962,\"label\":\"stale\"},"
                                               "\"hostile\":{\"plugin\":\"Morvik\",\"pid\":"
                                             + std::to_string (::getpid()) + ",\"port\":" + std::to_string (portH)
                                             + ",\"label\":" + juce::JSON::toString (juce::String (hostile)).toStdString()
                                             + ",\"key\":\"CCCCCCCCCCCCCCCCCCCCCC\"}}");
    ASSERT_EQ (extra.size(), 3u);
    entries.insert (entries.end(), extra.begin(), extra.end());
    PortRegistry::save (PortRegistry::regFile(), entries);

    // Read over loopback without a key: the live ones, no keys anywhere.
    const auto unpaired = request (portA, "GET /instances HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    for (const auto& key : { a->getPairingKey(), b->getPairingKey(), juce::String ("CCCCCCCCCCCCCCCCCCCCCC") })
        EXPECT_EQ (unpaired.body.find (key.toStdString()), std::string::npos);
    auto list = instancesOf (portA);
    juce::Array<int> live { portA, portB, portH };
    live.sort();
    EXPECT_EQ (portsOf (list), live);
    EXPECT_TRUE ((bool) entryFor (list, portA)["self"]);
    EXPECT_EQ (entryFor (list, portA)["format"].toString(), "Program");
    EXPECT_EQ (entryFor (list, portH)["label"].toString().toStdString(), hostile);

    // A LAN Host without a key, or with B's, learns none either.
    for (const auto& headers : { std::string ("Host: 192.168.1.20:9881\r\n"),
                                 "Host: 192.168.1.20:9881\r\nX-Varnolt-Key: " + b->getPairingKey().toStdString() + "\r\n" })
    {
        const auto reply = request (portA, "GET /instances HTTP/1.1\r\n" + headers + "\r\n");
        EXPECT_EQ (reply.body.find ("\"key\""), std::string::npos) << headers;
    }

    // With A's key, the page on A learns A's and B's keys (and the stranger's, which looks like one).
    list = instancesOf (portA, "Host: 192.168.1.20:9881\r\nX-Varnolt-Key: " + a->getPairingKey().toStdString() + "\r\n");
    EXPECT_EQ (entryFor (list, portA)["key"].toString(), a->getPairingKey());
    EXPECT_EQ (entryFor (list, portB)["key"].toString(), b->getPairingKey());

    // The host renames B's track: B says so at once, A once B recorded it.
    rename (*b, "Master Bus");
    EXPECT_EQ (dataLabel (portB), "Master Bus");
    EXPECT_EQ (entryFor (instancesOf (portB), portB)["label"].toString(), "Master Bus");
    EXPECT_TRUE (
        remote_test::pumpUntil ([&] { return entryFor (instancesOf (portA), portB)["label"].toString() == "Master Bus"; }));
    EXPECT_EQ (dataLabel (portA), "varnolt_tests \xc2\xb7 " + std::to_string (portA));

    // Gone: B leaves the list (the others are looked up once a second).
    b.reset();
    EXPECT_TRUE (remote_test::pumpUntil ([&] { return ! portsOf (instancesOf (portA)).contains (portB); }));
}

TEST (InstancesServed, APlantedEntrysPortIsNeverBoundByUs)
{
    // Another program is about to listen on a free port, and the registry
    // names that port for many live processes that are not ours. However
    // often the list is asked for, we must never bind it (its own bind would
    // fail, and its clients would reach us).
    int planted = 9980;
    while (planted > 9900 && ! qvr::remote::HttpServer::canListenOn (planted))
        --planted;
    std::string text = "{";
    for (int i = 0; i < 300; ++i)
        text += (i > 0 ? "," : "") + std::string ("\"p") + std::to_string (i)
            + "\":{\"plugin\":\"Morvik\",\"pid\":1,\"port\":" + std::to_string (planted) + "}";
    PortRegistry::regFile().replaceWithText (text + "}");
    auto p = std::make_unique<VelkMorvikProcessor>();
    ASSERT_TRUE (p->isServerRunning());

    std::atomic<bool> flooding { true };
    std::atomic<int> refused { 0 }, tries { 0 };
    std::thread other ([&] {
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons ((uint16_t) planted);
        addr.sin_addr.s_addr = htonl (INADDR_ANY);
        for (int i = 0; i < 5000000 && flooding; ++i, ++tries)
        {
            const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
            if (::bind (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof (addr)) != 0 && errno == EADDRINUSE)
                ++refused;
            ::close (fd);
        }
    });
    // Long enough for the list to be looked up afresh a few times.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (2500);
    for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < end; ++i)
    {
        const auto list = instancesOf (p->getServerPort());
        EXPECT_FALSE (portsOf (list).contains (planted));
    }
    flooding = false;
    other.join();
    EXPECT_EQ (refused.load(), 0) << "of " << tries.load() << " binds of the other program";
}

TEST (InstancesServed, EntriesFromAFolderAnotherUserOwnsNeverReachThePage)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    // Instances planted by another user: this process listens on their
    // port, so they would pass for live ones of ours.
    juce::StreamingSocket squatter;
    int portH = 9990;
    while (portH > 9900 && ! squatter.createListener (portH, "127.0.0.1"))
        --portH;
    ASSERT_TRUE (squatter.isConnected());
    const auto folder = PortRegistry::regFile().getParentDirectory();
    folder.getChildFile ("controller_ports.json")
        .replaceWithText ("{\"planted\":{\"plugin\":\"Morvik\",\"pid\":" + std::to_string (::getpid()) + ",\"port\":"
                          + std::to_string (portH) + ",\"label\":\"planted\",\"key\":\"PPPPPPPPPPPPPPPPPPPPPP\"}}");
    const auto* nobody = ::getpwnam ("nobody");
    ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), nobody != nullptr ? nobody->pw_uid : 65534, (gid_t) -1), 0);

    auto p = std::make_unique<VelkMorvikProcessor>();
    ASSERT_TRUE (p->isServerRunning());
    const auto list = instancesOf (p->getServerPort());
    EXPECT_EQ (portsOf (list), juce::Array<int> { p->getServerPort() });
    p.reset();
    ::chown (folder.getFullPathName().toRawUTF8(), ::geteuid(), (gid_t) -1);
}
