/*
 * Finds the address to put in the server's URL. A route probe asks the system which local address
 * it would use to reach a public host, and the list of interfaces backs it up. chooseAddress
 * prefers the probe's answer, then the first 192.168. address, then the first other 10. or 172.
 * address, then any remaining address, and finally "localhost". serverUrl takes both inputs from
 * the replaceable addressSources.
 */
#include "remote/AddressDiscovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvr::remote
{
namespace
{
// Any fixed public address serves: nothing is ever sent to it.
constexpr const char* kProbeAddress = "9.9.9.9";
constexpr int kProbePort = 53;

bool isExcluded (const juce::String& a)
{
    // Addresses with these values or prefixes are skipped in the interface list.
    return a == "127.0.0.1" || a.startsWith ("169.254.") || a.startsWith ("10.7.0.");
}
} // namespace

juce::String chooseAddress (const juce::String& probeResult, const juce::StringArray& interfaceAddresses)
{
    if (probeResult.isNotEmpty() && probeResult != "127.0.0.1" && ! probeResult.startsWith ("10.7.0."))
        return probeResult;

    juce::String privateFallback, lastResort;
    for (const auto& a : interfaceAddresses)
    {
        if (a.isEmpty() || isExcluded (a))
            continue;
        if (a.startsWith ("192.168."))
            return a;
        if (a.startsWith ("10.") || a.startsWith ("172."))
        {
            if (privateFallback.isEmpty())
                privateFallback = a;
        }
        else if (lastResort.isEmpty())
        {
            lastResort = a;
        }
    }

    if (privateFallback.isNotEmpty())
        return privateFallback;
    if (lastResort.isNotEmpty())
        return lastResort;
    return "localhost";
}

juce::String probeRouteAddress()
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    // Without a socket, the probe gives an empty answer and chooseAddress falls back to the
    // interfaces.
    if (fd < 0)
        return {};

    juce::String result;
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons (kProbePort);
    ::inet_pton (AF_INET, kProbeAddress, &remote.sin_addr);

    // A failed connect, for example when there is no route, leaves the result empty.
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&remote), sizeof (remote)) == 0)
    {
        sockaddr_in local {};
        socklen_t len = sizeof (local);
        char text[INET_ADDRSTRLEN] = {};
        if (::getsockname (fd, reinterpret_cast<sockaddr*> (&local), &len) == 0
            && ::inet_ntop (AF_INET, &local.sin_addr, text, sizeof (text)) != nullptr)
            result = text;
    }
    ::close (fd);
    return result;
}

juce::StringArray listIPv4Addresses()
{
    juce::StringArray out;
    // The false argument leaves out IPv6 addresses.
    for (const auto& a : juce::IPAddress::getAllAddresses (false))
        out.add (a.toString());
    return out;
}

AddressSources& addressSources()
{
    // A single shared instance, made on first use; tests swap its function pointers.
    static AddressSources sources;
    return sources;
}

juce::String serverUrl (int port)
{
    const auto& sources = addressSources();
    // Both sources run again on every call, so the URL follows changes in the network.
    return "http://" + chooseAddress (sources.probe(), sources.interfaces()) + ":" + juce::String (port);
}
} // namespace qvr::remote
