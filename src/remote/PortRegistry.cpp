#include "remote/PortRegistry.h"

#include <cerrno>
#include <climits>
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

namespace
{
// The framework's JSON reader accumulates integers without an overflow check,
// so a long run of digits in a damaged or hostile file would be undefined
// behaviour. Our own entries never hold numbers that long.
bool hasOverlongNumber (const juce::String& text)
{
    int run = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        run = juce::CharacterFunctions::isDigit (*p) ? run + 1 : 0;
        if (run > 18)
            return true;
    }
    return false;
}
} // namespace

juce::var PortRegistry::load (const juce::File& file)
{
    const juce::ScopedLock sl (mutex());
    if (file.existsAsFile())
    {
        const auto text = file.loadFileAsString();
        if (hasOverlongNumber (text))
            return new juce::DynamicObject();
        auto parsed = juce::JSON::parse (text);
        if (parsed.isObject() && parsed.getDynamicObject() != nullptr)
            return parsed;
    }
    return new juce::DynamicObject();
}

void PortRegistry::save (const juce::File& file, const juce::var& object)
{
    const juce::ScopedLock sl (mutex());
    file.replaceWithText (juce::JSON::toString (object, true, 15), false, false, "\r\n");
}

bool PortRegistry::claim (int requestedPort, const juce::String& tag)
{
    const juce::ScopedLock sl (mutex());

    juce::InterProcessLock lock (kLockName);
    if (! lock.enter (kClaimLockTimeoutMs))
    {
        // Without the lock we cannot know; the socket-level test listen still
        // keeps two listeners off one port.
        port = requestedPort;
        name = tag;
        return true;
    }

    const auto file = regFile();
    auto registry = load (file);
    auto* object = registry.getDynamicObject();

    bool taken = false;
    juce::Array<juce::Identifier> stale;
    for (const auto& property : object->getProperties())
    {
        const auto pid = readNumber (property.value, "pid");
        if (! processIsAlive (pid))
        {
            stale.add (property.name);
            continue;
        }
        if (readNumber (property.value, "port") == requestedPort)
            taken = true;
    }
    for (const auto& id : stale)
        object->removeProperty (id);

    if (taken)
    {
        save (file, registry);
        lock.exit();
        return false;
    }

    key = tag + "@" + juce::String (currentPid());
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("plugin", tag);
    entry->setProperty ("port", requestedPort);
    entry->setProperty ("pid", currentPid());
    entry->setProperty ("since", juce::Time::getCurrentTime().toISO8601 (true));
    object->setProperty (juce::Identifier (key), juce::var (entry));
    save (file, registry);
    lock.exit();

    port = requestedPort;
    name = tag;
    return true;
}

void PortRegistry::release()
{
    const juce::ScopedLock sl (mutex());
    if (key.isEmpty())
        return;

    juce::InterProcessLock lock (kLockName);
    if (! lock.enter (kReleaseLockTimeoutMs))
        return; // the key stays, so the destructor tries again

    const auto file = regFile();
    auto registry = load (file);
    registry.getDynamicObject()->removeProperty (juce::Identifier (key));
    save (file, registry);
    lock.exit();
    key.clear();
}
} // namespace qvr
