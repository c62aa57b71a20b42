#pragma once

#include <juce_core/juce_core.h>

// Works out the address a phone on the same network uses to reach us.
namespace qvr::remote
{
// Picks the address from the route probe's answer (empty when the probe gave
// nothing) and the machine's IPv4 addresses in the order the system lists
// them. Never fails: "localhost" when nothing better is known.
juce::String chooseAddress (const juce::String& probeResult, const juce::StringArray& interfaceAddresses);

// The local address of a UDP socket connected towards a public resolver.
// Connecting a datagram socket sends nothing; it only picks the interface.
juce::String probeRouteAddress();

// Every IPv4 address of this machine, in system order.
juce::StringArray listIPv4Addresses();

// Where getServerAddress() takes its two inputs from. Defaults to the real
// probe and enumeration; tests put their own in so nothing leaves the machine.
struct AddressSources
{
    juce::String (*probe)() = probeRouteAddress;
    juce::StringArray (*interfaces)() = listIPv4Addresses;
};
AddressSources& addressSources();

juce::String serverUrl (int port);
} // namespace qvr::remote
