// varnolt-host: loads the built Varnolt.vst3 through JUCE's VST3 hosting, as a
// DAW does, and checks it. `varnolt check` runs this program.
#include "BundleCheck.h"

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr const char* kHelp =
    "usage: varnolt check [BUNDLE]\n"
    "\n"
    "Loads the VST3 bundle (default: Varnolt.vst3 beside this program, or the\n"
    "installed one) through VST3 hosting and prints JSON: identity, buses,\n"
    "parameters with their choices, programs, and the result of each check:\n"
    "  audio           44.1 to 192 kHz, blocks 1 to 8192, silence, full-scale noise\n"
    "                  and overs: finite, bit-exact with dither and DC removal off\n"
    "  audioProcessing everything on: silence stays silent, loud noise finite\n"
    "  programCount    36 programs\n"
    "  programRecall   every program can be recalled\n"
    "  stateRoundTrip  a saved state restored over random values brings every\n"
    "                  parameter back exactly (64 seeds)\n"
    "  textRoundTrip   every value shown as text reads back to the same text\n"
    "  switchSnaps     \"DC Remove\" set between 0 and 1 reads 0 or 1, and the\n"
    "                  audio and the remote /data agree\n"
    "  manyInstances   8 instances at once, each with its own server port, none\n"
    "                  listening once deleted\n"
    "  editor          opens and closes while audio plays (only when $DISPLAY is set)\n"
    "Exits 1 with the reason on stderr when any check fails.\n";
} // namespace

int main (int argc, char** argv)
{
    // Beside this program in the build tree; installed, this program lives in
    // lib/varnolt and the bundle in lib/vst3.
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::File bundle = self.getSiblingFile ("Varnolt.vst3");
    if (! bundle.exists())
        bundle = self.getParentDirectory().getSiblingFile ("vst3").getChildFile ("Varnolt.vst3");
    bool bundleGiven = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--help" || arg == "-h")
        {
            std::fputs (kHelp, stdout);
            return 0;
        }
        if (arg.startsWith ("-") || bundleGiven)
        {
            std::fprintf (stderr, "varnolt: check: unexpected argument %s (see varnolt check --help)\n", argv[i]);
            return 2;
        }
        bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        bundleGiven = true;
    }

    // The framework treats X11 as an application's own (thread support and
    // its tolerant X error handlers) only in a standalone app; without them a
    // bare X server with no window manager ends the process on the first
    // harmless error while the editor opens.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    const char* display = std::getenv ("DISPLAY");
    const bool withEditor = display != nullptr && *display != '\0';

    juce::ScopedJuceInitialiser_GUI framework;
    const auto outcome = varnolt::host::checkBundle (bundle, withEditor);
    std::printf ("%s\n", juce::JSON::toString (outcome.report).toRawUTF8());
    std::fflush (stdout);
    if (! outcome.skipped.isEmpty())
        std::fprintf (stderr, "varnolt: check: skipped %s\n", outcome.skipped.joinIntoString ("; ").toRawUTF8());

    if (! outcome.failures.isEmpty())
    {
        std::fprintf (stderr, "varnolt: check failed: %s\n", outcome.failures.joinIntoString ("; ").toRawUTF8());
        return 1;
    }
    return 0;
}
