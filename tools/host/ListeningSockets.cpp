#include "ListeningSockets.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <map>
#include <string>

#if defined(__linux__)
 #include <dirent.h>
 #include <unistd.h>
#endif

namespace varnolt::host
{
#if defined(__linux__)
namespace
{
// Socket inode -> local port, for every listening TCP socket on the machine.
// /proc/net/tcp rows: "sl local_address rem_address st ... uid timeout inode";
// the address is HEXIP:HEXPORT and state 0A means LISTEN.
std::map<juce::String, int> listeningInodes()
{
    std::map<juce::String, int> result;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" })
    {
        juce::StringArray lines;
        lines.addLines (juce::File (table).loadFileAsString());
        for (int i = 1; i < lines.size(); ++i)
        {
            auto fields = juce::StringArray::fromTokens (lines[i], " ", "");
            fields.removeEmptyStrings();
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            const auto port = fields[1].fromLastOccurrenceOf (":", false, false).getHexValue32();
            result[fields[9]] = port;
        }
    }
    return result;
}

// The socket inodes among a process's open files ("socket:[12345]"). The
// entries are links to nothing on disk, so they are read as links.
juce::StringArray socketInodesOf (int pid)
{
    juce::StringArray inodes;
    const auto dir = "/proc/" + std::to_string (pid) + "/fd";
    if (DIR* d = ::opendir (dir.c_str()))
    {
        while (const dirent* entry = ::readdir (d))
        {
            char target[64] = {};
            const auto path = dir + "/" + entry->d_name;
            const auto n = ::readlink (path.c_str(), target, sizeof (target) - 1);
            if (n > 8 && std::strncmp (target, "socket:[", 8) == 0)
                inodes.add (juce::String (target + 8, (size_t) (n - 9)));
        }
        ::closedir (d);
    }
    return inodes;
}
} // namespace

bool canInspectSockets() { return juce::File ("/proc/net/tcp").existsAsFile(); }

std::set<int> listeningPortsOf (int pid)
{
    std::set<int> ports;
    const auto listening = listeningInodes();
    for (const auto& inode : socketInodesOf (pid))
        if (const auto it = listening.find (inode); it != listening.end())
            ports.insert (it->second);
    return ports;
}

std::set<int> processesListeningOn (int port)
{
    std::set<int> pids;
    const auto listening = listeningInodes();
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const int pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;
        for (const auto& inode : socketInodesOf (pid))
            if (const auto it = listening.find (inode); it != listening.end() && it->second == port)
                pids.insert (pid);
    }
    return pids;
}
#else
bool canInspectSockets() { return false; }
std::set<int> listeningPortsOf (int) { return {}; }
std::set<int> processesListeningOn (int) { return {}; }
#endif
} // namespace varnolt::host
