#pragma once

#include "processor/PluginProcessor.h"
#include "remote/HttpServer.h"
#include "remote/RemoteService.h"

#include <functional>
#include <memory>
#include <mutex>

// This processor's remote meter server: the socket server of remote/, fed
// with this processor's readings and settings, handing the changes clients
// ask for to the message thread.
class VelkMorvikProcessor::MorvikHttpServer : private qvr::remote::RemoteControls
{
public:
    // Opens the listener on `port`; serving starts with start().
    MorvikHttpServer (VelkMorvikProcessor& processor, int port);
    ~MorvikHttpServer() override;

    bool isListening() const noexcept { return http.isListening(); }
    int getPort() const noexcept { return http.getPort(); }
    void start() { http.start(); }

    // Changes are posted to the message thread and may run after this server
    // (and its processor) is gone; they reach the processor only through this.
    struct Target
    {
        std::mutex lock;
        VelkMorvikProcessor* processor = nullptr;
    };

private:
    // Server thread.
    void fill (qvr::remote::DataSnapshot& snapshot) override;
    void setParameter (const std::string& id, float normalised) override;
    void cycleParameter (const std::string& id) override;
    void resetStatistics() override;

    void post (std::function<void (VelkMorvikProcessor&)> change);

    VelkMorvikProcessor& processor;
    std::shared_ptr<Target> target;
    qvr::remote::HttpServer http; // last: its thread stops before the rest goes

    JUCE_DECLARE_NON_COPYABLE (MorvikHttpServer)
};
