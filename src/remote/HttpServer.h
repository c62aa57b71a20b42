#pragma once

#include "PluginProcessor.h"

// The per-instance HTTP responder: one connection at a time, one request each.
class VelkMorvikProcessor::MorvikHttpServer : public juce::Thread
{
public:
    MorvikHttpServer (VelkMorvikProcessor& processor, int port);
    ~MorvikHttpServer() override;

    void run() override;

    int getPort() const noexcept { return port; }

private:
    VelkMorvikProcessor& processor;
    int port;
    juce::StreamingSocket listener;

    JUCE_DECLARE_NON_COPYABLE (MorvikHttpServer)
};
