#include "ui/QVRKnobLAF.h"

QVRKnobLAF::QVRKnobLAF()
{
    const juce::Colour accent (0xff00ff41);
    const juce::Colour text (0xffe0e0e0);
    const juce::Colour body (0xff1a2a1e);

    setColour (juce::Slider::rotarySliderFillColourId, accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff0a1a10));
    setColour (juce::Slider::thumbColourId, accent);
    setColour (juce::ComboBox::backgroundColourId, body);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff243828));
    setColour (juce::ComboBox::arrowColourId, accent);
    setColour (juce::PopupMenu::backgroundColourId, body);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.3f));
    setColour (juce::TextButton::buttonColourId, body);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, accent);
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

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff243828), cx, cy - r, juce::Colour (0xff1a2a1e), cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (juce::Colour (0xff0a1a10));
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
        g.setColour (juce::Colour (0xff00ff41));
        g.strokePath (value, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Angles run clockwise from straight up.
    const float dx = std::cos (angle - juce::MathConstants<float>::halfPi);
    const float dy = std::sin (angle - juce::MathConstants<float>::halfPi);
    g.setColour (juce::Colours::white);
    g.drawLine (cx + dx * 0.18f * r, cy + dy * 0.18f * r, cx + dx * 0.55f * r, cy + dy * 0.55f * r, 2.0f);
}
