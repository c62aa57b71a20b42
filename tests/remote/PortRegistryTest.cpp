// The cross-process port registry: stale entries, live claims, odd files, and
// several processes claiming at once. HOME is a fresh folder in every test
// process, so the real user's file is never touched.
#include "remote/PortRegistry.h"
#include "RemoteTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using qvr::PortRegistry;

namespace
{
juce::var readRegistry()
{
    return juce::JSON::parse (PortRegistry::regFile().loadFileAsString());
}

void writeRegistry (const std::string& bytes)
{
    PortRegistry::regFile().replaceWithData (bytes.data(), bytes.size());
}

juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

// The name of this process's entry for one port.
juce::String ownKey (const char* tag, int port)
{
    return juce::String (tag) + "@" + juce::String ((int) ::getpid()) + ":" + juce::String (port);
}
} // namespace

TEST (PortRegistry, ClaimWritesOneLineEntryWithItsFieldsInOrder)
{
    writeRegistry ("{}");
    PortRegistry r;
    ASSERT_TRUE (r.claim (9700, "Morvik"));
    EXPECT_EQ (r.getKey(), ownKey ("Morvik", 9700));
    EXPECT_EQ (r.getPort(), 9700);
    EXPECT_EQ (r.getName(), "Morvik");

    const auto text = PortRegistry::regFile().loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << text;
    EXPECT_TRUE (PortRegistry::regFile().getParentDirectory().getFileName() == "QVR");

    const auto entry = readRegistry()[juce::Identifier (ownKey ("Morvik", 9700))];
    ASSERT_TRUE (entry.isObject()) << text;
    EXPECT_EQ (keysOf (entry).joinIntoString (","), "plugin,port,pid,since");
    EXPECT_EQ (entry["plugin"].toString(), "Morvik");
    EXPECT_EQ ((int) entry["port"], 9700);
    EXPECT_EQ ((int) entry["pid"], (int) ::getpid());
    const std::regex iso (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2}))");
    EXPECT_TRUE (std::regex_match (entry["since"].toString().toStdString(), iso)) << entry["since"].toString();
}

TEST (PortRegistry, StaleEntriesAreSweptWhateverTheirPort)
{
    const std::string file = "{\"zero\":{\"pid\":0,\"port\":9701},"
                              "\"negative\":{\"pid\":-7,\"port\":9701},"
                              "\"missing\":{\"port\":9701},"
                              "\"text\":{\"pid\":\"" + std::to_string (::getpid()) + "\",\"port\":9701},"
                              "\"dead\":{\"pid\":" + std::to_string (remote_test::deadPid()) + ",\"port\":9701},"
                              "\"notAnObject\":5,"
                              "\"live\":{\"pid\":1,\"port\":9777}}";

    // Granted: the stale ones go, the live one on another port stays.
    writeRegistry (file);
    {
        PortRegistry r;
        ASSERT_TRUE (r.claim (9701, "Morvik"));
        EXPECT_EQ (keysOf (readRegistry()).joinIntoString (","), "live," + ownKey ("Morvik", 9701));
    }

    // Refused by the live entry: the stale ones are swept all the same.
    writeRegistry (file);
    PortRegistry r;
    EXPECT_FALSE (r.claim (9777, "Morvik"));
    EXPECT_EQ (keysOf (readRegistry()).joinIntoString (","), "live");
    EXPECT_TRUE (r.getKey().isEmpty());
    EXPECT_EQ (r.getPort(), 0);
}

TEST (PortRegistry, LiveEntriesOfThisOrAnyProcessRefuseTheirPort)
{
    struct Case { int pid; };
    for (const Case c : { Case { (int) ::getpid() }, Case { 1 } })
    {
        writeRegistry ("{\"Other@x\":{\"plugin\":\"Other\",\"port\":9702,\"pid\":" + std::to_string (c.pid) + "}}");
        PortRegistry r;
        EXPECT_FALSE (r.claim (9702, "Morvik")) << c.pid;
        EXPECT_TRUE (r.claim (9703, "Morvik")) << c.pid;
        EXPECT_EQ (keysOf (readRegistry()).joinIntoString (","), "Other@x," + ownKey ("Morvik", 9703));
    }
}

TEST (PortRegistry, FilesThatAreNotAnObjectReadAsEmpty)
{
    // Numbers too long for the framework's reader, which would overflow while
    // parsing them (both found by the fuzzer): digits, and an exponent's.
    for (const char* content : { "[]", "[{\"pid\":1,\"port\":9704}]", "not json {", "", "null", "42", "\xff\xfe{",
                                 "{\"x@1\":{\"pid\":99999999999999999999999,\"port\":9704}}",
                                 "{\"x@1\":{\"pid\":1,\"d\":-1.5e666666666666666663,\"port\":9704}}", "{\"a\":1,}", "{\"a\":1} x",
                                 "{\"a\":{\"b\":{\"c\":1}}}", "{\"a\":[[1]]}", "{\"a\" 1}", "{\"a\":\"open}" })
    {
        writeRegistry (content);
        EXPECT_EQ (PortRegistry::load (PortRegistry::regFile()).size(), 0u) << content;
        PortRegistry r;
        EXPECT_TRUE (r.claim (9704, "Morvik")) << content;
        EXPECT_EQ (keysOf (readRegistry()).joinIntoString (","), ownKey ("Morvik", 9704)) << content;
    }

    PortRegistry::regFile().deleteFile();
    EXPECT_TRUE (PortRegistry::load (PortRegistry::regFile()).empty());
}

TEST (PortRegistry, ARegistryOfItsOwnShapeReadsWhole)
{
    // Spaces, escapes, other members and a name given twice (its last value
    // counts, in its first place), as a person editing the file might leave it.
    writeRegistry (" {\n \"a@1\" : { \"pid\" : 1 , \"port\" : 9720, \"note\": \"x\\\"y\" } ,"
                   "\"b\":[1,2], \"a@1\":{\"pid\":1,\"port\":9721}, \"c\\u0040\":null } \n");
    const auto entries = PortRegistry::load (PortRegistry::regFile());
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].name, "a@1");
    EXPECT_EQ ((int) entries[0].value["port"], 9721);
    EXPECT_EQ (entries[1].name, "b");
    EXPECT_EQ (entries[2].name, "c@");

    // And comes back as it was read.
    PortRegistry::save (PortRegistry::regFile(), entries);
    const auto again = PortRegistry::load (PortRegistry::regFile());
    ASSERT_EQ (again.size(), 3u);
    for (std::size_t i = 0; i < again.size(); ++i)
    {
        EXPECT_EQ (again[i].name, entries[i].name);
        EXPECT_EQ (juce::JSON::toString (again[i].value), juce::JSON::toString (entries[i].value));
    }
}

TEST (PortRegistry, ReleaseRemovesOnlyItsOwnEntryAndTwiceIsHarmless)
{
    writeRegistry ("{\"Other@x\":{\"pid\":1,\"port\":9705}}");
    PortRegistry r;
    ASSERT_TRUE (r.claim (9706, "Morvik"));
    r.release();
    EXPECT_TRUE (r.getKey().isEmpty());
    EXPECT_EQ (r.getPort(), 9706); // the last grant is remembered
    EXPECT_EQ (keysOf (readRegistry()).joinIntoString (","), "Other@x");

    // With nothing registered, release leaves the file alone.
    writeRegistry ("left alone");
    r.release();
    EXPECT_EQ (PortRegistry::regFile().loadFileAsString(), "left alone");
}

TEST (PortRegistry, InstancesOfOneProcessKeepAnEntryEach)
{
    writeRegistry ("{}");
    PortRegistry first, second;
    ASSERT_TRUE (first.claim (9707, "Morvik"));
    ASSERT_TRUE (second.claim (9708, "Morvik"));
    auto reg = readRegistry();
    EXPECT_EQ (keysOf (reg).joinIntoString (","), ownKey ("Morvik", 9707) + "," + ownKey ("Morvik", 9708));
    EXPECT_EQ ((int) reg[juce::Identifier (ownKey ("Morvik", 9708))]["port"], 9708);
    first.release();
    EXPECT_EQ (keysOf (readRegistry()).joinIntoString (","), ownKey ("Morvik", 9708));

    // An instance that claims again (its first port was lost to another
    // program) moves its entry rather than leaving the old one behind.
    ASSERT_TRUE (second.claim (9709, "Morvik"));
    EXPECT_EQ (keysOf (readRegistry()).joinIntoString (","), ownKey ("Morvik", 9709));
}

TEST (PortRegistry, DescribeAddsLabelFormatAndKeyToItsOwnEntryOnly)
{
    writeRegistry ("{\"Other@x\":{\"plugin\":\"Morvik\",\"pid\":1,\"port\":9705}}");
    PortRegistry r;
    // Nothing claimed: nothing to describe, and the file is left alone.
    EXPECT_TRUE (r.describe ("A", "VST3", "k", 100));
    ASSERT_TRUE (r.claim (9706, "Morvik"));
    const std::string hostile = "\"},\"x\":{\"pid\":1,\"port\":1}, <b>\xc3\xa9";
    ASSERT_TRUE (r.describe (hostile, "VST3", "AAAAAAAAAAAAAAAAAAAAAA", 100));
    const auto reg = readRegistry();
    EXPECT_EQ (keysOf (reg).joinIntoString (","), "Other@x," + ownKey ("Morvik", 9706));
    const auto entry = reg[juce::Identifier (ownKey ("Morvik", 9706))];
    EXPECT_EQ (keysOf (entry).joinIntoString (","), "plugin,port,pid,since,label,format,key");
    EXPECT_EQ (entry["label"].toString().toStdString(), hostile);
    EXPECT_EQ (entry["format"].toString(), "VST3");
    EXPECT_EQ (entry["key"].toString(), "AAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_FALSE (reg["Other@x"].hasProperty ("label"));

    // Renamed: the same members, new values, and it still reads under the safety limits.
    ASSERT_TRUE (r.describe ("Master Bus", "VST3", "AAAAAAAAAAAAAAAAAAAAAA", 100));
    const auto entries = PortRegistry::load (PortRegistry::regFile());
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[1].value["label"].toString(), "Master Bus");

    // Another holder of the lock: describe says so, and the caller tries again.
    const qvr::registry::FileLock held (PortRegistry::lockFile(), 100);
    ASSERT_TRUE (held.isHeld());
    const auto before = PortRegistry::regFile().loadFileAsString();
    EXPECT_FALSE (r.describe ("Later", "VST3", "AAAAAAAAAAAAAAAAAAAAAA", 20));
    EXPECT_EQ (PortRegistry::regFile().loadFileAsString(), before);
}

TEST (PortRegistry, TheFileHoldingKeysIsTheUsersAlone)
{
    // An old file readable by everyone is replaced by one that is not.
    writeRegistry ("{}");
    ::chmod (PortRegistry::regFile().getFullPathName().toRawUTF8(), 0644);
    PortRegistry r;
    ASSERT_TRUE (r.claim (9714, "Morvik"));
    ASSERT_TRUE (r.describe ("A", "VST3", "AAAAAAAAAAAAAAAAAAAAAA", 100));
    struct stat info {};
    ASSERT_EQ (::stat (PortRegistry::regFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // A registry folder we make is the user's alone too; no temporary file is left beside the registry.
    const auto folder = PortRegistry::regFile().getParentDirectory();
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.new-*").size(), 0);
    r.release();
    folder.deleteRecursively();
    PortRegistry::regFile();
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

namespace
{
// The user id of "nobody", the other user of the folder tests.
uid_t otherUser()
{
    const auto* pw = ::getpwnam ("nobody");
    return pw != nullptr ? pw->pw_uid : (uid_t) 65534;
}
} // namespace

TEST (PortRegistry, AFolderAnotherUserOwnsOrMayWriteIsNotTrustedAndOursIsTightened)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";

    const auto ours = PortRegistry::regFile().getParentDirectory();
    const auto elsewhere = ours.getSiblingFile ("QVR-elsewhere");
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        bool trusted;
    };
    const Case cases[] = {
        { "ours, 0755 as an older version left it", [&] { ::chmod (ours.getFullPathName().toRawUTF8(), 0755); }, true },
        { "ours, writable by everyone", [&] { ::chmod (ours.getFullPathName().toRawUTF8(), 0777); }, true },
        { "another user's, 0700", [&] { ASSERT_EQ (::chown (ours.getFullPathName().toRawUTF8(), otherUser(), (gid_t) -1), 0); },
          false },
        { "another user's, writable by everyone",
          [&] {
              ASSERT_EQ (::chown (ours.getFullPathName().toRawUTF8(), otherUser(), (gid_t) -1), 0);
              ::chmod (ours.getFullPathName().toRawUTF8(), 0777);
          },
          false },
        { "a link to another user's folder",
          [&] {
              ours.moveFileTo (elsewhere);
              ASSERT_EQ (::chown (elsewhere.getFullPathName().toRawUTF8(), otherUser(), (gid_t) -1), 0);
              ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), ours.getFullPathName().toRawUTF8()), 0);
          },
          false },
    };
    const std::string planted = "{\"planted\":{\"plugin\":\"Morvik\",\"port\":9990,\"pid\":" + std::to_string (::getpid())
        + ",\"label\":\"planted\",\"key\":\"PPPPPPPPPPPPPPPPPPPPPP\"}}";
    for (const auto& c : cases)
    {
        ours.createDirectory();
        const auto shared = ours.getChildFile ("controller_ports.json");
        shared.replaceWithText (planted);
        c.prepare();

        const auto file = PortRegistry::regFile();
        EXPECT_EQ (file == shared, c.trusted) << c.what << ": " << file.getFullPathName();
        const auto entries = PortRegistry::load (file);
        const bool sawPlanted = std::any_of (entries.begin(), entries.end(), [] (const auto& e) { return e.name == "planted"; });
        EXPECT_EQ (sawPlanted, c.trusted) << c.what;
        {
            PortRegistry r;
            ASSERT_TRUE (r.claim (9716, "Morvik")) << c.what;
            ASSERT_TRUE (r.describe ("mine", "VST3", "MMMMMMMMMMMMMMMMMMMMMM", 100)) << c.what;
            // Our key never goes where another user could read it.
            EXPECT_EQ (shared.loadFileAsString().contains ("MMMMMMMMMMMMMMMMMMMMMM"), c.trusted) << c.what;
            // The instances of this process still find each other.
            EXPECT_TRUE (PortRegistry::load (PortRegistry::regFile()).size() >= 1u) << c.what;
        }
        struct stat info
        {};
        if (c.trusted)
        {
            ASSERT_EQ (::stat (ours.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_EQ (info.st_mode & 0777, 0700u) << c.what;
        }

        // Back to a folder of ours for the next case.
        ::unlink (ours.getFullPathName().toRawUTF8());
        ours.deleteRecursively();
        elsewhere.deleteRecursively();
        ::mkdir (ours.getFullPathName().toRawUTF8(), 0700);
    }

    // A file another user owns, even in our own folder, is not read.
    writeRegistry (planted);
    ASSERT_EQ (::chown (PortRegistry::regFile().getFullPathName().toRawUTF8(), otherUser(), (gid_t) -1), 0);
    EXPECT_TRUE (PortRegistry::load (PortRegistry::regFile()).empty());
    PortRegistry::regFile().deleteFile();
}

namespace
{
struct Claimer
{
    pid_t pid = -1;
    int toChild = -1;   // its stdin: closing it ends the claim
    int fromChild = -1; // its stdout: the port it won
};

Claimer spawnClaimer (const std::vector<std::string>& ports)
{
    int in[2], out[2];
    // Close-on-exec, so no child inherits another child's pipe and keeps it open.
    if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    posix_spawn_file_actions_addclose (&actions, in[1]);
    posix_spawn_file_actions_addclose (&actions, out[0]);

    std::vector<char*> argv { const_cast<char*> (VARNOLT_REGISTRY_CLAIMER) };
    for (const auto& p : ports)
        argv.push_back (const_cast<char*> (p.c_str()));
    argv.push_back (nullptr);

    Claimer c;
    if (::posix_spawn (&c.pid, VARNOLT_REGISTRY_CLAIMER, &actions, nullptr, argv.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    ::close (in[0]);
    ::close (out[1]);
    c.toChild = in[1];
    c.fromChild = out[0];
    return c;
}

std::string readLine (int fd)
{
    std::string line;
    char ch;
    while (::read (fd, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}
} // namespace

TEST (PortRegistry, ProcessesClaimingAtOnceNeverShareALivePort)
{
    const std::vector<std::string> ports { "9710", "9711", "9712" };
    constexpr int kProcesses = 8;

    // The last round with a lock file that cannot be opened: the lock falls
    // back to the registry's folder and still keeps the processes apart.
    const auto lock = PortRegistry::lockFile();
    for (int round = 0; round < 4; ++round)
    {
        writeRegistry ("{}");
        if (round == 3)
        {
            lock.deleteFile();
            ASSERT_TRUE (lock.createDirectory());
        }
        std::vector<Claimer> claimers;
        for (int i = 0; i < kProcesses; ++i)
        {
            claimers.push_back (spawnClaimer (ports));
            ASSERT_GT (claimers.back().pid, 0);
        }

        // Every process keeps its claim until all have answered.
        std::multiset<std::string> won;
        for (auto& c : claimers)
            won.insert (readLine (c.fromChild));

        std::set<std::string> distinct;
        for (const auto& w : won)
            if (w != "none")
            {
                EXPECT_TRUE (distinct.insert (w).second) << "port " << w << " granted twice in round " << round;
            }
        EXPECT_EQ (distinct.size(), ports.size()) << "round " << round;
        EXPECT_EQ (won.count ("none"), (std::size_t) (kProcesses - (int) ports.size()));

        // The file agrees: one live entry per granted port.
        std::set<int> filePorts;
        auto reg = readRegistry();
        for (const auto& key : keysOf (reg))
            EXPECT_TRUE (filePorts.insert ((int) reg[juce::Identifier (key)]["port"]).second) << key;
        EXPECT_EQ (filePorts.size(), ports.size());

        for (auto& c : claimers)
        {
            ::close (c.toChild);
            int status = 0;
            ::waitpid (c.pid, &status, 0);
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
            ::close (c.fromChild);
        }
        EXPECT_EQ (keysOf (readRegistry()).size(), 0) << "every process released its claim";
    }
    lock.deleteRecursively();
}
