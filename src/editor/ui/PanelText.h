#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// Fonts and number texts shared by the editor's panels and the lab cards.
// The panels write in the framework's default face; the cards use the
// monospaced one.
namespace qvr::shell
{
inline juce::Font plainFont (float height) { return juce::Font (height, juce::Font::plain); }
inline juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

// The one mark for "nothing measured", wherever a number would stand.
inline constexpr const char* kNoReading = "--.-";

// `v` with `decimals` places, or the mark while it is at or below `floor`
// (each meter's "nothing measured" level) or not a number.
inline juce::String readingText (float v, int decimals, float floor)
{
    if (! (v > floor) || ! std::isfinite (v))
        return kNoReading;
    return juce::String (v, juce::jmax (decimals, 0));
}

// The height at which `font` writes `text` within `width`, never above the
// font's own height.
inline float heightToFit (const juce::Font& font, const juce::String& text, float width)
{
    const float w = font.getStringWidthFloat (text);
    if (w <= width || w <= 0.0f)
        return font.getHeight();
    // Glyph widths do not scale exactly with the height (they are rounded per
    // size), so the proportional height can still come out a hair too wide:
    // step down until the text really fits.
    float height = font.getHeight() * width / w;
    while (height > 1.0f && font.withHeight (height).getStringWidthFloat (text) > width)
        height *= 0.99f;
    return height;
}
} // namespace qvr::shell
