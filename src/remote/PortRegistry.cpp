#include "remote/PortRegistry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <mutex>
#include <csignal>
#include <sys/stat.h>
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

int currentPid()
{
    return (int) ::getpid();
}
} // namespace

PortRegistry::~PortRegistry()
{
    release();
}

bool PortRegistry::processIsAlive (juce::int64 pid)
{
    if (pid < 1 || pid > INT_MAX)
        return false;
    // A process of another user refuses the signal but still exists.
    return ::kill ((pid_t) pid, 0) == 0 || errno == EPERM;
}

juce::CriticalSection& PortRegistry::mutex()
{
    static juce::CriticalSection cs;
    return cs;
}

juce::File PortRegistry::regFile()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("QVR");
    // The entries hold pairing keys: a folder we make is the user's alone.
    if (! folder.isDirectory())
    {
        folder.getParentDirectory().createDirectory();
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
    }
    if (registry::secureFolder (folder) == registry::FolderTrust::trusted)
        return folder.getChildFile ("controller_ports.json");

    // Someone else could plant entries there, or read our keys: this
    // process keeps a registry of its own instead, and says so once.
    static std::once_flag told;
    std::call_once (told, [&folder] {
        juce::Logger::writeToLog ("Varnolt: the instance registry folder " + folder.getFullPathName()
                                  + " belongs to another user or others may write to it; using a registry of this process only");
    });
    const auto own = registry::privateFolder();
    return own == juce::File() ? juce::File() : own.getChildFile ("controller_ports.json");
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
    registry::writeFileText (file, registry::format (entries));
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
    const auto stale = std::remove_if (entries.begin(), entries.end(), [&] (const registry::Entry& e) {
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

    // One entry per instance, though several may share a process.
    const auto previous = key;
    key = tag + "@" + juce::String (currentPid()) + ":" + juce::String (requestedPort);
    if (previous.isNotEmpty() && previous != key)
        entries.erase (
            std::remove_if (entries.begin(), entries.end(), [&] (const registry::Entry& e) { return e.name == previous; }),
            entries.end());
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

bool PortRegistry::describe (const std::string& label, const std::string& format, const std::string& pairingKey,
                             int lockTimeoutMs)
{
    const juce::ScopedLock sl (mutex());
    if (key.isEmpty())
        return true;

    const auto file = regFile();
    const registry::FileLock lock (lockFile(), lockTimeoutMs);
    if (! lock.isHeld())
        return false;

    auto entries = load (file);
    const auto own = std::find_if (entries.begin(), entries.end(), [this] (const registry::Entry& e) { return e.name == key; });
    if (own == entries.end() || own->value.getDynamicObject() == nullptr)
        return true; // gone (a hand-edited file): nothing to describe
    auto* entry = own->value.getDynamicObject();
    entry->setProperty ("label", juce::String::fromUTF8 (label.data(), (int) label.size()));
    entry->setProperty ("format", juce::String (format));
    entry->setProperty ("key", juce::String (pairingKey));
    save (file, entries);
    return true;
}
} // namespace qvr
