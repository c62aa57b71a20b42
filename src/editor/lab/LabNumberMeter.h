#pragma once

#include "editor/lab/LabCard.h"

#include <atomic>

namespace qvr::meters
{
// One measurement as a large number, up to two companion readings below it
// and a unit line at the bottom.
class LabNumberMeter : public LabCard
{
public:
    LabNumberMeter (const juce::String& title, const juce::String& unit, std::atomic<float>* source, int decimals);

    void paint (juce::Graphics& g) override;

    // The mark for no signal (at or below -99), else `decimals` digits.
    static juce::String numberText (float v, int decimals);

    // The companion readings as drawn in a card `width` wide: one line when
    // the widest values fit it, else one line for each companion.
    juce::StringArray companionLines (float width) const;

    // `line` with every reading in it as wide as it can get.
    juce::String widestLine (const juce::String& line) const;

    juce::String unit;
    juce::String label1, label2;
    std::atomic<float>* source = nullptr;
    std::atomic<float>* source1 = nullptr;
    std::atomic<float>* source2 = nullptr;
    int decimals = 1;
    // The second companion shows the mark while the first has no reading
    // (a loudness range means nothing without an integrated loudness).
    bool secondNeedsFirst = false;

    static constexpr float kCompanionHeight = 14.0f;
};
} // namespace qvr::meters
