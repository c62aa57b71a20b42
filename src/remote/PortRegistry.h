#pragma once

#include "remote/RegistryFile.h"

#include <juce_core/juce_core.h>

#include <string>

namespace qvr
{
// A tiny registry, shared by every instance of this user through one JSON
// file, recording which process holds which HTTP port. Entries of processes
// that have died are swept on the next claim. Claims and releases run on
// whichever thread builds or destroys the processor.
class PortRegistry
{
public:
    PortRegistry() = default;
    ~PortRegistry();

    PortRegistry (const PortRegistry&) = delete;
    PortRegistry& operator= (const PortRegistry&) = delete;

    // True when the port may be used: recorded for this instance, or the
    // registry lock could not be had in time (then nothing is written; the
    // socket-level test listen still keeps two servers off one port). False
    // when a live process holds it.
    bool claim (int port, const juce::String& name);

    // Removes this instance's entry, if it has one. Without the lock the
    // entry stays and the key is kept, so the destructor tries again.
    void release();

    // Adds what people tell instances apart by to this instance's entry: its
    // label, plug-in format and pairing key (the file is the user's alone).
    // True when written, or when there is no entry to describe; false when
    // the lock was not had within `lockTimeoutMs`.
    bool describe (const std::string& label, const std::string& format, const std::string& pairingKey, int lockTimeoutMs);

    // Whether a process of that id runs (another user's counts).
    static bool processIsAlive (juce::int64 pid);

    // The registry file; creates its folder as a side effect.
    static juce::File regFile();
    // The cross-process lock's file, in the same (the user's own) folder.
    static juce::File lockFile();

    // A missing, empty, malformed, oversized or not regular file reads as
    // no entries.
    static registry::Entries load (const juce::File& file);
    // Replaces the file whole, readable and writable by the user alone.
    static void save (const juce::File& file, const registry::Entries& entries);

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
