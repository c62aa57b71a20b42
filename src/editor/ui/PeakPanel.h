#pragma once

#include <juce_graphics/juce_graphics.h>
#include "engines/MeterConstants.h"

// The pair of segmented sample-peak meters in the editor's lower band, with
// channel letters, over counters and level readouts. Message thread.
namespace qvr::shell
{
// One channel as the panel shows it: dBFS values use -100 for silence.
struct PeakChannel
{
    float level = qvr::levels::kNoReading;   // smoothed sample peak: the lit segments and the readout
    float held = qvr::levels::kNoReading;    // held peak: the marker
    int overs = 0;           // over count; grey while 0
    int flashTicks = 0;      // a new over flashes bright while this is above 0
};

// 30 segments of 2 dB from -60 to 0 dBFS, green, yellow from -10, red from -2.
// `peak` places the hold marker when `showPeak` is set.
void drawLEDMeter (juce::Graphics& g, juce::Rectangle<int> area, float level, float peak, bool showPeak);

// A level readout's figures: one decimal, or the no-reading mark in silence.
juce::String peakReading (float dbfs);

void drawPeakMeters (juce::Graphics& g, juce::Rectangle<int> area, const PeakChannel& left, const PeakChannel& right);
} // namespace qvr::shell
