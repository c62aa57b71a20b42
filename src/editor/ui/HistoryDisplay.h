#pragma once

#include "processor/MeterState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qvr::shell
{
// A plain view of the processor's history ring: `size` points from `points`,
// `writePos` the index of the next point to be written, `count` the points
// written so far (more than `size` reads as a full ring).
struct HistoryRing
{
    const HistoryPoint* points = nullptr;
    int size = 0;
    int writePos = 0;
    int count = 0;
};

// The 60-second history: four lanes (DC offset, phase, peak, RMS) drawn in
// perspective, newest at the bottom, older points receding and fading toward
// the top. Keeps no history of its own; the paths are reusable scratch space.
class HistoryDisplay
{
public:
    HistoryDisplay();

    // Reads the ring point by point; the audio thread may be writing it, and
    // a point written during the paint may be mixed into the picture.
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const HistoryRing& ring);

    // Lane kinds left to right: DC OFFSET, PHASE, PEAK, RMS / VU.
    static constexpr int kLaneOrder[4] = { 3, 2, 0, 1 };

    // From this many points on, a segment's own opacity change is below one
    // 8-bit step, so each trace is filled as one path under a vertical alpha
    // ramp instead of one primitive per segment; the picture is the same.
    static constexpr int kBatchFromPoints = 180;

    // The DC lane plots the mean of this many points (one second).
    static constexpr int kDcMeanPoints = 10;

private:
    juce::Path scratch[3];
};

// The history display as a child of the editor. The picture changes only
// when a point arrives (every 100 ms of audio, every sixth frame at 60 Hz),
// so it is kept as an image at the screen's resolution and drawn again only
// when `refresh` sees the ring move or the size changes. Clicks go through
// to the editor.
class HistoryView : public juce::Component
{
public:
    explicit HistoryView (std::function<HistoryRing()> ring);

    // Message thread, once per tick: redraws when a point has arrived.
    void refresh();

    void paint (juce::Graphics& g) override;

private:
    std::function<HistoryRing()> ring;
    HistoryDisplay display;
    int drawnWritePos = -1, drawnCount = -1;
};
} // namespace qvr::shell
