#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The dark green look of the editor's combo boxes, buttons and sliders, with
// a drawn rotary knob for any rotary slider that uses it.
class QVRKnobLAF : public juce::LookAndFeel_V4
{
public:
    QVRKnobLAF();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
