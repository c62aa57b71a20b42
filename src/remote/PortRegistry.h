#pragma once

#include <juce_core/juce_core.h>

namespace qvr
{
// A tiny registry, shared by every instance on the machine through one JSON
// file, recording which process holds which HTTP port. Entries of processes
// that have died are swept on the next claim.
class PortRegistry
{
public:
    PortRegistry() = default;
    ~PortRegistry();

    PortRegistry (const PortRegistry&) = delete;
    PortRegistry& operator= (const PortRegistry&) = delete;

    // True when the port may be used: recorded for this instance, or the
    // registry lock could not be had in time. False when a live process holds it.
    bool claim (int port, const juce::String& name);

    // Removes this instance's entry, if it has one.
    void release();

    // The registry file; creates its folder as a side effect.
    static juce::File regFile();

    // Always an object: a missing, empty or malformed file reads as empty.
    static juce::var load (const juce::File& file);
    static void save (const juce::File& file, const juce::var& object);

    // One reentrant mutex shared by every registry object in the process.
    static juce::CriticalSection& mutex();

    const juce::String& getKey() const noexcept { return key; }
    const juce::String& getName() const noexcept { return name; }
    int getPort() const noexcept { return port; }

private:
    juce::String key;
    juce::String name;
    int port = 0;
};
} // namespace qvr
