// The paired phone against other machines on its LAN, over real sockets in a
// network of the test's own: clients that read their answers slowly, and
// connections opened and dropped from many addresses, must not take the
// meter away from the phone; the report and the instance list are the
// paired phone's, not any LAN page's.
#include "LanSupport.h"
#include "ServedProcessor.h"

#include <gtest/gtest.h>

using namespace lan_test;

namespace
{
class LanClients : public ServedProcessorTest
{
protected:
    void SetUp() override
    {
        if (! available)
            GTEST_SKIP() << "needs root to make a network of its own";
        ServedProcessorTest::SetUp();
        key = processor->getPairingKey().toStdString();
    }

    std::string key;
};

bool answered (const remote_test::Reply& r, const char* status = "HTTP/1.1 200 OK")
{
    return r.connected && r.head.rfind (status, 0) == 0
        && r.head.find ("Content-Length: " + std::to_string (r.body.size())) != std::string::npos;
}
} // namespace

TEST_F (LanClients, ThePhoneIsAnsweredInTimeWhileOthersReadSlowlyAndChurn)
{
    // Each finding alone, then together: eight addresses holding slow
    // readers (8 each, as many as one address may have) of the report, or
    // of the page, which is open to them (the places kept for the phone), and
    // 40 addresses opening silent connections and dropping them after
    // 100 ms; then more addresses than the server has places, each holding
    // its silent connection past the new connections' grace.
    struct Case
    {
        const char* what;
        int slowAddresses, churnAddresses;
        const char* slowPath = "/report.png";
        // The phone's bound: 200 ms at the LAN's rate of churn; with more
        // addresses than places its connection may wait for a place as long
        // as a grace lasts, but is still answered within the time the page
        // gives a poll (1 s).
        int boundMs = 200;
    };
    const Case cases[] = {
        { "slow readers of the report", 8, 0 },
        { "more slow readers of the page (which anyone may read) than places", 16, 0, "/" },
        { "churn from 40 addresses", 0, 40 },
        { "slow readers and churn", 8, 40 },
        { "churn from 100 addresses, each held past its grace", 0, 100, "/report.png", 1000 },
    };
    constexpr int kPolls = 40;
    for (const auto& c : cases)
    {
        Crowd::Shape slow;
        slow.group = 2;
        slow.addresses = c.slowAddresses;
        slow.perAddress = 8;
        slow.bytes = get (port, c.slowPath);
        slow.receiveBuffer = 1024;
        slow.readBytesPerTick = 16;
        slow.holdMs = 60000;
        Crowd::Shape churn;
        churn.group = 3;
        churn.addresses = c.churnAddresses;
        churn.holdMs = c.churnAddresses > 64 ? 300 : 100;
        Crowd slowReaders (port, slow), churners (port, churn);
        std::this_thread::sleep_for (std::chrono::milliseconds (500)); // let them take their places

        // The phone polls as the page does, eight times a second, and its
        // request leaves 20 ms after its connection (a phone on Wi-Fi).
        int inTime = 0;
        std::vector<long> late;
        for (int i = 0; i < kPolls; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            remote_test::Reply reply;
            if (const int fd = connectFrom (address (4, 1), port); fd >= 0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                remote_test::sendAll (fd, get (port, "/data", key));
                reply = remote_test::splitReply (remote_test::readToEnd (fd, 1000));
                ::close (fd);
            }
            const auto took = std::chrono::steady_clock::now() - start;
            const bool inBound = answered (reply) && took <= std::chrono::milliseconds (c.boundMs);
            if (inBound)
                ++inTime;
            else
                late.push_back (answered (reply) ? (long) std::chrono::duration_cast<std::chrono::milliseconds> (took).count()
                                                 : -1);
            std::this_thread::sleep_until (start + std::chrono::milliseconds (125));
        }
        // What the phone page needs: at least 95 % in time.
        EXPECT_GE (inTime * 100, kPolls * 95) << c.what << ": " << inTime << " of " << kPolls
                                              << " in time; late (ms, -1 none): " << ::testing::PrintToString (late);
    }
}

TEST_F (LanClients, TheReportAndTheListNeedTheKeyFromAnotherMachineAndNoOtherOriginReadsThem)
{
    struct Case
    {
        std::string path;
        bool keyed;
        const char* status;
        bool readableAnywhere;
    };
    const Case cases[] = {
        { "/report.png", false, "HTTP/1.1 403", false },  { "/report.csv", false, "HTTP/1.1 403", false },
        { "/report.json", false, "HTTP/1.1 403", false }, { "/instances", false, "HTTP/1.1 403", false },
        { "/report.png", true, "HTTP/1.1 200", false },   { "/report.csv", true, "HTTP/1.1 200", false },
        { "/report.json", true, "HTTP/1.1 200", false },  { "/instances", true, "HTTP/1.1 200", false },
        { "/data", false, "HTTP/1.1 200", true },         { "/", false, "HTTP/1.1 200", true },
    };
    for (const auto& c : cases)
    {
        const auto reply = request (address (5, 1), port, get (port, c.path, c.keyed ? key : std::string()));
        const auto what = c.path + (c.keyed ? " with the key" : " without");
        EXPECT_TRUE (answered (reply, c.status)) << what << "\n" << reply.head;
        EXPECT_EQ (reply.head.find ("Access-Control-Allow-Origin") != std::string::npos, c.readableAnywhere) << what;
        if (! c.keyed && c.path != "/data" && c.path != "/")
            EXPECT_EQ (reply.body.find ("label"), std::string::npos) << what << ": " << reply.body;
    }

    // A wrong key, or the key of another instance, is no key.
    const auto wrong = request (address (5, 1), port, get (port, "/instances", "AAAAAAAAAAAAAAAAAAAAAA"));
    EXPECT_TRUE (answered (wrong, "HTTP/1.1 403")) << wrong.head;
}
