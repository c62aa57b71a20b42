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

    // Combo boxes look as the framework draws them, except that a box too
    // narrow for its longest choice gives the text more room and a smaller
    // font instead of cutting the choice to an ellipsis.
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox& box) override;

    // A label squeezes its text down to this before it cuts it; a narrow
    // box's font is sized so that its longest choice needs only the second.
    static constexpr float kLabelSqueeze = 0.7f;
    static constexpr float kNarrowSqueeze = 0.85f;

private:
    struct ComboGeometry
    {
        juce::Rectangle<int> arrow, label;
        juce::BorderSize<int> border;
        juce::Font font;
    };
    ComboGeometry comboGeometry (juce::ComboBox& box) const;
};
