#include "CheckSupport.h"
#include "ListeningSockets.h"

#if defined(__linux__) || defined(__APPLE__)
 #include <unistd.h>
#endif

namespace varnolt::host::check
{
void Checks::add (const juce::String& name, bool ok, const juce::String& detail)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", name);
    o->setProperty ("ok", ok);
    o->setProperty ("skipped", false);
    o->setProperty ("detail", detail);
    list.add (juce::var (o));
    if (! ok)
        failures.add (name + ": " + detail);
}

void Checks::skip (const juce::String& name, const juce::String& why)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", name);
    o->setProperty ("ok", juce::var());
    o->setProperty ("skipped", true);
    o->setProperty ("detail", "skipped: " + why);
    list.add (juce::var (o));
    skipped.add (name + " (" + why + ")");
}

void Checks::addOutcome (const juce::String& name, const juce::StringArray& problems, const juce::String& success)
{
    add (name, problems.isEmpty(), problems.isEmpty() ? success : problems.joinIntoString ("; "));
}

juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : plugin.getParameters())
        if (isOwnParameter (plugin, *p))
            result.add (p);
    return result;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : ownParameters (plugin))
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

void runSilentBlock (juce::AudioPluginInstance& plugin, int samples)
{
    juce::AudioBuffer<float> buffer (2, juce::jmax (1, samples));
    buffer.clear();
    processBlock (plugin, buffer);
}

bool allFinite (const juce::AudioBuffer<float>& buffer, int n)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool pumpUntil (const std::function<bool()>& condition, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        pumpMessages (10);
    }
    return true;
}

std::set<int> ownListeningPorts()
{
#if defined(__linux__) || defined(__APPLE__)
    return listeningPortsOf ((int) ::getpid());
#else
    return {};
#endif
}

juce::var fetchJson (int port, const juce::String& path)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 2000))
        return {};
    const auto request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8()) < 0)
        return {};

    juce::MemoryOutputStream response;
    char chunk[4096];
    // The server closes the connection after its answer.
    while (socket.waitUntilReady (true, 2000) == 1)
    {
        const int n = socket.read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            break;
        response.write (chunk, (size_t) n);
    }
    const auto text = response.toString();
    if (! text.startsWith ("HTTP/1.1 200"))
        return {};
    return juce::JSON::parse (text.fromFirstOccurrenceOf ("\r\n\r\n", false, false));
}
} // namespace varnolt::host::check
