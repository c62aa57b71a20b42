// The processor's side of the remote meter service: choosing the port,
// starting and stopping the server, and what the server reads and changes.
#include "processor/PluginProcessorServer.h"

#include "processor/DeliveryProfile.h"

#include "remote/AddressDiscovery.h"
#include "remote/HttpProtocol.h"
#include "remote/PairingKey.h"
#include "remote/PortChoice.h"
#include "remote/PortRegistry.h"
#include "remote/ServerSockets.h"

#include <algorithm>
#include <map>

#include <unistd.h>

namespace
{
using qvr::remote::kRegistryTag;
constexpr int kStartLockTimeoutMs = 1500;

void readParam (juce::AudioProcessorValueTreeState& tree, const char* id, std::string& text, float& normalised)
{
    if (auto* param = tree.getParameter (id))
    {
        text = param->getCurrentValueAsText().toStdString();
        normalised = param->getValue();
    }
}
} // namespace

std::string qvr::processor::hostProgramName (juce::AudioProcessor::WrapperType type)
{
    if (type == juce::AudioProcessor::wrapperType_Standalone)
        return {};
    const juce::PluginHostType host;
    if (host.type != juce::PluginHostType::UnknownHost)
        return host.getHostDescription();
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileNameWithoutExtension().toStdString();
}

std::string qvr::processor::formatNameOf (juce::AudioProcessor::WrapperType type)
{
    if (type == juce::AudioProcessor::wrapperType_Undefined)
        return "Program";
    return juce::AudioProcessor::getWrapperTypeDescription (type);
}

VelkMorvikProcessor::MorvikHttpServer::MorvikHttpServer (VelkMorvikProcessor& p, int port)
    : processor (p), pairingKey (qvr::remote::makePairingKey()), target (std::make_shared<Target>()),
      reports (p, [this] (std::uint64_t ticket, std::string response) { http.finish (ticket, std::move (response)); }),
      http (port, [this] (std::string_view request, bool peerIsLoopback) {
          return qvr::remote::respond (request, *this, { pairingKey, peerIsLoopback });
      })
{
    target->processor = &processor;
    qvr::report::prepareFonts();
    // The report is drawn off the server thread, for the requests that may
    // have it; the others get their 403 from the responder.
    http.setDeferrer ([this] (std::string_view request, bool peerIsLoopback, std::uint64_t ticket) {
        if (! qvr::remote::reportAllowed (request, { pairingKey, peerIsLoopback }))
            return false;
        reports.request (qvr::remote::chooseRoute (request).route, ticket);
        return true;
    });
    // The paired phone and this machine keep places no other client can take.
    http.setPrivilege ([this] (std::string_view request, bool peerIsLoopback) {
        return qvr::remote::isPrivileged (request, { pairingKey, peerIsLoopback });
    });
    for (auto* param : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
            target->pending.addParameter (withId->paramID.toStdString(), param->getNumSteps());
    // The delivery profile is no host parameter (nothing to automate), but
    // the page changes it as one: a choice in normalised steps.
    target->pending.addParameter (qvr::processor::kProfileControl, qvr::processor::profileChoices());
}

VelkMorvikProcessor::MorvikHttpServer::~MorvikHttpServer()
{
    // The report thread hands its answers to `http`: it ends first.
    reports.stop();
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
    s.label = p.getInstanceLabel();
    s.profile = qvr::processor::profileName (p.deliveryProfile.load()).toStdString();
    s.profiles = qvr::processor::profileNameList();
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
    record ([&id, normalised] (qvr::remote::PendingChanges& c) { c.set (id, normalised); });
}

void VelkMorvikProcessor::MorvikHttpServer::cycleParameter (const std::string& id)
{
    // The steps are taken from the value current when the change is applied,
    // so quick presses each advance by one.
    record ([&id] (qvr::remote::PendingChanges& c) { c.cycle (id); });
}

void VelkMorvikProcessor::MorvikHttpServer::resetStatistics()
{
    record ([] (qvr::remote::PendingChanges& c) { c.requestReset(); });
}

std::vector<qvr::remote::InstanceInfo> VelkMorvikProcessor::MorvikHttpServer::instances()
{
    // The others are looked up at most once a second, however often the
    // list is asked for: reading the registry and the process tables is
    // cheap, but not at the rate a flood of requests comes in.
    const auto now = std::chrono::steady_clock::now();
    if (! othersRead || now - othersReadAt >= std::chrono::milliseconds (kInstancesCacheMs))
    {
        others = readOthers();
        othersRead = true;
        othersReadAt = now;
    }
    qvr::remote::InstanceInfo own;
    own.port = http.getPort();
    own.label = processor.getInstanceLabel();
    own.format = processor.getFormatName();
    own.key = pairingKey;
    own.pid = (std::int64_t)::getpid();
    return qvr::remote::withOwn (others, own);
}

std::vector<qvr::remote::InstanceInfo> VelkMorvikProcessor::MorvikHttpServer::readOthers() const
{
    // Read without the registry's locks: the file is replaced whole, so it
    // is never seen half written, and a claim elsewhere that holds the lock
    // for seconds must not hold up our clients. A registry we do not trust
    // (see PortRegistry::regFile) is never read at all.
    const auto entries = qvr::registry::parse (qvr::registry::readFileText (qvr::PortRegistry::regFile()));
    const auto ownPid = (std::int64_t)::getpid();
    const int self = http.getPort();
    // An entry is live while its process runs and listens on its port, as
    // the system's own tables say: nobody's port is ever bound or connected
    // to for it, and a process id that now belongs to another program, or
    // to another user, is not live. Each process is looked into once.
    std::map<std::int64_t, std::vector<int>> portsOf;
    return qvr::remote::liveInstances (entries, [&] (std::int64_t pid, int port) {
        if (port == self || ! qvr::PortRegistry::processIsAlive (pid))
            return false;
        if (pid == ownPid)
            return true; // another instance in this process: released when it goes
        auto found = portsOf.find (pid);
        if (found == portsOf.end())
            found = portsOf.emplace (pid, qvr::remote::sockets::listeningPorts (pid)).first;
        return std::binary_search (found->second.begin(), found->second.end(), port);
    });
}

template <typename Note>
void VelkMorvikProcessor::MorvikHttpServer::record (Note&& note)
{
    {
        const std::lock_guard<std::mutex> g (target->pendingLock);
        note (target->pending);
        if (target->scheduled || target->pending.isEmpty())
            return;
        target->scheduled = true;
    }
    juce::MessageManager::callAsync ([t = target] { apply (*t); });
}

void VelkMorvikProcessor::MorvikHttpServer::apply (Target& t)
{
    qvr::remote::PendingChanges changes;
    {
        const std::lock_guard<std::mutex> g (t.pendingLock);
        changes = t.pending;
        t.pending.clear();
        t.scheduled = false;
    }

    const std::lock_guard<std::mutex> g (t.lock);
    if (t.processor == nullptr)
        return;
    auto& p = *t.processor;
    for (const auto& slot : changes.slots())
        if (slot.pending() && slot.id == qvr::processor::kProfileControl)
        {
            const auto now = qvr::processor::profileToNormalised (p.deliveryProfile.load());
            p.deliveryProfile.store (qvr::processor::profileFromNormalised (qvr::remote::PendingChanges::resolve (slot, now)));
        }
        else if (slot.pending())
            if (auto* param = p.parameters.getParameter (slot.id))
                param->setValueNotifyingHost (qvr::remote::PendingChanges::resolve (slot, param->getValue()));
    if (changes.resetPending())
        p.resetIntegrated();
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
        labelToRecord.store (! describeInRegistry (kStartLockTimeoutMs));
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
    const auto key = getPairingKey();
    const auto url = qvr::remote::serverUrl (serverPort);
    return key.isEmpty() ? url : url + "/#k=" + key;
}

void VelkMorvikProcessor::updateTrackProperties (const TrackProperties& properties)
{
    if (trackName.set (properties.name.toStdString()))
        labelToRecord.store (true);
}

std::string VelkMorvikProcessor::getInstanceLabel() const
{
    return qvr::remote::instanceLabel (trackName.get(), hostName, serverPort);
}

void VelkMorvikProcessor::setReportLayout (std::string layout)
{
    const std::lock_guard<std::mutex> hold (reportLayoutLock);
    reportLayout = std::move (layout);
}

std::string VelkMorvikProcessor::getReportLayout() const
{
    const std::lock_guard<std::mutex> hold (reportLayoutLock);
    return reportLayout.empty() ? std::string ("stereo") : reportLayout;
}

bool VelkMorvikProcessor::describeInRegistry (int lockTimeoutMs)
{
    return portRegistry.describe (getInstanceLabel(), formatName, getPairingKey().toStdString(), lockTimeoutMs);
}

juce::String VelkMorvikProcessor::getPairingKey() const
{
    return server != nullptr ? juce::String (server->getPairingKey()) : juce::String();
}
