// The processor's side of the remote meter service: choosing the port,
// starting and stopping the server, and what the server reads and changes.
#include "processor/PluginProcessorServer.h"

#include "remote/AddressDiscovery.h"
#include "remote/HttpProtocol.h"
#include "remote/PortChoice.h"

namespace
{
constexpr const char* kRegistryTag = "Morvik";

void readParam (juce::AudioProcessorValueTreeState& tree, const char* id, std::string& text, float& normalised)
{
    if (auto* param = tree.getParameter (id))
    {
        text = param->getCurrentValueAsText().toStdString();
        normalised = param->getValue();
    }
}
} // namespace

VelkMorvikProcessor::MorvikHttpServer::MorvikHttpServer (VelkMorvikProcessor& p, int port)
    : processor (p),
      target (std::make_shared<Target>()),
      http (port, [this] (std::string_view request) { return qvr::remote::respond (request, *this); })
{
    target->processor = &processor;
}

VelkMorvikProcessor::MorvikHttpServer::~MorvikHttpServer()
{
    // Changes still queued on the message thread must not reach a
    // processor that is being torn down.
    const std::lock_guard<std::mutex> g (target->lock);
    target->processor = nullptr;
}

void VelkMorvikProcessor::MorvikHttpServer::fill (qvr::remote::DataSnapshot& s)
{
    auto& p = processor;
    constexpr auto relaxed = std::memory_order_relaxed;
    s.peakL = p.peakL.load (relaxed);
    s.peakR = p.peakR.load (relaxed);
    s.rmsL = p.rmsL.load (relaxed);
    s.rmsR = p.rmsR.load (relaxed);
    s.vuL = p.vuL.load (relaxed);
    s.vuR = p.vuR.load (relaxed);
    s.phase = p.phase.load (relaxed);
    s.dcL = p.dcL.load (relaxed);
    s.dcR = p.dcR.load (relaxed);
    s.balance = p.balance.load (relaxed);
    s.overL = p.overL.load (relaxed);
    s.overR = p.overR.load (relaxed);
    s.lufs = p.lufs.load (relaxed);
    s.lufsS = p.lufsS.load (relaxed);
    s.lufsI = p.lufsI.load (relaxed);
    s.lra = p.lra.load (relaxed);
    s.lufsMaxM = p.lufsMaxM.load (relaxed);
    s.tpMax = p.tpMax.load (relaxed);
    s.lufsAuto = p.lufsAutoReset.load();
    s.target = p.lufsTarget.load();
    // Where each parameter of the table goes in the snapshot (the switch has
    // no text on the wire).
    std::string dcText;
    const std::pair<std::string*, float*> fields[qvr::params::count] = {
        { &s.ditherModeText, &s.ditherMode }, { &s.ditherBitsText, &s.ditherBits },
        { &s.peakHoldText, &s.peakHold },     { &s.rmsWindowText, &s.rmsWindow },
        { &dcText, &s.dcRemove },
    };
    for (size_t i = 0; i < qvr::params::count; ++i)
        readParam (p.parameters, qvr::params::kParameters[i].id, *fields[i].first, *fields[i].second);
}

void VelkMorvikProcessor::MorvikHttpServer::setParameter (const std::string& id, float normalised)
{
    post ([id = juce::String (id), normalised] (VelkMorvikProcessor& p)
    {
        if (auto* param = p.parameters.getParameter (id))
            param->setValueNotifyingHost (normalised);
    });
}

void VelkMorvikProcessor::MorvikHttpServer::cycleParameter (const std::string& id)
{
    // The step is taken from the value current when the change runs, so
    // quick presses each advance by one.
    post ([id = juce::String (id)] (VelkMorvikProcessor& p)
    {
        if (auto* param = p.parameters.getParameter (id))
            if (const auto next = qvr::remote::nextCycleValue (param->getValue(), param->getNumSteps()))
                param->setValueNotifyingHost (*next);
    });
}

void VelkMorvikProcessor::MorvikHttpServer::resetStatistics()
{
    post ([] (VelkMorvikProcessor& p) { p.resetIntegrated(); });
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

//==============================================================================
void VelkMorvikProcessor::startServer()
{
    if (server != nullptr)
        return;

    for (const int candidate : qvr::remote::candidatePorts())
    {
        if (! qvr::remote::HttpServer::canListenOn (candidate))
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
        server->start();
        return;
    }
}

void VelkMorvikProcessor::stopServer()
{
    server.reset(); // stops the thread and closes every connection
    portRegistry.release();
}

juce::String VelkMorvikProcessor::getServerAddress() const
{
    return qvr::remote::serverUrl (serverPort);
}
