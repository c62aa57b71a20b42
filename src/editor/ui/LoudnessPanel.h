#pragma once

#include <juce_graphics/juce_graphics.h>

// The loudness column at the right edge of the editor: short-term and
// momentary bars against the target, the large short-term readout, the
// integrated and range cards, the AUTO and RESET buttons and the maximum
// momentary and true-peak lines. Message thread.
namespace qvr::shell
{
// What the column shows, copied by the editor once per tick. dB and LUFS
// values use -100 for "nothing measured"; the range starts at 0.
struct LoudnessReadings
{
    float momentary = -100.0f;
    float shortTerm = -100.0f;
    float integrated = -100.0f;
    float range = 0.0f;
    float maxMomentary = -100.0f;
    float truePeakMax = -100.0f;
    float target = -23.0f;
    bool autoReset = true;
};

// The two labels the editor turns into buttons, as drawn.
struct LoudnessZones
{
    juce::Rectangle<int> autoReset, integratedReset;
};

// A loudness as the column writes it: one decimal, or the no-reading mark
// below -60 LUFS.
juce::String loudnessReading (float lufs);

LoudnessZones drawLoudnessBlock (juce::Graphics& g, juce::Rectangle<int> area, const LoudnessReadings& readings);
} // namespace qvr::shell
