// Instances side by side, and the editor opened and closed while audio runs.
#include "CheckSupport.h"
#include "ListeningSockets.h"

#include <cstring>
#include <thread>

namespace varnolt::host::check
{
namespace
{
constexpr int kInstances = 8;

juce::String portList (const std::set<int>& ports)
{
    juce::StringArray parts;
    for (int p : ports)
        parts.add (juce::String (p));
    return parts.isEmpty() ? juce::String ("none") : parts.joinIntoString (", ");
}

// Plays one block of noise through the plug-in and tells whether it came
// out unchanged (dither and DC removal are off by default).
bool passesBlock (juce::AudioPluginInstance& plugin, juce::Random& rng, int n)
{
    juce::AudioBuffer<float> in (2, n), out (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            in.setSample (ch, i, rng.nextFloat() * 2.0f - 1.0f);
    out.makeCopyOf (in);
    processBlock (plugin, out);
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (in.getReadPointer (ch), out.getReadPointer (ch), sizeof (float) * (size_t) n) != 0)
            return false;
    return true;
}
} // namespace

void checkManyInstances (const juce::File& bundle, Checks& checks)
{
    juce::StringArray problems;
    const auto before = ownListeningPorts();
    {
        std::vector<LoadedPlugin> instances;
        for (int i = 0; i < kInstances; ++i)
        {
            juce::String error;
            instances.push_back (loadBundle (bundle, 48000.0, 512, error));
            if (instances.back().instance == nullptr)
                problems.add ("instance " + juce::String (i + 1) + " did not load: " + error);
        }

        juce::Random rng (kInstances);
        for (int block = 0; block < 100; ++block)
            for (size_t i = 0; i < instances.size(); ++i)
                if (instances[i].instance != nullptr && ! passesBlock (*instances[i].instance, rng, 480))
                {
                    problems.add ("instance " + juce::String ((int) i + 1) + " changed the audio");
                    block = 100;
                    break;
                }

        if (canInspectSockets())
        {
            std::set<int> served;
            for (int port : ownListeningPorts())
                if (before.count (port) == 0)
                    served.insert (port);
            if ((int) served.size() != kInstances)
                problems.add (juce::String (kInstances) + " instances listen on " + juce::String ((int) served.size())
                              + " ports (" + portList (served) + ")");
            for (int port : served)
                if (! fetchJson (port, "/data").hasProperty ("lufsI"))
                    problems.add ("port " + juce::String (port) + " does not answer /data");
        }
        for (auto& loaded : instances)
            if (loaded.instance != nullptr)
                loaded.instance->releaseResources();
    }

    if (canInspectSockets() && ownListeningPorts() != before)
        problems.add ("after the instances were deleted this host still listens on " + portList (ownListeningPorts()));
    checks.addOutcome ("manyInstances", problems,
                       juce::String (kInstances) + " instances at once pass audio unchanged"
                           + (canInspectSockets() ? ", each serves /data on a port of its own, and none listens once deleted" : ""));
}

void checkEditorWhileProcessing (juce::AudioPluginInstance& plugin, Checks& checks, bool withEditor)
{
    if (! withEditor)
    {
        checks.skip ("editor", "no display");
        return;
    }

    // The audio thread keeps running the whole time, as in a playing DAW.
    std::atomic<bool> running { true }, audioChanged { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::Random rng (3);
        while (running.load())
        {
            if (! passesBlock (plugin, rng, 256))
                audioChanged = true;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    juce::StringArray problems;
    juce::String size;
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
        {
            problems.add ("the plug-in made no editor");
            break;
        }
        size = juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight());
        if (editor->getWidth() <= 0 || editor->getHeight() <= 0)
            problems.add ("editor of size " + size);
        // On screen in a window of its own, painting for a moment.
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        pumpMessages (300);
        if (! editor->isOnDesktop())
            problems.add ("the editor did not reach the screen");
        editor->removeFromDesktop();
        editor.reset();
        pumpMessages (50);
    }

    running = false;
    audio.join();
    if (audioChanged.load())
        problems.add ("the audio changed while the editor opened and closed");
    checks.addOutcome ("editor", problems,
                       "opened in a window and closed 3 times (" + size + ") while " + juce::String (blocks.load())
                           + " blocks played unchanged on another thread");
}
} // namespace varnolt::host::check
