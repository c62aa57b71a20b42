// Choosing the address a phone uses, from injected probe results and
// interface lists: nothing here ever sends anything off this machine.
#include "remote/AddressDiscovery.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

using qvr::remote::chooseAddress;

TEST (AddressDiscovery, ProbeFirstThenTheInterfacesByPreference)
{
    struct Case { const char* probe; juce::StringArray interfaces; const char* expected; };
    const Case cases[] = {
        // The default route's address wins without looking further.
        { "192.168.0.7", { "10.1.2.3" }, "192.168.0.7" },
        { "100.64.3.3", { "192.168.1.2" }, "100.64.3.3" },
        // An excluded probe answer falls back to the list, where 192.168 wins at once.
        { "10.7.0.3", { "172.20.1.5", "192.168.5.5" }, "192.168.5.5" },
        { "127.0.0.1", { "127.0.0.1", "10.0.0.4", "192.168.9.9", "192.168.1.1" }, "192.168.9.9" },
        // No 192.168: the first 10./172. address beats an earlier other kind.
        { "", { "100.64.0.2", "10.1.2.3" }, "10.1.2.3" },
        { "", { "172.16.0.9", "10.1.2.3" }, "172.16.0.9" },
        // Only the last resort left.
        { "", { "100.64.0.2", "100.64.0.3" }, "100.64.0.2" },
        // Excluded ranges never count: loopback, link-local, the 10.7.0 tunnel range.
        { "", { "127.0.0.1", "169.254.3.4" }, "localhost" },
        { "", { "10.7.0.9", "169.254.0.1", "127.0.0.1" }, "localhost" },
        { "", {}, "localhost" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseAddress (c.probe, c.interfaces), c.expected) << c.probe << " / " << c.interfaces.joinIntoString (",");
}

TEST (AddressDiscovery, ServerAddressNamesTheChosenHostAndThisInstancesPort)
{
    auto& sources = qvr::remote::addressSources();
    const auto saved = sources;

    // No network at all.
    sources.probe = [] { return juce::String(); };
    sources.interfaces = [] { return juce::StringArray { "127.0.0.1" }; };
    {
        VelkMorvikProcessor p;
        // The pairing key rides in the fragment, which browsers never send.
        const auto key = p.getPairingKey();
        ASSERT_EQ (key.length(), 22);
        EXPECT_EQ (p.getServerAddress(), "http://localhost:" + juce::String (p.getServerPort()) + "/#k=" + key);

        sources.probe = [] { return juce::String ("192.168.0.7"); };
        EXPECT_EQ (p.getServerAddress(), "http://192.168.0.7:" + juce::String (p.getServerPort()) + "/#k=" + key);

        // Each instance has its own key, and without a server there is none to show.
        VelkMorvikProcessor other;
        EXPECT_NE (other.getPairingKey(), key);
        other.stopServer();
        EXPECT_EQ (other.getServerAddress(), "http://192.168.0.7:" + juce::String (other.getServerPort()));
    }
    sources = saved;
}
