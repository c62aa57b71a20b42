#pragma once

#include "processor/PluginProcessor.h"
#include "processor/SessionReportService.h"
#include "remote/HttpServer.h"
#include "remote/PendingChanges.h"
#include "remote/RemoteService.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace qvr::processor
{
// The host program's name as people know it: the framework's name for a host
// it recognises, else the program file's name ("jalv"); nothing for our own
// standalone program, which is the meter itself. Any thread.
std::string hostProgramName (juce::AudioProcessor::WrapperType type);
// The plug-in format of a wrapper; "Program" for our own tools, which build
// the processor themselves. Any thread.
std::string formatNameOf (juce::AudioProcessor::WrapperType type);
} // namespace qvr::processor

// This processor's remote meter server: the socket server of remote/, fed
// with this processor's readings and settings, handing the changes clients
// ask for to the message thread. Each server has its own pairing key, drawn
// when it is made; control requests to a LAN address must carry it.
class VelkMorvikProcessor::MorvikHttpServer : private qvr::remote::RemoteControls
{
public:
    // Opens the listener on `port` and draws the pairing key; serving starts
    // with start(). Message thread (or whichever thread builds the processor).
    MorvikHttpServer (VelkMorvikProcessor& processor, int port);
    ~MorvikHttpServer() override;

    bool isListening() const noexcept { return http.isListening(); }
    int getPort() const noexcept { return http.getPort(); }
    void start() { http.start(); }
    // Fixed for the server's life; any thread.
    const std::string& getPairingKey() const noexcept { return pairingKey; }

    // Changes wait here, folded (see PendingChanges), until the message thread
    // applies them; at most one call is queued there at a time, so a flood of
    // requests costs no memory. The call may run after this server (and its
    // processor) is gone; it reaches the processor only through `processor`.
    struct Target
    {
        std::mutex lock; // guards `processor`, held while a change is applied
        VelkMorvikProcessor* processor = nullptr;

        std::mutex pendingLock; // guards the two below; held only to note or take a change
        qvr::remote::PendingChanges pending;
        bool scheduled = false; // a call to apply() is queued on the message thread
    };

private:
    // Server thread.
    void fill (qvr::remote::DataSnapshot& snapshot) override;
    void setParameter (const std::string& id, float normalised) override;
    void cycleParameter (const std::string& id) override;
    void resetStatistics() override;
    std::vector<qvr::remote::InstanceInfo> instances() override;
    int ownPort() override { return http.getPort(); }
    // The other live instances, read from the registry and the system's tables.
    std::vector<qvr::remote::InstanceInfo> readOthers() const;

    // Notes a change under the lock and makes sure the message thread will
    // apply it. Server thread.
    template <typename Note>
    void record (Note&& note);
    // Takes everything pending and applies it. Message thread.
    static void apply (Target& target);

    VelkMorvikProcessor& processor;
    const std::string pairingKey;
    std::shared_ptr<Target> target;
    // The others as last read; server thread only.
    static constexpr int kInstancesCacheMs = 1000;
    std::vector<qvr::remote::InstanceInfo> others;
    std::chrono::steady_clock::time_point othersReadAt;
    bool othersRead = false;
    SessionReportService reports; // answers /report.* on its own thread, through http.finish
    qvr::remote::HttpServer http; // last: its thread stops before the rest goes

    JUCE_DECLARE_NON_COPYABLE (MorvikHttpServer)
};
