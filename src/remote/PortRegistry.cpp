#include "remote/PortRegistry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace qvr
{
namespace
{
constexpr const char* kLockName = "QVRPortRegistry";
constexpr int kClaimLockTimeoutMs = 3000;
constexpr int kReleaseLockTimeoutMs = 1500;

// Only real JSON numbers count; strings, objects and missing members read as 0,
// so a hand-edited "pid": "123" is treated as stale rather than trusted.
juce::int64 readNumber (const juce::var& entry, const char* member)
{
    const auto& v = entry[member];
    if (v.isInt() || v.isInt64())
        return (juce::int64) v;
    if (v.isDouble())
    {
        const double d = (double) v;
        if (std::isfinite (d) && d > (double) LLONG_MIN && d < (double) LLONG_MAX)
            return (juce::int64) d;
    }
    return 0;
}

bool processIsAlive (juce::int64 pid)
{
    if (pid < 1 || pid > INT_MAX)
        return false;
    // A process of another user refuses the signal but still exists.
    return ::kill ((pid_t) pid, 0) == 0 || errno == EPERM;
}

int currentPid() { return (int) ::getpid(); }
} // namespace

PortRegistry::~PortRegistry() { release(); }

juce::CriticalSection& PortRegistry::mutex()
{
    static juce::CriticalSection cs;
    return cs;
}

juce::File PortRegistry::regFile()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("QVR");
    folder.createDirectory();
    return folder.getChildFile ("controller_ports.json");
}

juce::File PortRegistry::lockFile()
{
    return regFile().getSiblingFile (kLockName);
}

registry::Entries PortRegistry::load (const juce::File& file)
{
    const juce::ScopedLock sl (mutex());
    return registry::parse (registry::readFileText (file));
}

void PortRegistry::save (const juce::File& file, const registry::Entries& entries)
{
    const juce::ScopedLock sl (mutex());
    const auto text = registry::format (entries);
    file.replaceWithData (text.data(), text.size()); // a new file moved into place: no reader sees half of it
}

bool PortRegistry::claim (int requestedPort, const juce::String& tag)
{
    const juce::ScopedLock sl (mutex());

    const auto file = regFile();
    const registry::FileLock lock (lockFile(), kClaimLockTimeoutMs);
    if (! lock.isHeld())
    {
        // Without the lock we cannot know; the socket-level test listen still
        // keeps two listeners off one port.
        port = requestedPort;
        name = tag;
        return true;
    }

    auto entries = load (file);
    bool taken = false;
    const auto stale = std::remove_if (entries.begin(), entries.end(), [&] (const registry::Entry& e)
    {
        if (! processIsAlive (readNumber (e.value, "pid")))
            return true;
        taken = taken || readNumber (e.value, "port") == requestedPort;
        return false;
    });
    entries.erase (stale, entries.end());

    if (taken)
    {
        save (file, entries);
        return false;
    }

    key = tag + "@" + juce::String (currentPid());
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("plugin", tag);
    entry->setProperty ("port", requestedPort);
    entry->setProperty ("pid", currentPid());
    entry->setProperty ("since", juce::Time::getCurrentTime().toISO8601 (true));
    const auto own = std::find_if (entries.begin(), entries.end(), [this] (const registry::Entry& e) { return e.name == key; });
    if (own != entries.end())
        own->value = juce::var (entry);
    else
        entries.push_back ({ key, juce::var (entry) });
    save (file, entries);

    port = requestedPort;
    name = tag;
    return true;
}

void PortRegistry::release()
{
    const juce::ScopedLock sl (mutex());
    if (key.isEmpty())
        return;

    const auto file = regFile();
    const registry::FileLock lock (lockFile(), kReleaseLockTimeoutMs);
    if (! lock.isHeld())
        return; // the key stays, so the destructor tries again

    auto entries = load (file);
    entries.erase (std::remove_if (entries.begin(), entries.end(), [this] (const registry::Entry& e) { return e.name == key; }),
                   entries.end());
    save (file, entries);
    key.clear();
}
} // namespace qvr
