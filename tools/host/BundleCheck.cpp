#include "BundleCheck.h"
#include "CheckSupport.h"

namespace varnolt::host
{
namespace
{
using namespace check;

constexpr int kExpectedPrograms = 36;

void checkPrograms (juce::AudioPluginInstance& plugin, Checks& checks)
{
    const int count = plugin.getNumPrograms();
    checks.add ("programCount", count == kExpectedPrograms,
                juce::String (count) + " programs" + (count == kExpectedPrograms ? "" : ", expected " + juce::String (kExpectedPrograms)));

    juce::StringArray problems;
    juce::Random rng (kExpectedPrograms);
    for (int i = 0; i < count; ++i)
    {
        plugin.setCurrentProgram (i);
        juce::AudioBuffer<float> audio (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 512; ++s)
                audio.setSample (ch, s, rng.nextFloat() * 2.4f - 1.2f);
        processBlock (plugin, audio);
        if (plugin.getCurrentProgram() != i)
            problems.add ("program " + juce::String (i) + " recalled, current reads " + juce::String (plugin.getCurrentProgram()));
        if (! allFinite (audio, audio.getNumSamples()))
            problems.add ("non-finite output after program " + juce::String (i));
    }
    checks.addOutcome ("programRecall", problems, "every program recalled");
    if (count > 0)
        plugin.setCurrentProgram (0);
}

// The port of the one instance this process has loaded: the listening port
// that appeared with it. 0 when it cannot be told.
int serverPortOf (const std::set<int>& before)
{
    std::set<int> added;
    for (int port : ownListeningPorts())
        if (before.count (port) == 0)
            added.insert (port);
    return added.size() == 1 ? *added.begin() : 0;
}
} // namespace

CheckOutcome checkBundle (const juce::File& bundle, bool withEditor)
{
    CheckOutcome outcome;
    auto* root = new juce::DynamicObject();
    outcome.report = juce::var (root);
    root->setProperty ("bundle", bundle.getFullPathName());

    const auto portsBefore = ownListeningPorts();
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
    const int serverPort = serverPortOf (portsBefore);
    root->setProperty ("serverPort", serverPort);

    Checks checks;
    checkPassThrough (plugin, serverPort, checks);
    checkPrograms (plugin, checks);
    checkStateRoundTrip (plugin, checks);
    checkTextRoundTrip (plugin, checks);
    checkSwitchSnaps (plugin, serverPort, checks);
    checkManyInstances (bundle, checks);
    checkEditorWhileProcessing (plugin, checks, withEditor);

    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    root->setProperty ("checks", checks.list);
    // "ok": nothing failed. What did not run is listed apart, so that no one
    // takes it for passed.
    root->setProperty ("ok", checks.failures.isEmpty());
    juce::Array<juce::var> skippedNames;
    for (const auto& s : checks.skipped)
        skippedNames.add (s.upToFirstOccurrenceOf (" (", false, false));
    root->setProperty ("skipped", skippedNames);
    outcome.failures = checks.failures;
    outcome.skipped = checks.skipped;
    return outcome;
}
} // namespace varnolt::host
