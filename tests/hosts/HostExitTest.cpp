// After a host exits, in order or by crashing, no listening socket of the
// plug-in's server is left behind: not in the host, and not in a program the
// host started while the plug-in was loaded.
#include "host/ListeningSockets.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>

#if defined(__linux__)
 #include <sys/prctl.h>
 #include <sys/wait.h>
#endif

namespace
{
struct HostRun
{
    std::set<int> ports;
    int child = 0;
    bool ready = false;
};

HostRun runHost (const char* mode)
{
    juce::ChildProcess host;
    HostRun run;
    if (! host.start (juce::StringArray { VARNOLT_HOST_EXIT_HELPER, VARNOLT_BUNDLE_PATH, mode }, juce::ChildProcess::wantStdOut))
        return run;
    juce::StringArray lines;
    lines.addLines (host.readAllProcessOutput());
    host.waitForProcessToFinish (10000);
    for (const auto& line : lines)
    {
        if (line.startsWith ("port "))
            run.ports.insert (line.fromFirstOccurrenceOf (" ", false, false).getIntValue());
        else if (line.startsWith ("child "))
            run.child = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        run.ready = run.ready || line == "ready";
    }
    return run;
}
} // namespace

TEST (HostExit, NoListeningSocketOutlivesTheHostInItsChildren)
{
    if (! varnolt::host::canInspectSockets())
        GTEST_SKIP() << "no process table to inspect on this system";

#if defined(__linux__)
    // The host's child outlives the host; as its new parent this process
    // can end it and collect it instead of leaving a zombie.
    ::prctl (PR_SET_CHILD_SUBREAPER, 1);
#endif
    // A host that exits in order closes the plug-in's listener, which ends
    // it for every process holding it; one that crashes leaves any copy a
    // child inherited listening, with no server behind it.
    for (const char* mode : { "exit", "crash" })
    {
        const auto run = runHost (mode);
        ASSERT_TRUE (run.ready) << mode;
        ASSERT_EQ (run.ports.size(), 1u) << mode << ": the plug-in's server should be the host's one listener";
        ASSERT_GT (run.child, 0);

        // The host is gone; the program it started still runs.
        EXPECT_TRUE (varnolt::host::listeningPortsOf (run.child).empty())
            << mode << ": the host's child holds a listening socket on port " << *run.ports.begin();
        for (int port : run.ports)
            EXPECT_EQ (varnolt::host::processesListeningOn (port).count (run.child), 0u) << mode << ", port " << port;
        ::kill (run.child, SIGTERM);
#if defined(__linux__)
        ::waitpid (run.child, nullptr, 0);
#endif
    }
#if defined(__linux__)
    ::prctl (PR_SET_CHILD_SUBREAPER, 0);
#endif
}
