// Audio through the hosted plug-in at every rate and block size a host uses.
#include "CheckSupport.h"

#include <cstring>

namespace varnolt::host::check
{
namespace
{
constexpr double kRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int kBlockSizes[] = { 1, 64, 441, 512, 4096, 8192 };

enum class Signal
{
    silence,
    fullScaleNoise, // uniform in [-1, 1], both ends included
    overs,          // noise past full scale with clipped runs, so overs and peaks are hit
};

juce::AudioBuffer<float> makeSignal (Signal kind, int n, int seed)
{
    juce::Random rng (seed);
    juce::AudioBuffer<float> in (2, n);
    in.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            if (kind == Signal::fullScaleNoise)
                in.setSample (ch, i, i % 997 == 0 ? (i % 2 == 0 ? 1.0f : -1.0f) : rng.nextFloat() * 2.0f - 1.0f);
            else if (kind == Signal::overs)
                in.setSample (ch, i, (i % 4000) < 5 ? (ch == 0 ? 1.0f : -1.0f) : rng.nextFloat() * 2.4f - 1.2f);
        }
    return in;
}

const char* nameOf (Signal kind)
{
    switch (kind)
    {
        case Signal::silence: return "silence";
        case Signal::fullScaleNoise: return "full-scale noise";
        case Signal::overs: return "noise with overs";
    }
    return "";
}

struct Outcome
{
    bool finite = true, exact = true;
};

// Plays `in` through the plug-in in blocks of at most `maxBlock`; every fifth
// call is shorter, as hosts may send fewer samples than prepared.
Outcome play (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& in, int maxBlock)
{
    Outcome result;
    const int total = in.getNumSamples();
    juce::AudioBuffer<float> out (2, maxBlock);
    int callIndex = 0;
    for (int start = 0; start < total;)
    {
        const int wanted = (++callIndex % 5 == 0) ? maxBlock / 2 + 1 : maxBlock;
        const int len = juce::jmin (wanted, total - start);
        out.setSize (2, len, false, false, true);
        out.copyFrom (0, 0, in, 0, start, len);
        out.copyFrom (1, 0, in, 1, start, len);
        processBlock (plugin, out);
        result.finite = result.finite && allFinite (out, len);
        for (int ch = 0; ch < 2; ++ch)
            result.exact = result.exact && std::memcmp (out.getReadPointer (ch), in.getReadPointer (ch, start), sizeof (float) * (size_t) len) == 0;
        start += len;
    }
    return result;
}

void prepare (juce::AudioPluginInstance& plugin, double rate, int maxBlock)
{
    plugin.releaseResources();
    plugin.setPlayConfigDetails (2, 2, rate, maxBlock);
    plugin.prepareToPlay (rate, maxBlock);
}
} // namespace

void checkPassThrough (juce::AudioPluginInstance& plugin, int serverPort, Checks& checks)
{
    auto* dither = findParameter (plugin, "Dither Mode");
    auto* dc = findParameter (plugin, "DC Remove");
    if (dither == nullptr || dc == nullptr)
    {
        checks.add ("audio", false, "no \"Dither Mode\" or \"DC Remove\" parameter to switch off");
        return;
    }

    juce::StringArray problems;
    int runs = 0;
    for (double rate : kRates)
        for (int maxBlock : kBlockSizes)
        {
            prepare (plugin, rate, maxBlock);
            dither->setValueNotifyingHost (0.0f);
            dc->setValueNotifyingHost (0.0f);
            for (auto kind : { Signal::silence, Signal::fullScaleNoise, Signal::overs })
            {
                // A quarter second of each: past every block and window boundary.
                const auto in = makeSignal (kind, (int) (rate / 4), (int) rate + maxBlock);
                const auto outcome = play (plugin, in, maxBlock);
                ++runs;
                const auto where = juce::String (nameOf (kind)) + " at " + juce::String (rate, 0) + " Hz, block " + juce::String (maxBlock);
                if (! outcome.finite)
                    problems.add ("non-finite output for " + where);
                else if (! outcome.exact)
                    problems.add ("output differs from the input for " + where);
                // Unchanged audio could also mean a plug-in that never ran:
                // the meter must have counted the overs it was given.
                if (kind == Signal::overs && serverPort > 0 && ! ((int) fetchJson (serverPort, "/data")["overL"] > 0))
                    problems.add ("the meter counted no overs in " + where);
            }
        }
    checks.addOutcome ("audio", problems,
                       "bit-exact pass-through with dither and DC removal off: silence, full-scale noise and overs at "
                           + juce::String (runs / 3) + " rate/block combinations (44.1 to 192 kHz, blocks 1 to 8192)"
                           + (serverPort > 0 ? ", overs counted by the meter" : ""));

    // With everything switched on, silence must stay exact silence ("Auto
    // Black" dither leaves it alone, the DC filter has nothing to remove) and
    // loud noise must stay finite.
    // Silence comes first: after loud audio the DC filter rightly lets its
    // tail out into the silence that follows.
    problems.clear();
    for (auto kind : { Signal::silence, Signal::overs })
        for (double rate : { 44100.0, 192000.0 })
        {
            prepare (plugin, rate, 8192);
            dither->setValueNotifyingHost (1.0f); // "Auto Black"
            dc->setValueNotifyingHost (1.0f);
            runSilentBlock (plugin, 1);
            const auto outcome = play (plugin, makeSignal (kind, (int) rate, 1), 8192);
            const auto where = " at " + juce::String (rate, 0) + " Hz";
            if (kind == Signal::silence && ! outcome.exact)
                problems.add ("silence came out as sound" + where);
            if (! outcome.finite)
                problems.add (juce::String ("non-finite output for ") + nameOf (kind) + where);
        }
    dither->setValueNotifyingHost (0.0f);
    dc->setValueNotifyingHost (0.0f);
    checks.addOutcome ("audioProcessing", problems, "with \"Auto Black\" dither and DC removal on, silence stays silent and loud noise finite");
    prepare (plugin, 48000.0, 512);
}
} // namespace varnolt::host::check
