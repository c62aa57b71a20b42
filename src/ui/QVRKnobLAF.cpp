#include "ui/QVRKnobLAF.h"

#include "ui/HouseColours.h"

using namespace qvr::shell::house;

QVRKnobLAF::QVRKnobLAF()
{
    setColour (juce::Slider::rotarySliderFillColourId, kGreen);
    setColour (juce::Slider::rotarySliderOutlineColourId, kControlShade);
    setColour (juce::Slider::thumbColourId, kGreen);
    setColour (juce::ComboBox::backgroundColourId, kControlBody);
    setColour (juce::ComboBox::textColourId, kControlText);
    setColour (juce::ComboBox::outlineColourId, kControlTop);
    setColour (juce::ComboBox::arrowColourId, kGreen);
    setColour (juce::PopupMenu::backgroundColourId, kControlBody);
    setColour (juce::PopupMenu::textColourId, kControlText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, kGreen.withAlpha (0.3f));
    setColour (juce::TextButton::buttonColourId, kControlBody);
    setColour (juce::TextButton::textColourOffId, kControlText);
    setColour (juce::ToggleButton::textColourId, kControlText);
    setColour (juce::ToggleButton::tickColourId, kGreen);
}

void QVRKnobLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const float bw = (float) std::max (width - 4, 0);
    const float bh = (float) std::max (height - 4, 0);
    const float r = std::min (bw, bh) / 2.0f;
    const float cx = (float) x + 2.0f + bw / 2.0f;
    const float cy = (float) y + 2.0f + bh / 2.0f;

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (cx + 1.0f - r, cy + 2.0f - r, 2.0f * r, 2.0f * r);

    g.setGradientFill (juce::ColourGradient (kControlTop, cx, cy - r, kControlBody, cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (kControlShade);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.5f);

    const float arcRadius = r - 3.0f;
    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.strokePath (track, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    if (angle != rotaryStartAngle)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (kGreen);
        g.strokePath (value, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Angles run clockwise from straight up.
    const float dx = std::cos (angle - juce::MathConstants<float>::halfPi);
    const float dy = std::sin (angle - juce::MathConstants<float>::halfPi);
    g.setColour (juce::Colours::white);
    g.drawLine (cx + dx * 0.18f * r, cy + dy * 0.18f * r, cx + dx * 0.55f * r, cy + dy * 0.55f * r, 2.0f);
}
