#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// How the channels of a file are measured: the weight of each in the
// loudness sum, which two stand for left and right in the per-channel
// readings, and what to tell the user about it. Pure; any thread.
namespace varnolt::cli
{
struct ChannelPlan
{
    juce::String layout;         // as the report names it: "mono", "stereo", "5.1(side)"
    std::vector<int> sources;    // the file channel each measured channel reads
    std::vector<double> weights; // one per measured channel
    int left = 0, right = 1;     // file channels shown as L and R
    juce::String warning;        // set when the layout had to be guessed
    bool dualMono = false;

    // Plain stereo with unit weights: exactly what the plug-in's own
    // loudness meter measures from its left and right input.
    bool isPlainPair() const noexcept;
};

// `speakers` holds the position of each channel (FFmpeg's AVChannel ids) when
// the file names them, else it is empty. A layout that is not known is read
// as the usual one for its number of channels (`defaultLayout`, `defaultName`
// as FFmpeg gives them, or empty for none) and says so in `warning`.
// `dualMono` measures a one-channel file as the same signal on a stereo pair.
ChannelPlan planChannels (int channels, const std::vector<int>& speakers, const juce::String& layoutName,
                          const std::vector<int>& defaultLayout, const juce::String& defaultName, bool dualMono);
} // namespace varnolt::cli
