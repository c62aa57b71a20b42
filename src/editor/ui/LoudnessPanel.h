#pragma once

#include <juce_graphics/juce_graphics.h>
#include "engines/MeterConstants.h"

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
    float momentary = qvr::levels::kNoReading;
    float shortTerm = qvr::levels::kNoReading;
    float integrated = qvr::levels::kNoReading;
    float range = 0.0f;
    float maxMomentary = qvr::levels::kNoReading;
    float truePeakMax = qvr::levels::kNoReading;
    float target = qvr::levels::kDefaultTarget;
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
