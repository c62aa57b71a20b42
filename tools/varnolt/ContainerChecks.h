#pragma once

#include <juce_core/juce_core.h>

extern "C" {
#include <libavutil/frame.h>
}

// What FFmpeg's libraries do not tell about a file: damage that their
// readers take for a shorter file, and the samples of a decoded frame as
// floats. Pure functions; any thread.
namespace varnolt::cli
{
// Each returns what is wrong ("is truncated: ..."), or nothing.
juce::String oggEndProblem (const juce::File& file);
juce::String riffDataProblem (const juce::File& file);

// Channel `ch` of a frame of `channels` channels, in any of FFmpeg's sample
// formats, as floats of full scale 1 (an unknown format as silence).
void convertChannel (const AVFrame& frame, int channels, int ch, float* out);
} // namespace varnolt::cli
