#pragma once

#include "MeterState.h"

#include <juce_graphics/juce_graphics.h>

class VelkMorvikProcessor;

namespace qvr::shell
{
// The 60-second history: four lanes (DC offset, phase, peak, RMS) drawn in
// perspective, newest at the bottom, older points receding and fading toward
// the top. Keeps no history of its own; the paths are reusable scratch space.
class HistoryDisplay
{
public:
    HistoryDisplay();

    // Reads the processor's ring (counters once, then point by point).
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const VelkMorvikProcessor& processor);

    // The same from a bare ring of `ringSize` points.
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const HistoryPoint* ring, int ringSize,
               int writePos, int count);

    // Lane kinds left to right: DC OFFSET, PHASE, PEAK, RMS / VU.
    static constexpr int kLaneOrder[4] = { 3, 2, 0, 1 };

    // From this many points on, a segment's own opacity change is below one
    // 8-bit step, so each trace is filled as one path under a vertical alpha
    // ramp instead of one primitive per segment; the picture is the same.
    static constexpr int kBatchFromPoints = 180;

private:
    juce::Path scratch[3];
};
} // namespace qvr::shell
