#pragma once

#include "editor/ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qvr::meters
{
// The frame every lab card shares: rounded panel with a hover outline, the
// caption row with the QR glyph at its right end, and a click that the editor
// turns into the QR overlay toggle. Nothing is painted until a palette is set.
class LabCard : public juce::Component
{
public:
    std::function<void()> onClick;
    juce::String title;
    const shell::Palette* palette = nullptr;
    bool hovered = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // A 5 x 5 finder-mark glyph centred in `area`.
    void drawQrGlyph (juce::Graphics& g, juce::Rectangle<float> area) const;

protected:
    explicit LabCard (const juce::String& title);

    // Fills the card and draws its outline.
    void paintCard (juce::Graphics& g) const;

    // The card's inner area: `insetX` from the sides, 5 from top and bottom.
    juce::Rectangle<float> contentArea (float insetX) const;

    // Caption and QR glyph along the top of `content`; returns the row height.
    float paintCaption (juce::Graphics& g, juce::Rectangle<float> content) const;
};
} // namespace qvr::meters
