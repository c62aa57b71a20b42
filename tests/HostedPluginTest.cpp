// The built Varnolt.vst3, loaded through JUCE's VST3 hosting as a DAW would.
#include "host/BundleHost.h"

#include <gtest/gtest.h>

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
