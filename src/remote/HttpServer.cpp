#include "remote/HttpServer.h"

#include "remote/AddressDiscovery.h"
#include "remote/HttpProtocol.h"
#include "remote/RemotePage.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr const char* kRegistryTag = "Morvik";
constexpr int kFirstPort = 9881;
constexpr int kRangeStart = 9500;
constexpr int kRangeEnd = 9999;
constexpr int kStopTimeoutMs = 4000;

constexpr int kBufferSize = 2048;
constexpr int kReadPasses = 30;
constexpr int kPassMs = 20;

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL; // Linux: no SIGPIPE for this one write
#else
constexpr int kSendFlags = 0; // macOS: SO_NOSIGPIPE is set on the connection instead
#endif

// A port another listener holds (in this process or any other) fails here.
bool portIsFree (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one)); // as the real listener does
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons ((uint16_t) port);
    addr.sin_addr.s_addr = htonl (INADDR_ANY);
    const bool ok = ::bind (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof (addr)) == 0
                    && ::listen (fd, 1) == 0;
    ::close (fd);
    return ok;
}

void sendAll (int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size())
    {
        const auto n = ::send (fd, data.data() + sent, data.size() - sent, kSendFlags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the client has gone; nothing to tell anyone
        sent += (std::size_t) n;
    }
}

// Parameter IDs are plain ASCII; anything else cannot name one, and is kept
// away from text conversions that expect valid characters.
bool isPlainId (const std::string& id)
{
    if (id.empty())
        return false;
    for (const char c : id)
        if ((unsigned char) c <= 0x20 || (unsigned char) c >= 0x7f)
            return false;
    return true;
}

qvr::remote::DataSnapshot::Param readParam (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    qvr::remote::DataSnapshot::Param p;
    if (auto* param = tree.getParameter (id))
    {
        p.text = param->getCurrentValueAsText().toStdString();
        p.normalised = param->getValue();
    }
    return p;
}
} // namespace

//==============================================================================
VelkMorvikProcessor::MorvikHttpServer::MorvikHttpServer (VelkMorvikProcessor& p, int portToUse)
    : juce::Thread ("KXRHTTP"), processor (p), port (portToUse), target (std::make_shared<Target>())
{
    target->processor = &processor;
    // Listening before the constructor returns: a client that comes the
    // moment the processor exists is queued instead of refused, and no other
    // program can slip onto the port between the choice and the thread's start.
    listening = listener.createListener (port, "0.0.0.0");
}

VelkMorvikProcessor::MorvikHttpServer::~MorvikHttpServer()
{
    {
        // Changes still queued on the message thread must not reach a
        // processor that is being torn down.
        const std::lock_guard<std::mutex> g (target->lock);
        target->processor = nullptr;
    }
    signalThreadShouldExit();
    listener.close(); // wakes the thread out of accept()
    stopThread (kStopTimeoutMs);
}

void VelkMorvikProcessor::MorvikHttpServer::post (std::function<void (VelkMorvikProcessor&)> change)
{
    juce::MessageManager::callAsync ([t = target, change = std::move (change)]
    {
        const std::lock_guard<std::mutex> g (t->lock);
        if (t->processor != nullptr)
            change (*t->processor);
    });
}

void VelkMorvikProcessor::MorvikHttpServer::run()
{
    if (! listening)
    {
        listener.close();
        return;
    }

    while (! threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (threadShouldExit())
            break;
        if (connection == nullptr)
        {
            // accept() failing without a stop (out of descriptors, say) must
            // not spin the thread.
            wait (10);
            continue;
        }
        handle (*connection);
    }
}

void VelkMorvikProcessor::MorvikHttpServer::handle (juce::StreamingSocket& connection)
{
    using namespace qvr::remote;

    const int fd = connection.getRawSocketHandle();
    if (fd < 0)
        return;

#if defined(SO_NOSIGPIPE)
    int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof (one));
#endif

    char buffer[kBufferSize] = {};
    int total = 0;
    for (int pass = 0; pass < kReadPasses && ! threadShouldExit(); ++pass)
    {
        pollfd pfd { fd, POLLIN, 0 };
        const int ready = ::poll (&pfd, 1, kPassMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;

        const auto n = ::recv (fd, buffer + total, (std::size_t) (kBufferSize - 1 - total), MSG_DONTWAIT);
        if (n <= 0)
            break;
        total += (int) n;
        if (total > kBufferSize - 2 || std::string_view (buffer, (std::size_t) total).find ("\r\n\r\n") != std::string_view::npos)
            break;
    }

    if (total == 0)
        return; // nothing asked, nothing answered

    const std::string_view request (buffer, (std::size_t) total);
    const auto match = chooseRoute (request);

    std::string body;
    switch (match.route)
    {
        case Route::data:
        {
            DataSnapshot s;
            auto& p = processor;
            s.peakL = p.peakL.load (std::memory_order_relaxed);
            s.peakR = p.peakR.load (std::memory_order_relaxed);
            s.rmsL = p.rmsL.load (std::memory_order_relaxed);
            s.rmsR = p.rmsR.load (std::memory_order_relaxed);
            s.vuL = p.vuL.load (std::memory_order_relaxed);
            s.vuR = p.vuR.load (std::memory_order_relaxed);
            s.phase = p.phase.load (std::memory_order_relaxed);
            s.dcL = p.dcL.load (std::memory_order_relaxed);
            s.dcR = p.dcR.load (std::memory_order_relaxed);
            s.balance = p.balance.load (std::memory_order_relaxed);
            s.overL = p.overL.load (std::memory_order_relaxed);
            s.overR = p.overR.load (std::memory_order_relaxed);
            s.lufs = p.lufs.load (std::memory_order_relaxed);
            s.lufsS = p.lufsS.load (std::memory_order_relaxed);
            s.lufsI = p.lufsI.load (std::memory_order_relaxed);
            s.lra = p.lra.load (std::memory_order_relaxed);
            s.lufsMaxM = p.lufsMaxM.load (std::memory_order_relaxed);
            s.tpMax = p.tpMax.load (std::memory_order_relaxed);
            s.lufsAuto = p.lufsAutoReset.load();
            s.ditherMode = readParam (p.parameters, kDitherMode);
            s.ditherBits = readParam (p.parameters, kDitherBits);
            s.peakHold = readParam (p.parameters, kPeakHold);
            s.rmsWindow = readParam (p.parameters, kRmsWindow);
            s.dcRemove = readParam (p.parameters, kDcRemove);
            body = buildDataJson (s);
            break;
        }
        case Route::set:
        {
            const auto q = parseQuery (request, match.end);
            if (q.hasValue && isPlainId (q.id))
            {
                const auto value = setValueFromText (q.value);
                post ([id = juce::String (q.id), value] (VelkMorvikProcessor& p)
                {
                    if (auto* param = p.parameters.getParameter (id))
                        param->setValueNotifyingHost (value);
                });
            }
            body = "ok";
            break;
        }
        case Route::reset:
            post ([] (VelkMorvikProcessor& p) { p.resetIntegrated(); });
            body = "ok";
            break;
        case Route::cycle:
        {
            const auto q = parseQuery (request, match.end);
            if (isPlainId (q.id))
            {
                // The step is taken from the value current when the change
                // runs, so quick presses each advance by one.
                post ([id = juce::String (q.id)] (VelkMorvikProcessor& p)
                {
                    if (auto* param = p.parameters.getParameter (id))
                        if (const auto next = nextCycleValue (param->getValue(), param->getNumSteps()))
                            param->setValueNotifyingHost (*next);
                });
            }
            body = "ok";
            break;
        }
        case Route::page:
            body = kRemotePage;
            break;
    }

    sendAll (fd, buildResponse (contentTypeFor (match.route), body));
}

//==============================================================================
void VelkMorvikProcessor::startServer()
{
    if (server != nullptr)
        return;

    std::vector<int> candidates { kFirstPort };
    for (int p = kRangeStart; p <= kRangeEnd; ++p)
        if (p != kFirstPort)
            candidates.push_back (p);

    for (const int candidate : candidates)
    {
        if (! portIsFree (candidate))
            continue;
        if (! portRegistry.claim (candidate, kRegistryTag))
            continue;

        // Another program may take the port between the test listen and
        // ours; then this candidate is lost, not the whole server.
        auto candidateServer = std::make_unique<MorvikHttpServer> (*this, candidate);
        if (! candidateServer->isListening())
            continue;

        serverPort = candidate;
        server = std::move (candidateServer);
        server->startThread (juce::Thread::Priority::low);
        return;
    }
}

void VelkMorvikProcessor::stopServer()
{
    if (server != nullptr)
    {
        server->signalThreadShouldExit();
        server.reset();
    }
    portRegistry.release();
}

juce::String VelkMorvikProcessor::getServerAddress() const
{
    return qvr::remote::serverUrl (serverPort);
}
