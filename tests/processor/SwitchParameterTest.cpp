// "DC Remove" given any value: it holds exactly 0 or 1 (on above 0.5), and
// the host, the audio, the editor and the remote /data agree on it.
#include "editor/PluginEditor.h"
#include "remote/RemoteTestSupport.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const struct { float raw; bool on; } kSwitchCases[] = {
    { 0.0f, false }, { 1.0e-7f, false }, { 0.1f, false }, { 0.22f, false }, { 0.37f, false }, { 0.49999997f, false },
    { 0.5f, false }, { 0.50000006f, true }, { 0.51f, true }, { 0.9f, true }, { 1.0f, true },
    { -3.0f, false }, { 7.0f, true }, { kNaN, false }, { kInf, true }, { -kInf, false },
};

juce::AudioProcessorParameter& dcRemove (VelkMorvikProcessor& p)
{
    return *p.parameters.getParameter (VelkMorvikProcessor::kDcRemove);
}

// Records what the host is told about each parameter.
struct HostView : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { last[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, float> last;
};
} // namespace

TEST (Switch, AnyValueReadsExactlyZeroOrOne)
{
    for (const auto& c : kSwitchCases)
    {
        testing_support::Host host;
        auto& dc = dcRemove (*host);
        dc.setValueNotifyingHost (c.raw);
        const float expected = c.on ? 1.0f : 0.0f;
        EXPECT_EQ (dc.getValue(), expected) << c.raw;
        EXPECT_EQ (dc.getCurrentValueAsText(), c.on ? "On" : "Off") << c.raw;
        EXPECT_EQ (dc.getText (c.raw, 16), c.on ? "On" : "Off") << c.raw;

        // The audio: a constant offset is taken out only when the switch is on.
        const auto out = host.run (48000, [] (int, float& l, float& r) { l = r = 0.25f; });
        const float last = out.getSample (0, out.getNumSamples() - 1);
        if (c.on)
            EXPECT_LT (std::abs (last), 1.0e-3f) << c.raw;
        else
            EXPECT_EQ (last, 0.25f) << c.raw;
    }
}

TEST (Switch, TheHostIsToldTheValueTheSwitchTook)
{
    for (const auto& c : kSwitchCases)
    {
        VelkMorvikProcessor p;
        HostView host;
        p.addListener (&host);
        const int index = dcRemove (p).getParameterIndex();
        dcRemove (p).setValueNotifyingHost (c.raw);
        // The correction comes from the message thread shortly after.
        remote_test::pumpUntil ([&] { return host.last[index] == (c.on ? 1.0f : 0.0f); }, 2000);
        EXPECT_EQ (host.last[index], c.on ? 1.0f : 0.0f) << c.raw;
        p.removeListener (&host);
    }
}

TEST (Switch, TextsReadBackAsTheSameState)
{
    VelkMorvikProcessor p;
    auto& dc = dcRemove (p);
    const struct { const char* text; float value; } cases[] = {
        { "On", 1.0f }, { "Off", 0.0f }, { "on", 1.0f }, { " TRUE ", 1.0f }, { "yes", 1.0f }, { "no", 0.0f },
        { "false", 0.0f }, { "1", 1.0f }, { "0", 0.0f }, { "2", 1.0f }, { "", 0.0f }, { "maybe", 0.0f },
        { "0.7", 0.0f }, { "4294967296", 1.0f }, { "-2147483648", 1.0f }, { "99999999999999999999999", 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (dc.getValueForText (c.text), c.value) << c.text;
}

// A state saved with the switch on or off comes back exactly, whatever raw
// value the host had set in between: the framework's restore skips a
// parameter whose snapped value already matches, so a kept raw value would
// survive it.
TEST (Switch, RestoredStateReplacesAnyRawValue)
{
    juce::Random rng (2024);
    for (int seed = 0; seed < 300; ++seed)
    {
        VelkMorvikProcessor p;
        const bool savedOn = rng.nextBool();
        dcRemove (p).setValueNotifyingHost (savedOn ? 1.0f : 0.0f);
        juce::MemoryBlock state;
        p.getStateInformation (state);

        const float raw = seed == 0 ? 0.5f : rng.nextFloat();
        dcRemove (p).setValueNotifyingHost (raw);
        p.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_EQ (dcRemove (p).getValue(), savedOn ? 1.0f : 0.0f) << "raw " << raw;
    }
}

TEST (Switch, EditorAndRemoteAgreeAtTheMiddle)
{
    testing_support::Host host;
    VelkMorvikEditor editor (*host, [] { return juce::String ("http://192.168.0.7:9881"); });
    const int port = host->getServerPort();

    for (const float raw : { 0.5f, 0.50000006f, 0.5f, 0.37f, 0.63f })
    {
        const bool on = raw > 0.5f;
        dcRemove (*host).setValueNotifyingHost (raw);
        // The editor's button follows the parameter on the message thread.
        remote_test::pumpUntil ([&] { return editor.dcRemoveButton.getToggleState() == on; }, 2000);
        EXPECT_EQ (editor.dcRemoveButton.getToggleState(), on) << raw;
        const auto data = remote_test::get (port, "/data").body;
        EXPECT_NE (data.find (on ? "\"dcOn\":true" : "\"dcOn\":false"), std::string::npos) << raw << ": " << data;
    }
}
