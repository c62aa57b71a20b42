#pragma once

#include "editor/lab/LabCard.h"
#include "engines/MeterConstants.h"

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

    // One decimal, "-20.0 VU" under the bottom of the scale, and the mark
    // for nothing measured at or below `kNoSignal`.
    static juce::String readoutText (float vu);

    static constexpr float kNoSignal = -60.0f;

    std::atomic<float>* source = nullptr;
    bool traditionalFace = true;
    float calibration = qvr::levels::kVuCalibration;
};
} // namespace qvr::meters
