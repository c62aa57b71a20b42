// varnolt: the command-line host of the Varnolt meter.
#include "Commands.h"
#include "processor/PluginProcessor.h"
#include "Terminal.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* kHelp =
    "usage: varnolt COMMAND [OPTIONS]\n"
    "\n"
    "  demo        play the built-in program through the meter, with the remote page\n"
    "  play FILE   play an audio file through the meter at real-time pace\n"
    "  scan FILE...  measure files offline (--json, --jsonl, --csv, --jobs, --plot)\n"
    "  screenshot OUT.png  draw the plug-in's editor into a PNG\n"
    "  check [BUNDLE]  load the built Varnolt.vst3 as a host would and test it\n"
    "\n"
    "varnolt COMMAND --help describes each command. varnolt --version prints the version.\n";
} // namespace

int main (int argc, char** argv)
{
    using namespace varnolt::cli;

    if (argc < 2 || std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0 || std::strcmp (argv[1], "help") == 0)
    {
        std::fputs (kHelp, stdout);
        return argc < 2 ? kUsageError : 0;
    }

    const juce::String command (argv[1]);
    if (command == "--version")
    {
        std::printf ("varnolt %s\n", JucePlugin_VersionString);
        return 0;
    }

    // Hand over before any framework start-up: check replaces this process.
    if (command == "check")
        return runCheck (argc - 2, argv + 2);

    juce::StringArray args;
    for (int i = 2; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::ScopedJuceInitialiser_GUI framework;
    if (command == "demo")
        return runDemo (args);
    if (command == "play")
        return runPlay (args);
    if (command == "scan")
        return runScan (args);
    if (command == "screenshot")
        return runScreenshot (args);

    printError ("unknown command " + command + " (see varnolt --help)");
    return kUsageError;
}
