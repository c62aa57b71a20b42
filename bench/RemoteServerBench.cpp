// The remote server on loopback: sequential GET /data round trips (rate,
// median and 99th-percentile latency), alone and with ten stalled clients
// on the server's hands (silent, or sending a byte a second, reopened
// whenever the server drops them); control requests to the LAN address with
// the pairing key checked; /instances with a registry planted full of
// entries of live processes (Arg: how many); and what a new instance costs when the ports
// ahead of it in the candidate list are already taken.
#include "processor/PluginProcessor.h"
#include "remote/PortRegistry.h"
#include "remote/RemoteTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
// Every processor claims a port in the registry under the user's
// application-data folder: the benchmarks use a throwaway home instead.
struct ThrowawayHome
{
    ThrowawayHome()
    {
        char templ[] = "/tmp/varnolt-bench-home-XXXXXX";
        if (const char* dir = ::mkdtemp (templ))
        {
            path = dir;
            ::setenv ("HOME", dir, 1);
            ::unsetenv ("XDG_CONFIG_HOME");
        }
    }
    ~ThrowawayHome()
    {
        std::error_code ec;
        if (! path.empty())
            std::filesystem::remove_all (path, ec);
    }
    std::string path;
} throwawayHome;

juce::ScopedJuceInitialiser_GUI& runtime()
{
    static juce::ScopedJuceInitialiser_GUI init;
    return init;
}

bool roundTrip (int port, std::string& reply, std::string_view request = "GET /data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons ((uint16_t) port);
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    bool ok = ::connect (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof (addr)) == 0;
    ok = ok && ::send (fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t) request.size();
    reply.clear();
    char buf[4096];
    for (ssize_t n; ok && (n = ::recv (fd, buf, sizeof (buf), 0)) > 0;)
        reply.append (buf, (std::size_t) n);
    ::close (fd);
    return ok && reply.rfind ("HTTP/1.1 200 OK", 0) == 0;
}

// Arg: stalled clients kept open beside the measured one.
void BM_DataRoundTrip (benchmark::State& state)
{
    runtime();
    VelkMorvikProcessor processor;
    const int port = processor.getServerPort();
    std::unique_ptr<remote_test::StalledClients> stalled;
    if (state.range (0) > 0)
    {
        stalled = std::make_unique<remote_test::StalledClients> (port, (int) state.range (0));
        std::this_thread::sleep_for (std::chrono::milliseconds (100)); // all of them connected
    }
    std::vector<double> latencies;
    latencies.reserve (1 << 16);
    std::string reply;
    int64_t failures = 0;

    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (! roundTrip (port, reply))
            ++failures;
        latencies.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count());
    }

    std::sort (latencies.begin(), latencies.end());
    const auto at = [&] (double q) { return latencies[std::min (latencies.size() - 1, (std::size_t) (q * (double) latencies.size()))]; };
    state.counters["req_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = at (0.50);
    state.counters["p99_us"] = at (0.99);
    state.counters["max_us"] = latencies.back();
    state.counters["failures"] = (double) failures;
    if (stalled != nullptr)
        state.counters["stalled_reopened"] = stalled->reopened();
}

// GET /instances from this machine while the registry holds `range(0)`
// planted entries naming live processes (pid 1) and other ports: what each
// request costs the server thread, which serves the phone too.
void BM_InstancesWithPlantedEntries (benchmark::State& state)
{
    runtime();
    std::string text = "{";
    for (int i = 0; i < (int) state.range (0); ++i)
        text += (i > 0 ? "," : "") + std::string ("\"p") + std::to_string (i)
            + "\":{\"plugin\":\"Morvik\",\"pid\":1,\"port\":" + std::to_string (9000 + i % 400) + "}";
    qvr::PortRegistry::regFile().replaceWithText (text + "}");
    VelkMorvikProcessor processor;
    const int port = processor.getServerPort();
    std::vector<double> latencies;
    std::string reply;
    int64_t failures = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (! roundTrip (port, reply, "GET /instances HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
            ++failures;
        latencies.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count());
    }
    std::sort (latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["max_us"] = latencies.back();
    state.counters["failures"] = (double) failures;
    qvr::PortRegistry::regFile().replaceWithText ("{}");
}

// /set to the LAN address with the pairing key, as the phone sends it; the
// message thread never runs here, so the changes only fold together.
void BM_KeyedControlRoundTrip (benchmark::State& state)
{
    runtime();
    VelkMorvikProcessor processor;
    const int port = processor.getServerPort();
    const auto request = "GET /set?p=ditherBits&v=0.5 HTTP/1.1\r\nHost: 192.168.1.20:" + std::to_string (port)
        + "\r\nX-Varnolt-Key: " + processor.getPairingKey().toStdString() + "\r\n\r\n";
    std::string reply;
    int64_t failures = 0;
    for (auto _ : state)
        if (! roundTrip (port, reply, request) || reply.find ("\r\n\r\nok") == std::string::npos)
            ++failures;
    state.counters["req_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["failures"] = (double) failures;
}

// Arg: instances already alive (the first of them on 9881, if it was free).
void BM_ConstructWithPortsTaken (benchmark::State& state)
{
    runtime();
    std::vector<std::unique_ptr<VelkMorvikProcessor>> alive;
    for (int i = 0; i < state.range (0); ++i)
        alive.push_back (std::make_unique<VelkMorvikProcessor>());

    int port = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        auto next = std::make_unique<VelkMorvikProcessor>();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        port = next->getServerPort();
        next.reset();
    }
    state.counters["port"] = port;
}
} // namespace

BENCHMARK (BM_DataRoundTrip)->Arg (0)->Arg (10)->Unit (benchmark::kMicrosecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_InstancesWithPlantedEntries)->Arg (1500)->Unit (benchmark::kMicrosecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_KeyedControlRoundTrip)->Unit (benchmark::kMicrosecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_ConstructWithPortsTaken)->Arg (1)->Arg (9)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (30);
