#pragma once

#include "editor/ui/HouseColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qvr::shell
{
// The card with the phone-link QR code, shown over the middle of the editor:
// the code of `url`, the instance's label (which page is which), a caption
// and the address in text. A click calls
// `onClick` (the editor hides the card). Message thread.
class QROverlay : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::String url;
    juce::String label;
    juce::Colour accent = house::kGreen;
    juce::Colour textColour = house::kCream;
    std::function<void()> onClick;

    // Whether the last paint could encode the address (false: code skipped).
    bool lastPaintDrewCode = false;

    static constexpr int kWidth = 280;
    static constexpr int kHeight = 316;
    // Space left and right of the address text.
    static constexpr int kTextMargin = 8;

    // The address text's font: 12 units high, smaller when the whole address
    // (with its pairing key) would not fit the card's width otherwise.
    juce::Font addressFont() const;
    // Modules of white margin on each side of the code.
    static constexpr int kQuietModules = 4;

private:
    // Encodes `url` and draws it into the square of `side` units at (x, y);
    // false when the address fits no QR version.
    bool drawCode (juce::Graphics& g, int x, int y, int side) const;
};
} // namespace qvr::shell
