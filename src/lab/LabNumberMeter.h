#pragma once

#include "lab/LabCard.h"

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

    // "--.-" for no signal (at or below -99), else `decimals` digits.
    static juce::String numberText (float v, int decimals);

    juce::String unit;
    juce::String label1, label2;
    std::atomic<float>* source = nullptr;
    std::atomic<float>* source1 = nullptr;
    std::atomic<float>* source2 = nullptr;
    int decimals = 1;
};
} // namespace qvr::meters
