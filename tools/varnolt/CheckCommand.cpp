#include "Commands.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

// The bundle check loads the plug-in through VST3 hosting. That lives in
// varnolt-host: this program already holds the plug-in's own VST3 glue, and
// one binary must not carry two copies of it.
namespace varnolt::cli
{
int runCheck (int argc, char** argv)
{
    // Beside this program in the build tree; installed (bin/varnolt), in lib/varnolt.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    auto host = self.getSiblingFile ("varnolt-host");
    if (! host.existsAsFile())
        host = self.getParentDirectory().getSiblingFile ("lib").getChildFile ("varnolt/varnolt-host");
    const auto path = host.getFullPathName().toStdString();

    std::vector<char*> hostArgs;
    hostArgs.push_back (const_cast<char*> (path.c_str()));
    for (int i = 0; i < argc; ++i)
        hostArgs.push_back (argv[i]);
    hostArgs.push_back (nullptr);

    ::execv (path.c_str(), hostArgs.data());
    std::fprintf (stderr, "varnolt: check: cannot run %s (%s)\n", path.c_str(), std::strerror (errno));
    return 1;
}
} // namespace varnolt::cli
