#include "BundleCheck.h"
#include "BundleHost.h"

#include <cmath>
#include <cstring>

namespace varnolt::host
{
namespace
{
constexpr int kExpectedPrograms = 36;
constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };
constexpr int kBlockSizes[] = { 1, 64, 441, 512, 4096 };

class Checks
{
public:
    void add (const juce::String& name, bool ok, const juce::String& detail)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("name", name);
        o->setProperty ("ok", ok);
        o->setProperty ("detail", detail);
        list.add (juce::var (o));
        if (! ok)
            failures.add (name + ": " + detail);
    }

    juce::Array<juce::var> list;
    juce::StringArray failures;
};

// The plug-in's own parameters, without the wrapper's bypass and program ones.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : plugin.getParameters())
        if (isOwnParameter (plugin, *p))
            result.add (p);
    return result;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : ownParameters (plugin))
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

// Parameter changes reach a hosted VST3 processor with the next process call.
void runSilentBlock (juce::AudioPluginInstance& plugin, int samples)
{
    juce::AudioBuffer<float> buffer (2, juce::jmax (1, samples));
    buffer.clear();
    processBlock (plugin, buffer);
}

bool allFinite (const juce::AudioBuffer<float>& buffer, int n)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

// Noise past full scale with a few clipped runs, so overs and peaks are hit.
juce::AudioBuffer<float> testSignal (int n, int seed)
{
    juce::Random rng (seed);
    juce::AudioBuffer<float> in (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            in.setSample (ch, i, (i % 4000) < 5 ? (ch == 0 ? 1.0f : -1.0f) : rng.nextFloat() * 2.4f - 1.2f);
    return in;
}

void checkPassThrough (juce::AudioPluginInstance& plugin, Checks& checks)
{
    auto* dither = findParameter (plugin, "Dither Mode");
    auto* dc = findParameter (plugin, "DC Remove");
    if (dither == nullptr || dc == nullptr)
    {
        checks.add ("audio", false, "no \"Dither Mode\" or \"DC Remove\" parameter to switch off");
        return;
    }

    juce::StringArray problems;
    int combinations = 0;
    for (double rate : kRates)
        for (int maxBlock : kBlockSizes)
        {
            plugin.releaseResources();
            plugin.setPlayConfigDetails (2, 2, rate, maxBlock);
            plugin.prepareToPlay (rate, maxBlock);
            dither->setValueNotifyingHost (0.0f);
            dc->setValueNotifyingHost (0.0f);

            const int total = (int) (rate / 2);
            const auto in = testSignal (total, (int) rate + maxBlock);
            juce::AudioBuffer<float> out (2, maxBlock);
            bool finite = true, exact = true;
            int callIndex = 0;
            for (int start = 0; start < total;)
            {
                // Hosts may send fewer samples than the prepared maximum.
                const int wanted = (++callIndex % 5 == 0) ? maxBlock / 2 + 1 : maxBlock;
                const int len = juce::jmin (wanted, total - start);
                out.setSize (2, len, false, false, true);
                out.copyFrom (0, 0, in, 0, start, len);
                out.copyFrom (1, 0, in, 1, start, len);
                processBlock (plugin, out);
                finite = finite && allFinite (out, len);
                for (int ch = 0; ch < 2; ++ch)
                    exact = exact && std::memcmp (out.getReadPointer (ch), in.getReadPointer (ch, start), sizeof (float) * (size_t) len) == 0;
                start += len;
            }
            ++combinations;
            const auto where = juce::String (rate, 0) + " Hz, block " + juce::String (maxBlock);
            if (! finite)
                problems.add ("non-finite output at " + where);
            else if (! exact)
                problems.add ("output differs from the input at " + where);
        }

    checks.add ("audio", problems.isEmpty(),
                problems.isEmpty() ? "bit-exact pass-through with dither and DC removal off, "
                                         + juce::String (combinations) + " rate/block combinations"
                                   : problems.joinIntoString ("; "));
    plugin.releaseResources();
    plugin.setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin.prepareToPlay (48000.0, 512);
}

void checkPrograms (juce::AudioPluginInstance& plugin, Checks& checks)
{
    const int count = plugin.getNumPrograms();
    checks.add ("programCount", count == kExpectedPrograms,
                juce::String (count) + " programs" + (count == kExpectedPrograms ? "" : ", expected " + juce::String (kExpectedPrograms)));

    juce::StringArray problems;
    for (int i = 0; i < count; ++i)
    {
        plugin.setCurrentProgram (i);
        auto audio = testSignal (512, i);
        processBlock (plugin, audio);
        if (plugin.getCurrentProgram() != i)
            problems.add ("program " + juce::String (i) + " recalled, current reads " + juce::String (plugin.getCurrentProgram()));
        if (! allFinite (audio, audio.getNumSamples()))
            problems.add ("non-finite output after program " + juce::String (i));
    }
    checks.add ("programRecall", problems.isEmpty(),
                problems.isEmpty() ? "every program recalled" : problems.joinIntoString ("; "));
    if (count > 0)
        plugin.setCurrentProgram (0);
}

void checkState (juce::AudioPluginInstance& plugin, Checks& checks)
{
    const auto params = ownParameters (plugin);

    // Move every parameter away from its default, save, go back to the
    // defaults, restore, and expect the saved values again.
    juce::Array<float> saved;
    for (auto* p : params)
    {
        const float target = p->getDefaultValue() < 0.5f ? 1.0f : 0.0f;
        p->setValueNotifyingHost (target);
    }
    runSilentBlock (plugin, 512);
    for (auto* p : params)
        saved.add (p->getValue());

    juce::MemoryBlock state;
    plugin.getStateInformation (state);

    for (auto* p : params)
        p->setValueNotifyingHost (p->getDefaultValue());
    runSilentBlock (plugin, 512);

    plugin.setStateInformation (state.getData(), (int) state.getSize());
    runSilentBlock (plugin, 512);

    juce::StringArray problems;
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params[i];
        if (std::abs (p->getValue() - saved[i]) > 1.0e-4f)
            problems.add (p->getName (64) + " came back as " + p->getCurrentValueAsText() + ", saved as "
                          + p->getText (saved[i], 64));
    }
    checks.add ("stateRoundTrip", problems.isEmpty(),
                problems.isEmpty() ? juce::String (params.size()) + " parameters restored from "
                                         + juce::String ((int) state.getSize()) + " bytes of state"
                                   : problems.joinIntoString ("; "));

    for (auto* p : params)
        p->setValueNotifyingHost (p->getDefaultValue());
    runSilentBlock (plugin, 512);
}

class StopLoopAfter : private juce::Timer
{
public:
    explicit StopLoopAfter (int ms) { startTimer (ms); }
    ~StopLoopAfter() override { stopTimer(); }

private:
    void timerCallback() override
    {
        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }
};

void checkEditor (juce::AudioPluginInstance& plugin, Checks& checks, bool withEditor)
{
    if (! withEditor)
    {
        checks.add ("editor", true, "skipped: no display");
        return;
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        checks.add ("editor", false, "the plug-in made no editor");
        return;
    }
    // The view is created and sized; it is not put on screen, which would
    // need the host's run loop that a command-line host does not have.
    const int w = editor->getWidth(), h = editor->getHeight();
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    {
        // Let it show and paint for a moment. This is the check's last step:
        // the message loop runs once per process.
        StopLoopAfter stop (300);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    const bool wasOnScreen = editor->isOnDesktop();
    editor->removeFromDesktop();
    editor.reset();
    checks.add ("editor", w > 0 && h > 0 && wasOnScreen,
                "opened in a window and closed, " + juce::String (w) + " x " + juce::String (h));
}
} // namespace

CheckOutcome checkBundle (const juce::File& bundle, bool withEditor)
{
    CheckOutcome outcome;
    auto* root = new juce::DynamicObject();
    outcome.report = juce::var (root);
    root->setProperty ("bundle", bundle.getFullPathName());

    juce::String error;
    auto loaded = loadBundle (bundle, 48000.0, 512, error);
    if (loaded.instance == nullptr)
    {
        outcome.failures.add ("load: " + error);
        root->setProperty ("ok", false);
        root->setProperty ("error", error);
        return outcome;
    }

    auto& plugin = *loaded.instance;
    ManualPlayHead playHead;
    playHead.playing = true;
    plugin.setPlayHead (&playHead);
    root->setProperty ("plugin", describe (plugin, loaded.description));

    Checks checks;
    checkPassThrough (plugin, checks);
    checkPrograms (plugin, checks);
    checkState (plugin, checks);
    checkEditor (plugin, checks, withEditor);

    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    root->setProperty ("checks", checks.list);
    root->setProperty ("ok", checks.failures.isEmpty());
    outcome.failures = checks.failures;
    return outcome;
}
} // namespace varnolt::host
