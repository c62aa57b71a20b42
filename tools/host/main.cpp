// varnolt-host: loads the built Varnolt.vst3 through JUCE's VST3 hosting,
// prints what a host sees and plays a generated program through it at
// real-time pace.
#include "BundleHost.h"
#include "../common/DemoProgram.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
int usage()
{
    std::puts ("usage: varnolt-host [BUNDLE] [--seconds N] [--fast]\n"
               "  Loads the VST3 bundle (default: Varnolt.vst3 beside this program),\n"
               "  prints its identity, buses, parameters and programs as JSON, then\n"
               "  plays N seconds (default 10) of a generated stereo program through it.");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::File bundle = self.getSiblingFile ("Varnolt.vst3");
    double seconds = 10.0;
    bool fast = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--help" || arg == "-h")
            return usage();
        if (arg == "--seconds" && i + 1 < argc)
            seconds = juce::jmax (0.1, juce::String (argv[++i]).getDoubleValue());
        else if (arg == "--fast")
            fast = true;
        else if (! arg.startsWith ("-"))
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        else
        {
            std::fprintf (stderr, "varnolt-host: unknown option %s\n", argv[i]);
            return 2;
        }
    }

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    juce::String error;
    auto loaded = varnolt::host::loadBundle (bundle, rate, block, error);
    if (loaded.instance == nullptr)
    {
        std::fprintf (stderr, "varnolt-host: %s\n", error.toRawUTF8());
        return 1;
    }

    auto& plugin = *loaded.instance;
    std::printf ("%s\n", juce::JSON::toString (varnolt::host::describe (plugin, loaded.description)).toRawUTF8());

    varnolt::host::ManualPlayHead playHead;
    playHead.playing = true;
    plugin.setPlayHead (&playHead);

    const auto program = varnolt::demo::makeDemoProgram (rate, seconds);
    juce::AudioBuffer<float> buffer (2, block);
    const auto blockTime = std::chrono::duration<double> (block / rate);
    auto next = std::chrono::steady_clock::now();
    double maxDiff = 0.0;

    std::printf ("playing %.1f s of the demo program at %s pace\n", seconds, fast ? "full" : "real-time");
    for (int pos = 0; pos < program.size(); pos += block)
    {
        const int len = std::min (block, program.size() - pos);
        buffer.setSize (2, len, false, false, true);
        buffer.copyFrom (0, 0, program.left.data() + pos, len);
        buffer.copyFrom (1, 0, program.right.data() + pos, len);
        varnolt::host::processBlock (plugin, buffer);
        playHead.samplePosition += len;

        for (int i = 0; i < len; ++i)
            maxDiff = std::max ({ maxDiff,
                                  (double) std::abs (buffer.getSample (0, i) - program.left[(size_t) (pos + i)]),
                                  (double) std::abs (buffer.getSample (1, i) - program.right[(size_t) (pos + i)]) });

        if (! fast)
        {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
            std::this_thread::sleep_until (next);
        }
    }

    std::printf ("done: %d samples per channel, largest output difference from the input %.3g\n",
                 program.size(), maxDiff);
    plugin.releaseResources();
    return 0;
}
