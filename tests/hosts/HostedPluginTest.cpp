// The built Varnolt.vst3, loaded through JUCE's VST3 hosting as a DAW would.
#include "host/BundleHost.h"
#include "host/CheckSupport.h"
#include "host/ListeningSockets.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace
{
juce::File bundlePath() { return juce::File (VARNOLT_BUNDLE_PATH); }

struct Loaded
{
    varnolt::host::LoadedPlugin plugin;
    juce::String error;
};

Loaded load (double rate = 48000.0, int block = 512)
{
    Loaded l;
    l.plugin = varnolt::host::loadBundle (bundlePath(), rate, block, l.error);
    return l;
}

// Through VST3 the host sees numeric parameter IDs; the names identify them.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}
} // namespace

TEST (HostedPlugin, IdentityAsTheHostSeesIt)
{
    auto l = load();
    ASSERT_NE (l.plugin.instance, nullptr) << l.error;
    const auto& d = l.plugin.description;
    EXPECT_EQ (d.name, "Varnolt");
    EXPECT_EQ (d.manufacturerName, "QVR");
    EXPECT_EQ (d.version, "1.4.1");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (l.plugin.instance->getName(), "Varnolt");
    EXPECT_TRUE (l.plugin.instance->hasEditor());
    EXPECT_FALSE (l.plugin.instance->acceptsMidi());
    EXPECT_FALSE (l.plugin.instance->producesMidi());
}

TEST (HostedPlugin, StereoOnly)
{
    auto l = load();
    ASSERT_NE (l.plugin.instance, nullptr) << l.error;
    auto& p = *l.plugin.instance;
    p.releaseResources();

    using Set = juce::AudioChannelSet;
    const struct { Set in, out; bool accepted; } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.setBusesLayout (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (HostedPlugin, FiveParametersWithTheirChoicesAndDefaults)
{
    auto l = load();
    ASSERT_NE (l.plugin.instance, nullptr) << l.error;
    auto& p = *l.plugin.instance;

    const struct { const char* id; const char* name; juce::StringArray choices; const char* defaultText; } expected[] = {
        { "ditherMode", "Dither Mode", { "OFF", "Normal", "Low", "Auto Black" }, "OFF" },
        { "ditherBits", "Dither Bits", { "16-bit", "20-bit", "24-bit" }, "16-bit" },
        { "peakHold", "Peak Hold", { "0.5s", "1s", "2s", "INF" }, "1s" },
        { "rmsWindow", "RMS Window", { "100ms", "300ms", "1s" }, "300ms" },
    };
    for (const auto& e : expected)
    {
        auto* param = findParameter (p, e.name);
        ASSERT_NE (param, nullptr) << e.id;
        EXPECT_EQ (param->getNumSteps(), e.choices.size()) << e.id;
        EXPECT_EQ (param->getCurrentValueAsText(), e.defaultText) << e.id;
        for (int i = 0; i < e.choices.size(); ++i)
            EXPECT_EQ (param->getText ((float) i / (float) (e.choices.size() - 1), 64), e.choices[i]) << e.id;
    }
    auto* dc = findParameter (p, "DC Remove");
    ASSERT_NE (dc, nullptr);
    EXPECT_EQ (dc->getValue(), 0.0f);
    EXPECT_EQ (dc->getNumSteps(), 2);
}

TEST (HostedPlugin, AudioPassesBitExactForAnyBlockSize)
{
    for (int block : { 1, 7, 64, 512, 4096 })
    {
        auto l = load (48000.0, block);
        ASSERT_NE (l.plugin.instance, nullptr) << l.error;
        auto& p = *l.plugin.instance;

        juce::Random rng (block);
        const int total = 12000;
        juce::AudioBuffer<float> in (2, total);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                in.setSample (ch, i, rng.nextFloat() * 2.2f - 1.1f);

        juce::AudioBuffer<float> out (2, block);
        for (int start = 0; start < total; start += block)
        {
            const int len = std::min (block, total - start);
            out.setSize (2, len, false, false, true);
            out.copyFrom (0, 0, in, 0, start, len);
            out.copyFrom (1, 0, in, 1, start, len);
            varnolt::host::processBlock (p, out);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (out.getReadPointer (ch), in.getReadPointer (ch, start), sizeof (float) * (size_t) len), 0)
                    << "block " << block << " at " << start;
        }
    }
}

namespace
{
// The factory table as a user reads it: name, then the five values' texts.
const char* const kPresetTable[36][6] = {
    { "INIT", "OFF", "16-bit", "1s", "300ms", "Off" },
    { "BOUNCE CHECK", "OFF", "16-bit", "INF", "1s", "On" },
    { "VINYL PREP", "Normal", "16-bit", "2s", "1s", "On" },
    { "STREAM READY", "Normal", "16-bit", "1s", "300ms", "Off" },
    { "CD MASTER", "Normal", "16-bit", "2s", "300ms", "On" },
    { "HI-RES BOUNCE", "OFF", "24-bit", "1s", "300ms", "Off" },
    { "TAPE RUNOFF", "Low", "16-bit", "INF", "1s", "On" },
    { "CLUB SEND", "Normal", "16-bit", "0.5s", "100ms", "On" },
    { "BROADCAST STD", "Normal", "16-bit", "2s", "300ms", "On" },
    { "PHASE PATROL", "OFF", "16-bit", "1s", "100ms", "Off" },
    { "DC SWEEP", "OFF", "16-bit", "1s", "300ms", "On" },
    { "PEAK HAWK", "OFF", "16-bit", "INF", "100ms", "Off" },
    { "RMS CRUISE", "OFF", "16-bit", "1s", "1s", "Off" },
    { "LOUD CHECK", "OFF", "16-bit", "0.5s", "100ms", "Off" },
    { "STEM BOUNCE", "Normal", "24-bit", "1s", "300ms", "On" },
    { "PRINT 16", "Normal", "16-bit", "2s", "300ms", "On" },
    { "PRINT 24", "Normal", "24-bit", "2s", "300ms", "On" },
    { "DITHER LOW", "Low", "16-bit", "1s", "300ms", "Off" },
    { "BLACKOUT", "Auto Black", "16-bit", "1s", "300ms", "Off" },
    { "SILENT GATE", "Auto Black", "16-bit", "INF", "1s", "Off" },
    { "FAST METERS", "OFF", "16-bit", "0.5s", "100ms", "Off" },
    { "SLOW BURN", "OFF", "16-bit", "2s", "1s", "Off" },
    { "INF HOLD", "OFF", "16-bit", "INF", "300ms", "Off" },
    { "MIX BUS", "OFF", "24-bit", "1s", "300ms", "On" },
    { "FINAL PRINT", "Normal", "16-bit", "INF", "1s", "On" },
    { "REFERENCE A", "OFF", "16-bit", "2s", "1s", "Off" },
    { "REFERENCE B", "OFF", "16-bit", "1s", "300ms", "Off" },
    { "MONO CHECK", "OFF", "16-bit", "1s", "100ms", "Off" },
    { "STEREO WIDE", "OFF", "16-bit", "1s", "100ms", "Off" },
    { "LOW END SCAN", "OFF", "16-bit", "2s", "1s", "On" },
    { "HEADROOM", "OFF", "16-bit", "INF", "300ms", "On" },
    { "CLEAN PASS", "OFF", "24-bit", "1s", "300ms", "Off" },
    { "DITHER HI", "Normal", "24-bit", "1s", "300ms", "Off" },
    { "SUB CHECK", "OFF", "16-bit", "2s", "1s", "On" },
    { "GRIT BOUNCE", "Low", "16-bit", "0.5s", "100ms", "On" },
    { "SESSION DEFAULT", "OFF", "16-bit", "1s", "300ms", "Off" },
};
const char* const kParameterNames[5] = { "Dither Mode", "Dither Bits", "Peak Hold", "RMS Window", "DC Remove" };

// A program change reaches the host's view of the parameters through the
// plug-in's own notifications, which may arrive a moment later: pump our
// message loop until the condition holds or two seconds pass.
bool eventually (const std::function<bool()>& condition)
{
    for (int i = 0; i < 200; ++i)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return condition();
}
} // namespace

TEST (HostedPlugin, EveryPresetShowsItsValuesToTheHost)
{
    auto l = load();
    ASSERT_NE (l.plugin.instance, nullptr) << l.error;
    auto& p = *l.plugin.instance;
    ASSERT_EQ (p.getNumPrograms(), 36);

    auto hostView = [&p]
    {
        juce::StringArray texts;
        for (auto* name : kParameterNames)
            texts.add (findParameter (p, name)->getCurrentValueAsText());
        return texts.joinIntoString (", ");
    };

    // Walk the table in an order where every step changes something. The
    // host sends the program change through its parameter queue and hears
    // back through the plug-in's notifications: give both a moment.
    for (int step = 0; step < 36; ++step)
    {
        const int index = (step * 7 + 3) % 36;
        EXPECT_EQ (p.getProgramName (index), kPresetTable[index][0]);
        p.setCurrentProgram (index);
        juce::StringArray expected;
        for (int k = 1; k < 6; ++k)
            expected.add (kPresetTable[index][k]);
        eventually ([&] { return hostView() == expected.joinIntoString (", "); });
        EXPECT_EQ (hostView(), expected.joinIntoString (", ")) << kPresetTable[index][0];
        EXPECT_EQ (p.getCurrentProgram(), index);
    }
}

TEST (HostedPlugin, StateRoundTripsThroughTheHost)
{
    auto a = load();
    ASSERT_NE (a.plugin.instance, nullptr) << a.error;
    a.plugin.instance->setCurrentProgram (19); // SILENT GATE
    eventually ([&] { return findParameter (*a.plugin.instance, "Dither Mode")->getCurrentValueAsText() == "Auto Black"; });
    juce::MemoryBlock state;
    a.plugin.instance->getStateInformation (state);

    auto b = load();
    ASSERT_NE (b.plugin.instance, nullptr) << b.error;
    b.plugin.instance->setStateInformation (state.getData(), (int) state.getSize());
    eventually ([&] { return findParameter (*b.plugin.instance, "Dither Mode")->getCurrentValueAsText() == "Auto Black"; });
    const char* expected[] = { "Auto Black", "16-bit", "INF", "1s", "Off" };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (findParameter (*b.plugin.instance, kParameterNames[k])->getCurrentValueAsText(), juce::String (expected[k]))
            << kParameterNames[k];

    // Junk from the host is ignored.
    juce::MemoryBlock junk (64, true);
    b.plugin.instance->setStateInformation (junk.getData(), (int) junk.getSize());
    EXPECT_EQ (findParameter (*b.plugin.instance, "Dither Mode")->getCurrentValueAsText(), "Auto Black");
}

// What a strict validator does, over many seeds: a saved setting, every
// parameter set to a random value (in-between ones, and 0.5, included), the
// setting restored, and every value read back from the host's side.
TEST (HostedPlugin, StateRestoredOverRandomValuesReadsBackExactly)
{
    auto l = load();
    ASSERT_NE (l.plugin.instance, nullptr) << l.error;
    for (int seed = 1; seed <= 200; ++seed)
        ASSERT_EQ (varnolt::host::check::restoreOverRandomValues (*l.plugin.instance, seed), "");
}

// "DC Remove" set by the host to any value reads back exactly 0 or 1 (on
// above 0.5), and the plug-in's remote /data says the same.
TEST (HostedPlugin, SwitchReadsBackZeroOrOneAndTheRemotePageAgrees)
{
    const auto before = varnolt::host::listeningPortsOf ((int) ::getpid());
    auto l = load();
    ASSERT_NE (l.plugin.instance, nullptr) << l.error;
    auto& p = *l.plugin.instance;
    auto* dc = findParameter (p, "DC Remove");
    ASSERT_NE (dc, nullptr);
    int port = 0;
    for (int candidate : varnolt::host::listeningPortsOf ((int) ::getpid()))
        if (before.count (candidate) == 0)
            port = candidate;

    juce::Random rng (99);
    for (int i = 0; i < 24; ++i)
    {
        const float raw = i < 2 ? 0.5f : rng.nextFloat();
        const float expected = raw > 0.5f ? 1.0f : 0.0f;
        dc->setValue (raw);
        juce::AudioBuffer<float> silence (2, 64);
        silence.clear();
        varnolt::host::processBlock (p, silence);
        eventually ([&] { return dc->getValue() == expected; });
        ASSERT_EQ (dc->getValue(), expected) << "set to " << raw;
        // The plug-in corrects the host from its message thread, once for
        // each path a value reaches it by; the next value waits for the
        // last correction, as a host acting at a person's pace does.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        ASSERT_EQ (dc->getValue(), expected) << "set to " << raw << ", a moment later";
        if (port > 0)
        {
            const auto data = varnolt::host::check::fetchJson (port, "/data");
            ASSERT_EQ ((bool) data["dcOn"], expected > 0.5f) << "set to " << raw << ": " << juce::JSON::toString (data);
        }
    }
    EXPECT_GT (port, 0) << "no server port seen";
}
