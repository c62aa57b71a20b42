#pragma once

#include "PluginProcessor.h"

#include <memory>
#include <mutex>

// The per-instance HTTP responder: one connection at a time, one request each.
class VelkMorvikProcessor::MorvikHttpServer : public juce::Thread
{
public:
    MorvikHttpServer (VelkMorvikProcessor& processor, int port);
    ~MorvikHttpServer() override;

    void run() override;

    int getPort() const noexcept { return port; }
    bool isListening() const noexcept { return listening; }

    // Changes are posted to the message thread and may run after this server
    // (and its processor) is gone; they reach the processor only through this.
    struct Target
    {
        std::mutex lock;
        VelkMorvikProcessor* processor = nullptr;
    };

private:
    void handle (juce::StreamingSocket& connection);
    void post (std::function<void (VelkMorvikProcessor&)> change);

    VelkMorvikProcessor& processor;
    int port;
    juce::StreamingSocket listener;
    bool listening = false;
    std::shared_ptr<Target> target;

    JUCE_DECLARE_NON_COPYABLE (MorvikHttpServer)
};
