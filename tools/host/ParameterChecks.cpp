// Parameters as a strict plug-in validator treats them: state restored over
// random values, every text and value round trip, a switch given values
// between its two states.
#include "CheckSupport.h"

namespace varnolt::host::check
{
namespace
{
constexpr int kStateSeeds = 64;

// A legal value: one of the parameter's steps.
float randomStep (juce::AudioProcessorParameter& p, juce::Random& rng)
{
    const int steps = p.getNumSteps();
    return steps >= 2 ? (float) rng.nextInt (steps) / (float) (steps - 1) : rng.nextFloat();
}

juce::String describeValues (const juce::Array<juce::AudioProcessorParameter*>& params)
{
    juce::StringArray parts;
    for (auto* p : params)
        parts.add (p->getName (32) + "=" + juce::String (p->getValue(), 6));
    return parts.joinIntoString (", ");
}

float snapSwitch (float raw) { return raw > 0.5f ? 1.0f : 0.0f; }

// Plays 0.3 s of a constant offset and tells whether the DC filter took it
// out, seen from the host by the output alone.
bool dcFilterRuns (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> block (2, 512);
    float last = 0.25f;
    for (int i = 0; i < 30; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, 512);
        processBlock (plugin, block);
        last = block.getSample (0, 511);
    }
    return last != 0.25f;
}
} // namespace

juce::String restoreOverRandomValues (juce::AudioPluginInstance& plugin, int seed)
{
    const auto params = ownParameters (plugin);
    juce::Random rng (seed);
    // A random legal setting, as saved with a session...
    for (auto* p : params)
        p->setValue (randomStep (*p, rng));
    runSilentBlock (plugin);
    juce::Array<float> saved;
    for (auto* p : params)
        saved.add (p->getValue());
    juce::MemoryBlock state;
    plugin.getStateInformation (state);

    // ...then anything at all (seed 1: exactly 0.5 everywhere), and the
    // session's state loaded over it.
    for (auto* p : params)
        p->setValue (seed == 1 ? 0.5f : rng.nextFloat());
    runSilentBlock (plugin);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    runSilentBlock (plugin);

    for (int i = 0; i < params.size(); ++i)
        if (params[i]->getValue() != saved[i])
            return "seed " + juce::String (seed) + ": " + params[i]->getName (64) + " reads "
                 + juce::String (params[i]->getValue(), 6) + " after the restore, saved "
                 + juce::String (saved[i], 6) + " (" + describeValues (params) + ")";
    return {};
}

void checkStateRoundTrip (juce::AudioPluginInstance& plugin, Checks& checks)
{
    juce::StringArray problems;
    for (int seed = 1; seed <= kStateSeeds && problems.size() < 5; ++seed)
        problems.addIfNotAlreadyThere (restoreOverRandomValues (plugin, seed));
    problems.removeEmptyStrings();
    checks.addOutcome ("stateRoundTrip", problems,
                       "every parameter reads exactly its saved value after a restore over random values, "
                           + juce::String (kStateSeeds) + " seeds");
    for (auto* p : ownParameters (plugin))
        p->setValue (p->getDefaultValue());
    runSilentBlock (plugin);
}

void checkTextRoundTrip (juce::AudioPluginInstance& plugin, Checks& checks)
{
    juce::StringArray problems;
    juce::Random rng (7);
    int pairs = 0;
    for (auto* p : ownParameters (plugin))
    {
        const int steps = p->getNumSteps();
        juce::Array<float> values;
        for (int i = 0; i < steps; ++i)
            values.add ((float) i / (float) (steps - 1));
        for (int i = 0; i < 16; ++i)
            values.add (rng.nextFloat());
        values.add (0.5f);

        for (const float v : values)
        {
            const auto text = p->getText (v, 64);
            const float back = p->getValueForText (text);
            ++pairs;
            if (text.isEmpty() || p->getText (back, 64) != text)
                problems.add (p->getName (64) + ": " + juce::String (v, 6) + " shows \"" + text + "\", which reads back as "
                              + juce::String (back, 6) + " (\"" + p->getText (back, 64) + "\")");
            else if (values.indexOf (v) < steps && back != v)
                problems.add (p->getName (64) + ": \"" + text + "\" reads back as " + juce::String (back, 6) + ", not " + juce::String (v, 6));
        }
    }
    checks.addOutcome ("textRoundTrip", problems,
                       juce::String (pairs) + " values shown as text and read back to the same text, steps exactly");
}

void checkSwitchSnaps (juce::AudioPluginInstance& plugin, int serverPort, Checks& checks)
{
    auto* dc = findParameter (plugin, "DC Remove");
    if (dc == nullptr)
    {
        checks.add ("switchSnaps", false, "no \"DC Remove\" parameter");
        return;
    }

    juce::StringArray problems;
    for (const float raw : { 0.5f, 0.37f, 0.22f, 0.1f, 0.9f, 0.5000001f, 0.51f, 0.49f, 1.0f, 0.0f })
    {
        const float expected = snapSwitch (raw);
        dc->setValue (raw);
        runSilentBlock (plugin);
        // The plug-in answers an in-between value with the one it took, from
        // its message thread, once for each path the value reached it by.
        pumpUntil ([&] { return dc->getValue() == expected; }, 1000);
        pumpMessages (150);

        const auto where = "set to " + juce::String (raw, 7) + ": ";
        if (dc->getValue() != expected)
            problems.add (where + "the host reads " + juce::String (dc->getValue(), 7) + ", expected " + juce::String (expected, 1));
        if (dcFilterRuns (plugin) != (expected > 0.5f))
            problems.add (where + "the audio " + (expected > 0.5f ? "keeps" : "removes") + " the DC");
        if (serverPort > 0)
        {
            const auto data = fetchJson (serverPort, "/data");
            if (! data.hasProperty ("dcOn") || (bool) data["dcOn"] != (expected > 0.5f))
                problems.add (where + "/data says dcOn " + juce::JSON::toString (data["dcOn"]));
        }
    }
    dc->setValue (0.0f);
    runSilentBlock (plugin);
    checks.addOutcome ("switchSnaps", problems,
                       juce::String ("\"DC Remove\" set to in-between values reads exactly 0 or 1 from the host (on above 0.5), ")
                           + "and the audio" + (serverPort > 0 ? " and /data agree" : " agrees (no server port seen)"));
}
} // namespace varnolt::host::check
