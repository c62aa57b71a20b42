#include "ChannelWeights.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>

namespace varnolt::cli
{
namespace
{
constexpr double kSurroundWeight = 1.41;

bool has (const std::vector<int>& speakers, int id)
{
    return std::find (speakers.begin(), speakers.end(), id) != speakers.end();
}

// BS.1770 weighs a channel 1.41 when it sits at ear level between 60 and 120
// degrees off centre (the surrounds), leaves low-frequency effects out, and
// weighs every other channel 1. Positions follow FFmpeg's names: the "back"
// pair is the surround pair of a 5.x layout; where side channels exist too
// (7.x), the sides are the surrounds and the back pair sits behind them.
double weightOf (int speaker, const std::vector<int>& speakers)
{
    switch (speaker)
    {
        case AV_CHAN_LOW_FREQUENCY:
        case AV_CHAN_LOW_FREQUENCY_2: return 0.0;
        case AV_CHAN_SIDE_LEFT:
        case AV_CHAN_SIDE_RIGHT:
        case AV_CHAN_SURROUND_DIRECT_LEFT:
        case AV_CHAN_SURROUND_DIRECT_RIGHT:
        case AV_CHAN_WIDE_LEFT:
        case AV_CHAN_WIDE_RIGHT: return kSurroundWeight;
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_BACK_RIGHT:
            return has (speakers, AV_CHAN_SIDE_LEFT) || has (speakers, AV_CHAN_SIDE_RIGHT) ? 1.0 : kSurroundWeight;
        default: return 1.0;
    }
}

int indexOf (const std::vector<int>& speakers, int id, int otherwise)
{
    const auto it = std::find (speakers.begin(), speakers.end(), id);
    return it == speakers.end() ? otherwise : (int) (it - speakers.begin());
}
} // namespace

bool ChannelPlan::isPlainPair() const noexcept
{
    return sources.size() == 2 && sources[0] == left && sources[1] == right && weights[0] == 1.0 && weights[1] == 1.0;
}

ChannelPlan planChannels (int channels, const std::vector<int>& speakers, const juce::String& layoutName,
                          const std::vector<int>& defaultLayout, const juce::String& defaultName, bool dualMono)
{
    ChannelPlan plan;
    auto named = speakers;
    plan.layout = layoutName;
    if ((int) named.size() != channels)
    {
        named.clear();
        if (channels == 1)
            plan.layout = "mono";
        else if (channels == 2)
            plan.layout = "stereo";
        else if ((int) defaultLayout.size() == channels)
        {
            named = defaultLayout;
            plan.layout = defaultName;
            plan.warning = "the file names no channel layout; read as " + defaultName + ", the usual layout of "
                + juce::String (channels) + " channels";
        }
        else
        {
            plan.layout = juce::String (channels) + " channels";
            plan.warning = "the file names no channel layout and " + juce::String (channels)
                + " channels have no usual one; every channel weighed 1";
        }
    }

    if (channels == 1)
    {
        plan.left = plan.right = 0;
        plan.dualMono = dualMono;
        plan.sources = dualMono ? std::vector<int> { 0, 0 } : std::vector<int> { 0 };
        plan.weights.assign (plan.sources.size(), 1.0);
        return plan;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        plan.sources.push_back (ch);
        plan.weights.push_back (named.empty() ? 1.0 : weightOf (named[(size_t) ch], named));
    }
    if (! named.empty())
    {
        plan.left = indexOf (named, AV_CHAN_FRONT_LEFT, 0);
        plan.right = indexOf (named, AV_CHAN_FRONT_RIGHT, std::min (1, channels - 1));
    }
    return plan;
}
} // namespace varnolt::cli
