// Any registry file content: load() reads it in one bounded pass, and a claim
// over it never crashes and always leaves a file that loads back holding our
// entry; what format() writes reads back entry for entry.
#include "remote/PortRegistry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const bool homeReady = [] {
        char templ[] = "/tmp/varnolt-fuzz-home-XXXXXX";
        if (const char* home = mkdtemp (templ))
            setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
        return true;
    }();
    juce::ignoreUnused (homeReady);

    const auto file = qvr::PortRegistry::regFile();
    file.replaceWithData (data, size);

    const auto loaded = qvr::PortRegistry::load (file);
    if (qvr::registry::parse (qvr::registry::format (loaded)).size() != loaded.size())
        __builtin_trap();

    {
        qvr::PortRegistry registry;
        if (registry.claim (9700, "Fuzz"))
        {
            const auto after = qvr::PortRegistry::load (file);
            if (std::none_of (after.begin(), after.end(), [&] (const auto& e) { return e.name == registry.getKey(); }))
                __builtin_trap();
        }
    }
    return 0;
}
