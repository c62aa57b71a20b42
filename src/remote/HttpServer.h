#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The socket side of the remote meter service: one small thread that serves
// every open connection with poll(), so a client that is slow, silent or
// gone never holds up another. It knows nothing of what it serves: each
// complete request goes to the responder, whose answer is sent back.
namespace qvr::remote
{
class HttpServer : private juce::Thread
{
public:
    // Called on the server thread with the bytes of one request (as many as
    // are kept) and whether the client connected from this machine (a
    // 127.0.0.0/8 address); returns the whole response.
    using Responder = std::function<std::string (std::string_view request, bool peerIsLoopback)>;

    // Called on the server thread before the responder with each complete
    // request and whether its client is on this machine; returns true when
    // it takes the request to answer later through finish (ticket, ...),
    // from any thread. Meanwhile the connection waits without holding up any
    // other (for at most kDeferMs, then it is closed).
    using Deferrer = std::function<bool (std::string_view request, bool peerIsLoopback, std::uint64_t ticket)>;
    static constexpr int kDeferMs = 10000;

    // Called on the server thread with each complete request: true for one
    // that may use the places kept in reserve (the paired phone, this
    // machine). Without one, only clients on this machine may.
    using Privilege = std::function<bool (std::string_view request, bool peerIsLoopback)>;

    // Open connections at most; when a new one comes and all are taken, one
    // that waits on its client makes room, taken from the address that holds
    // the most (see makeRoomFor).
    static constexpr int kMaxConnections = 64;
    // Open connections of one client address at most: a new one beyond this
    // closes that address's own longest-waiting connection, so one client
    // flooding us never pushes out another's.
    static constexpr int kMaxPerAddress = 8;
    // Places that answers to unprivileged clients (another machine without
    // the key) can never take: however many of them read slowly, the paired
    // phone and this machine are answered. An unprivileged request that
    // finds the rest taken is told "busy" at once.
    static constexpr int kReservedPlaces = 16;
    // A request must arrive within this time of its connection (or is
    // answered from what has come by then; nothing at all gets no answer).
    static constexpr int kRequestMs = 600;
    // For this long a new connection keeps its place to send its request:
    // connections that come after it never push it out, however many
    // addresses they come from (a newcomer that finds only such connections
    // is turned away instead), unless its own address holds more than the
    // newcomer's.
    static constexpr int kGraceMs = 250;
    // Bytes of a request that are kept for the responder, and the most that
    // is read before answering: an over-long request is read to its end (up
    // to this) so the answer is not lost to a reset.
    static constexpr std::size_t kKeepBytes = 16 * 1024;
    static constexpr std::size_t kReadLimitBytes = 64 * 1024;
    // A client that does not take its whole answer within this time, or
    // within the time the answer needs at kMinBytesPerSecond if longer, is
    // dropped: a slow reader holds a place for seconds, never for minutes.
    static constexpr int kWriteMs = 2000;
    static constexpr std::size_t kMinBytesPerSecond = 64 * 1024;
    // After the answer, what the client still sends is read and dropped for
    // up to this long, so closing does not reset a connection whose answer
    // the client has not read yet.
    static constexpr int kLingerMs = 500;

    // Opens the listening socket on all IPv4 interfaces; the thread is not
    // started yet. Message thread (or whichever thread builds the owner).
    HttpServer (int port, Responder responder);
    // Stops the thread (waiting up to 4 s) and closes every socket.
    ~HttpServer() override;

    bool isListening() const noexcept { return listener >= 0; }
    int getPort() const noexcept { return port; }

    // Starts serving on a thread named "KXRHTTP" at low priority.
    void start();

    // Before start(): the deferrer, or none.
    void setDeferrer (Deferrer d) { deferrer = std::move (d); }
    // Before start(): who may use the reserved places (see Privilege).
    void setPrivilege (Privilege p) { privilege = std::move (p); }
    // Any thread: the whole response to a deferred request. A ticket whose
    // client has gone (or timed out) is dropped.
    void finish (std::uint64_t ticket, std::string response);

    // Whether a listener could be opened on `port` right now: false when any
    // program on this machine listens there.
    static bool canListenOn (int port);

private:
    using Clock = std::chrono::steady_clock;

    struct Connection
    {
        enum class Phase
        {
            reading,
            waiting,
            writing,
            lingering
        };
        int fd = -1;
        std::uint32_t peer = 0; // IPv4 address, host order
        Phase phase = Phase::reading;
        Clock::time_point opened, deadline;
        std::string kept;      // the request's first kKeepBytes
        std::size_t total = 0; // bytes received in this phase
        int endMatch = 0;      // how much of "\r\n\r\n" the last bytes matched
        std::string reply;
        std::size_t sent = 0;
        std::uint64_t ticket = 0; // while waiting for a deferred answer
        bool privileged = false;  // its request may use the reserved places
    };

    struct Finished
    {
        std::uint64_t ticket;
        std::string response;
    };

    void run() override;
    void acceptPending (Clock::time_point now);
    bool makeRoomFor (std::uint32_t peer, Clock::time_point now);
    int countFrom (std::uint32_t peer) const;
    int unprivilegedAnswers() const;
    bool closeLowestRanked (std::optional<std::uint32_t> onlyFrom, std::optional<int> newcomerCount, Clock::time_point now);
    void receive (Connection& c, Clock::time_point now);
    void consume (Connection& c, const char* data, std::size_t size, Clock::time_point now);
    static void enter (Connection& c, Connection::Phase phase, int ms, Clock::time_point now);
    void answer (Connection& c, Clock::time_point now);
    void transmit (Connection& c, Clock::time_point now);
    void expire (Connection& c, Clock::time_point now);
    void takeFinished (Clock::time_point now);
    static bool busy (const Connection& c) noexcept;
    static int writeMsFor (std::size_t bytes) noexcept;
    static bool inGrace (const Connection& c, Clock::time_point now) noexcept;
    bool mayMakeRoom (const Connection& c, Clock::time_point now) const;
    static void close (Connection& c);
    int pollTimeoutMs (Clock::time_point now) const;

    const int port;
    Responder responder;
    int listener = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::vector<Connection> connections;

    Deferrer deferrer;
    Privilege privilege;
    std::uint64_t lastTicket = 0; // server thread
    std::mutex finishedLock;      // guards finished; held only to add or take
    std::vector<Finished> finished;

    JUCE_DECLARE_NON_COPYABLE (HttpServer)
};
} // namespace qvr::remote
