#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace qvr::master::faces
{
// Colours of one dial face.
struct SlatePalette
{
    juce::Colour face;
    juce::Colour rim;
    juce::Colour bezel;
    juce::Colour ink;
    juce::Colour redZone;
    juce::Colour needle;
    juce::Colour caption;
    bool phosphor = false;
};

// Light paper face.
const SlatePalette& paperPalette();
// Dark phosphor face.
const SlatePalette& qvrPalette();

// Scale position 0..1 of a VU value: linear in voltage from -20 to +3 VU.
float vuScalePosition (float vu);
// Needle angle in radians from the vertical, +-31.6 degrees at the ends.
float vuScaleAngle (float vu);

// Scale figures in the order they claim room on the dial.
inline constexpr int kScaleLabelPriority[] = { 0, 3, -20, -10, -3, -7, -5, -1, 1, 2, -2 };

struct ScaleLabel
{
    int value;
    juce::Rectangle<float> box;
};

// The figures drawn on a dial of this size, in placement order, with their
// boxes: a figure whose box would overlap one already placed is left out.
std::vector<ScaleLabel> slateScaleLabels (juce::Rectangle<float> area, bool pivotOnTop);

// The box a figure would take on that dial, whether or not it is drawn.
juce::Rectangle<float> slateLabelBox (juce::Rectangle<float> area, bool pivotOnTop, int value);

// The texts of the dial's bottom row and the boxes they take: the
// calibration ("RMS -10") and the channel letter in the corners, the badge
// and its "VU" legend between them. Each text box is as wide as its text.
struct SlateCaptions
{
    juce::String calibrationText, channelText;
    juce::Rectangle<float> calibration, channel, badge, legend;
};
SlateCaptions slateCaptions (juce::Rectangle<float> area, bool pivotOnTop, float calibration, const juce::String& channel);

// Paints a complete VU dial (bezel, face, scale, captions, needle).
void drawSlateVU (juce::Graphics& g, juce::Rectangle<float> area, float vu, const juce::String& channel,
                  float calibration, const SlatePalette& pal, bool pivotOnTop);
} // namespace qvr::master::faces
