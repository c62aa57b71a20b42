// What may stand at the registry's path, or the lock's, when an instance
// starts: every start gets its server up at once, keeps its own entry and
// the entries of other live processes that the file really held.
#include "RemoteTestSupport.h"
#include "processor/PluginProcessor.h"
#include "remote/PortRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using qvr::PortRegistry;

namespace
{
void writeText (const juce::File& file, const std::string& text)
{
    file.replaceWithData (text.data(), text.size());
}

// Entries of a live process (pid 1 always exists) on ports no instance wants.
std::string liveEntries (int count)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? "," : "") + std::string ("\"e") + std::to_string (i) + "@1\":{\"pid\":1,\"port\":1}";
    return text + "}";
}

void clearPaths()
{
    for (const auto& f : { PortRegistry::regFile(), PortRegistry::lockFile() })
    {
        ::chmod (f.getFullPathName().toRawUTF8(), 0600);
        f.deleteRecursively();
        ::unlink (f.getFullPathName().toRawUTF8()); // a symlink or a FIFO
    }
}
} // namespace

TEST (RegistryStart, WhateverStandsAtTheRegistryPathsEveryStartServesAndKeepsWhatItOwns)
{
    using Prepare = std::function<void (const juce::File& registry, const juce::File& lock)>;
    struct Case { const char* name; Prepare prepare; std::size_t othersKept; };
    std::mt19937 rng (18);
    const Case cases[] = {
        // Well-formed JSON nested 60,000 deep (which overflowed the reader's
        // stack), and the same cut short.
        { "nested 60,000 deep", [] (auto& r, auto&) {
              writeText (r, "{\"a\":" + std::string (60000, '[') + std::string (60000, ']') + "}"); }, 0 },
        { "nested, never closed", [] (auto& r, auto&) { writeText (r, std::string (60000, '[')); }, 0 },
        { "a FIFO", [] (auto& r, auto&) { ASSERT_EQ (::mkfifo (r.getFullPathName().toRawUTF8(), 0600), 0); }, 0 },
        { "a symlink to /dev/zero", [] (auto& r, auto&) { ASSERT_EQ (::symlink ("/dev/zero", r.getFullPathName().toRawUTF8()), 0); }, 0 },
        { "an empty folder", [] (auto& r, auto&) { ASSERT_TRUE (r.createDirectory()); }, 0 },
        { "1 MB of junk", [&rng] (auto& r, auto&) {
              std::string t (1 << 20, '\0');
              for (auto& c : t)
                  c = (char) (rng() & 0xff);
              writeText (r, t); }, 0 },
        { "100,000 entries", [] (auto& r, auto&) { writeText (r, liveEntries (100000)); }, 0 },
        // Under the size limit: all read, in linear time, and all kept.
        { "5,000 live entries", [] (auto& r, auto&) { writeText (r, liveEntries (5000)); }, 5000 },
        // Locks that cannot be opened: the folder is locked instead.
        { "a lock that is a folder", [] (auto& r, auto& l) { writeText (r, liveEntries (2)); ASSERT_TRUE (l.createDirectory()); }, 2 },
        { "a lock with no permissions", [] (auto& r, auto& l) {
              writeText (r, liveEntries (2));
              writeText (l, "");
              ::chmod (l.getFullPathName().toRawUTF8(), 0); }, 2 },
        { "a lock that is a symlink to /dev/zero", [] (auto& r, auto& l) {
              writeText (r, liveEntries (2));
              ASSERT_EQ (::symlink ("/dev/zero", l.getFullPathName().toRawUTF8()), 0); }, 2 },
    };

    const auto own = "Morvik@" + juce::String ((int) ::getpid());
    for (const auto& c : cases)
    {
        clearPaths();
        c.prepare (PortRegistry::regFile(), PortRegistry::lockFile());

        const auto t0 = std::chrono::steady_clock::now();
        auto processor = std::make_unique<VelkMorvikProcessor>();
        const auto startMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
        RecordProperty (std::string ("start_ms_") + c.name, (int) std::ceil (startMs));

        ASSERT_TRUE (processor->isServerRunning()) << c.name;
        const auto reply = remote_test::get (processor->getServerPort(), "/data");
        EXPECT_EQ (reply.head.rfind ("HTTP/1.1 200 OK", 0), 0u) << c.name;

        const auto entries = PortRegistry::load (PortRegistry::regFile());
        std::size_t ours = 0, others = 0;
        for (const auto& e : entries)
            (e.name == own + ":" + juce::String (processor->getServerPort()) && (int) e.value["port"] == processor->getServerPort()
                 ? ours
                 : others)++;
        EXPECT_EQ (ours, 1u) << c.name;
        EXPECT_EQ (others, c.othersKept) << c.name;

        processor.reset();
        EXPECT_EQ (PortRegistry::load (PortRegistry::regFile()).size(), c.othersKept) << c.name << ": released";
    }
    clearPaths();
}
