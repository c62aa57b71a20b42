#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The opening tip drawn over the whole editor: full size while more than 30
// ticks remain, then it shrinks toward the lower right and the veil fades.
// The editor writes the three fields from its timer; this only paints.
class HUDOverlay : public juce::Component
{
public:
    HUDOverlay();
    void paint (juce::Graphics& g) override;

    bool active = false;
    juce::String text;
    int framesLeft = 0;

    static constexpr int kClosingFrames = 30;
};
