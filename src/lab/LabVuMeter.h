#pragma once

#include "lab/LabCard.h"

#include <atomic>

namespace qvr::meters
{
// A VU card: caption, slate dial with needle, and the reading in figures.
// The needle shows the published VU value as is; ballistics live in the engine.
class LabVuMeter : public LabCard
{
public:
    LabVuMeter (const juce::String& title, std::atomic<float>* source);

    void paint (juce::Graphics& g) override;

    // "-20.0 VU" at or below the bottom of the scale, else one decimal.
    static juce::String readoutText (float vu);

    std::atomic<float>* source = nullptr;
    bool traditionalFace = true;
    float calibration = -10.0f;
};
} // namespace qvr::meters
