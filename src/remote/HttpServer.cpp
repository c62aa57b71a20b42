#include "remote/HttpServer.h"

// Seam: the remote meter service (port choice, request handling, address
// discovery) is built on top of this class.

VelkMorvikProcessor::MorvikHttpServer::MorvikHttpServer (VelkMorvikProcessor& p, int portToUse)
    : juce::Thread ("KXRHTTP"), processor (p), port (portToUse)
{
}

VelkMorvikProcessor::MorvikHttpServer::~MorvikHttpServer()
{
    signalThreadShouldExit();
    listener.close();
    stopThread (4000);
}

void VelkMorvikProcessor::MorvikHttpServer::run() {}

void VelkMorvikProcessor::startServer() {}

void VelkMorvikProcessor::stopServer()
{
    server.reset();
    portRegistry.release();
}

juce::String VelkMorvikProcessor::getServerAddress() const
{
    return "http://localhost:" + juce::String (serverPort);
}
