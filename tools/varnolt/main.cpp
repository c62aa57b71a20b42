// varnolt: the command-line host of the Varnolt meter.
#include "Commands.h"
#include "processor/PluginProcessor.h"
#include "Terminal.h"

#include <cstdio>
#include <cstring>
#include <vector>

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
    "varnolt help COMMAND (or varnolt COMMAND --help) describes each command.\n"
    "varnolt --version prints the version.\n";
} // namespace

int main (int argc, char** argv)
{
    using namespace varnolt::cli;

    const bool helpWord = argc >= 2 && std::strcmp (argv[1], "help") == 0;
    if (argc < 2 || std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0 || (helpWord && argc == 2))
    {
        std::fputs (kHelp, stdout);
        return argc < 2 ? kUsageError : 0;
    }

    // "varnolt help scan" is "varnolt scan --help".
    std::vector<char*> words (argv + 1, argv + argc);
    static char helpFlag[] = "--help";
    if (helpWord)
        words = { argv[2], helpFlag };

    const juce::String command (words[0]);
    if (command == "--version")
    {
        std::printf ("varnolt %s\n", JucePlugin_VersionString);
        return 0;
    }

    // Hand over before any framework start-up: check replaces this process.
    if (command == "check")
        return runCheck ((int) words.size() - 1, words.data() + 1);

    juce::StringArray args;
    for (size_t i = 1; i < words.size(); ++i)
        args.add (juce::String::fromUTF8 (words[i]));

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
