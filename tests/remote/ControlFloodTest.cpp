// Floods against a live processor's server over real loopback sockets: a
// flood of control requests that the message thread cannot keep up with,
// and one client address holding a thousand connections while another
// keeps polling. Plus the folding of pending changes on its own.
#include "RemoteTestSupport.h"
#include "ServedProcessor.h"
#include "remote/HttpServer.h"
#include "remote/PendingChanges.h"

#include <gtest/gtest.h>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VARNOLT_UNDER_ASAN 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define VARNOLT_UNDER_ASAN 1
#endif
#if VARNOLT_UNDER_ASAN
 #include <sanitizer/allocator_interface.h>
#endif

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

using namespace remote_test;
using qvr::remote::PendingChanges;

TEST (PendingChanges, FoldedChangesEndWhereEachInTurnWouldHaveEnded)
{
    // Each case: the requests for a parameter of four steps at 1/3, in order,
    // and where applying them ends. 's' sets the value, 'c' cycles.
    struct Step { char kind; float value; };
    struct Case { std::vector<Step> steps; float expected; };
    const Case cases[] = {
        { {}, 1.0f / 3.0f },
        { { { 'c', 0 } }, 2.0f / 3.0f },
        { { { 'c', 0 }, { 'c', 0 }, { 'c', 0 } }, 0.0f },            // wraps past the last step
        { { { 'c', 0 }, { 'c', 0 }, { 'c', 0 }, { 'c', 0 } }, 1.0f / 3.0f }, // a whole turn is no change
        { { { 's', 1.0f } }, 1.0f },
        { { { 's', 1.0f }, { 'c', 0 } }, 0.0f },                     // the cycle starts from the value set
        { { { 'c', 0 }, { 's', 0.0f } }, 0.0f },                     // the last request wins
        { { { 's', 0.0f }, { 's', 2.0f / 3.0f }, { 'c', 0 }, { 'c', 0 } }, 0.0f },
    };
    for (const auto& c : cases)
    {
        PendingChanges pending;
        pending.addParameter ("mode", 4);
        for (const auto& step : c.steps)
            EXPECT_TRUE (step.kind == 's' ? pending.set ("mode", step.value) : pending.cycle ("mode"));
        const auto& slot = pending.slots().front();
        EXPECT_FLOAT_EQ (PendingChanges::resolve (slot, 1.0f / 3.0f), c.expected) << c.steps.size();
    }

    PendingChanges pending;
    pending.addParameter ("mode", 4);
    pending.addParameter ("level", 0); // no steps: a value can be set, but nothing cycles
    EXPECT_TRUE (pending.isEmpty());
    EXPECT_FALSE (pending.set ("nosuch", 1.0f));
    EXPECT_FALSE (pending.cycle ("level"));
    EXPECT_TRUE (pending.isEmpty()) << "nothing unknown is kept";
    for (int i = 0; i < 4; ++i)
        pending.cycle ("mode");
    EXPECT_TRUE (pending.isEmpty()) << "a whole turn leaves nothing to do";
    pending.requestReset();
    pending.requestReset();
    EXPECT_TRUE (pending.resetPending());
    pending.clear();
    EXPECT_TRUE (pending.isEmpty());
}

namespace
{
class ControlFlood : public ServedProcessorTest
{
protected:
    juce::RangedAudioParameter& param (const char* id) { return *processor->parameters.getParameter (id); }
};

// Counts the changes a parameter announces.
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    std::atomic<int> changes { 0 };
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}
};

// The memory the process holds, KiB. AddressSanitizer keeps freed blocks in
// quarantine, so there the resident size grows with every request served
// whatever the server keeps; its count of live heap bytes is what to watch.
long residentKiB()
{
#if VARNOLT_UNDER_ASAN
    return (long) (__sanitizer_get_current_allocated_bytes() / 1024);
#else
    std::ifstream status ("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:")
        {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
#endif
}
} // namespace

TEST_F (ControlFlood, TwoHundredThousandControlRequestsHoldOneChangeEachAndTheLastWins)
{
    // Nothing is applied while this (the message) thread sends: every change
    // waits, as when the host's message thread is busy.
    constexpr int kThreads = 4;
    constexpr int kEach = 50000;
    ChangeCounter bitsChanges, modeChanges;
    param ("ditherBits").addListener (&bitsChanges);
    param ("ditherMode").addListener (&modeChanges);
    const int modeSteps = param ("ditherMode").getNumSteps();
    const long before = residentKiB();

    std::atomic<int> wrong { 0 };
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t)
        clients.emplace_back ([&, t]
        {
            const auto from = "127.0.4." + std::to_string (t + 1);
            for (int i = 0; i < kEach; ++i)
            {
                const auto path = i % 2 == 0 ? "/set?p=ditherBits&v=0." + std::to_string (i % 10) : std::string ("/cycle?p=ditherMode");
                if (request (port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 5000, from.c_str()).body != "ok")
                    ++wrong;
            }
        });
    for (auto& c : clients)
        c.join();
    ASSERT_EQ (get (port, "/set?p=ditherBits&v=1").body, "ok"); // the last request
    const long grownKiB = residentKiB() - before;
    RecordProperty ("rss_growth_kib_over_flood", (int) grownKiB);
    EXPECT_EQ (wrong.load(), 0);

    ASSERT_TRUE (pumpUntil ([&] { return param ("ditherBits").getValue() == 1.0f; }, 60000));
    for (int i = 0; i < 10; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);

    // 100,000 cycles of a parameter with modeSteps steps, from its first.
    EXPECT_EQ (juce::roundToInt (param ("ditherMode").getValue() * (float) (modeSteps - 1)), (kThreads * kEach / 2) % modeSteps);
    // One waiting change per parameter, however many requests came.
    EXPECT_EQ (bitsChanges.changes.load(), 1);
    EXPECT_LE (modeChanges.changes.load(), 1);
    // A queue of every request took tens of megabytes; the folded one stays put.
    EXPECT_LT (grownKiB, 16 * 1024);

    param ("ditherBits").removeListener (&bitsChanges);
    param ("ditherMode").removeListener (&modeChanges);
}

TEST_F (ControlFlood, OneAddressHoldingAThousandConnectionsCrowdsOutNoOtherAddress)
{
    // A thousand connections from one address, reopened as soon as the
    // server drops them. The other client sends its request a moment after
    // connecting, as a phone across Wi-Fi does, so its connection is the
    // longest waiting when the flood asks for room.
    StalledClients flood (port, 1000, "127.0.0.1");
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    int answered = 0, lost = 0;
    for (int i = 0; i < 100; ++i)
    {
        const int fd = connectLoopback (port, "127.0.0.2");
        ASSERT_GE (fd, 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        sendAll (fd, "GET /data HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n");
        const auto r = splitReply (readToEnd (fd));
        ::close (fd);
        (r.head.rfind ("HTTP/1.1 200 OK\r\nContent-Type: application/json", 0) == 0 ? answered : lost)++;
    }
    EXPECT_EQ (lost, 0);
    EXPECT_EQ (answered, 100);
    EXPECT_GT (flood.reopened(), 900) << "the flood really ran into the limit";
}

TEST_F (ControlFlood, OneAddressKeepsNoMoreThanItsOwnShareOpen)
{
    // Forty idle connections from one address, while the server has room
    // for all: it keeps that address's newest few and closes the rest.
    std::vector<int> idle;
    std::vector<std::size_t> kept;
    ASSERT_TRUE (withinRequestTime (qvr::remote::HttpServer::kRequestMs, [&]
    {
        for (int fd : idle)
            ::close (fd);
        idle.clear();
        kept.clear();
        for (int i = 0; i < 40; ++i)
            idle.push_back (connectLoopback (port, "127.0.6.1"));
        std::this_thread::sleep_for (std::chrono::milliseconds (200)); // for the server to catch up, well within the request time
        for (std::size_t i = 0; i < idle.size(); ++i)
            if (idle[i] >= 0 && ! closedByServer (idle[i], 0))
                kept.push_back (i);
    })) << "the machine was too busy to check within the idle clients' time";
    for (int fd : idle)
        EXPECT_GE (fd, 0);
    EXPECT_EQ (kept.size(), (std::size_t) qvr::remote::HttpServer::kMaxPerAddress);
    for (auto i : kept)
        EXPECT_GE (i, idle.size() - (std::size_t) qvr::remote::HttpServer::kMaxPerAddress) << "an older one was kept";
    for (int fd : idle)
        ::close (fd);
}
