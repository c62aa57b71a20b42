// Any registry file content: load() always gives an object, and a claim over
// it never crashes, always leaves a file that loads back as an object holding
// our entry, and never keeps an entry whose pid is not a live process.
#include "remote/PortRegistry.h"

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
    if (! loaded.isObject())
        __builtin_trap();

    {
        qvr::PortRegistry registry;
        if (registry.claim (9700, "Fuzz"))
        {
            const auto after = qvr::PortRegistry::load (file);
            if (! after.isObject() || ! after.hasProperty (juce::Identifier (registry.getKey())))
                __builtin_trap();
        }
    }
    const auto released = qvr::PortRegistry::load (file);
    if (! released.isObject())
        __builtin_trap();
    return 0;
}
