#pragma once

#include "editor/ui/HouseColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvr::legacy
{
// A small header panel announcing a setting change as title and value. It
// stays opaque for the hold time, then fades out over 700 ms and hides.
class HeaderHud : public juce::Component, private juce::Timer
{
public:
    HeaderHud();

    void show (const juce::String& title, const juce::String& value, double holdMs);

    void paint (juce::Graphics& g) override;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getValue() const noexcept { return value; }
    float getAlpha() const noexcept { return alpha; }

    // One step of the fade, at the given time on the hi-res millisecond clock.
    void advance (double nowMs);

    juce::Colour accent = qvr::shell::house::kGreen;

    static constexpr double kFadeMs = 700.0;

private:
    void timerCallback() override;

    juce::String title;
    juce::String value;
    float alpha = 0.0f;
    double holdUntilMs = 0.0;
};
} // namespace qvr::legacy
