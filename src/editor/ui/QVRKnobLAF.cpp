#include "editor/ui/QVRKnobLAF.h"

#include "editor/ui/HouseColours.h"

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

QVRKnobLAF::ComboGeometry QVRKnobLAF::comboGeometry (juce::ComboBox& box) const
{
    const int w = box.getWidth(), h = box.getHeight();
    ComboGeometry geo;
    geo.font = juce::Font (std::min (16.0f, (float) h * 0.85f)); // the framework's own choice
    float widest = 0.0f;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = std::max (widest, geo.font.getStringWidthFloat (box.getItemText (i)));

    // The framework's layout: a 20-wide arrow in the last 30 units, the text
    // beside it in a label with 5 units of border each side.
    geo.arrow = { w - 30, 0, 20, h };
    geo.label = { 1, 1, w - 30, h - 2 };
    geo.border = juce::BorderSize<int> (1, 5, 1, 5);
    if (widest * kLabelSqueeze <= (float) (w - 40))
        return geo;

    // A box too narrow for its longest choice: a slimmer arrow zone, thinner
    // borders and a font that writes the longest choice without cutting it.
    geo.arrow = { w - 17, 0, 14, h };
    geo.label = { 1, 1, w - 18, h - 2 };
    geo.border = juce::BorderSize<int> (1, 3, 1, 1);
    const float room = (float) (w - 22);
    if (room > 0.0f)
        geo.font.setHeight (geo.font.getHeight() * std::min (1.0f, room / (widest * kNarrowSqueeze)));
    return geo;
}

juce::Font QVRKnobLAF::getComboBoxFont (juce::ComboBox& box) { return comboGeometry (box).font; }

void QVRKnobLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto geo = comboGeometry (box);
    label.setBounds (geo.label);
    label.setBorderSize (geo.border);
    label.setFont (geo.font);
}

void QVRKnobLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // As the framework draws it, with the arrow where the geometry puts it.
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f, 0.5f), 3.0f, 1.0f);

    const auto arrow = comboGeometry (box).arrow;
    juce::Path path;
    path.startNewSubPath ((float) arrow.getX() + 3.0f, (float) arrow.getCentreY() - 2.0f);
    path.lineTo ((float) arrow.getCentreX(), (float) arrow.getCentreY() + 3.0f);
    path.lineTo ((float) arrow.getRight() - 3.0f, (float) arrow.getCentreY() - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (path, juce::PathStrokeType (2.0f));
}
