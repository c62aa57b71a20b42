// varnolt_host_exit_helper BUNDLE exit|crash
//
// A host in miniature for the host-exit test: loads the VST3 bundle through
// JUCE's hosting, starts a helper program of its own (as DAWs start plug-in
// scanners and crash reporters), prints what it did, and then leaves, either
// in order (plug-in deleted) or by crashing (nothing deleted).
//
// Prints "port N" for every TCP port this process listens on once the plug-in
// is loaded, then "child PID" for the program it started, then "ready".
#include "host/BundleHost.h"
#include "host/ListeningSockets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const bool crash = std::strcmp (argv[2], "crash") == 0;

    juce::ScopedJuceInitialiser_GUI framework;
    juce::String error;
    auto loaded = varnolt::host::loadBundle (juce::File (argv[1]), 48000.0, 512, error);
    if (loaded.instance == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return 1;
    }

    for (int port : varnolt::host::listeningPortsOf ((int) ::getpid()))
        std::printf ("port %d\n", port);

    // fork and exec, the way hosts start programs: every descriptor that is
    // not marked close-on-exec goes along.
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Its output goes nowhere, so whoever reads ours sees the end when we end.
        const int devNull = ::open ("/dev/null", O_RDWR);
        for (int fd : { 0, 1, 2 })
            ::dup2 (devNull, fd);
        ::execl ("/bin/sleep", "sleep", "30", static_cast<char*> (nullptr));
        ::_exit (127);
    }
    std::printf ("child %d\nready\n", (int) child);
    std::fflush (stdout);

    if (crash)
        std::abort();
    loaded.instance.reset();
    return 0;
}
