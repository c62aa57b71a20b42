/*
 * Paints the tip overlay from the fields the editor sets, and paints nothing while it is inactive
 * or out of frames. While more than kClosingFrames remain, it shows a 75 % veil with large bold
 * italic text. After that, a closing phase lets the veil fade and the text shrink and drift toward
 * the lower right.
 */
#include "editor/ui/HUDOverlay.h"

#include "editor/ui/HouseColours.h"

HUDOverlay::HUDOverlay()
{
    // Never in the way of the controls underneath.
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

void HUDOverlay::paint (juce::Graphics& g)
{
    if (! active || framesLeft <= 0)
        return;

    const auto veil = qvr::shell::house::kWindow;
    const auto cream = qvr::shell::house::kCream;
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    if (framesLeft > kClosingFrames)
    {
        g.fillAll (veil.withMultipliedAlpha (0.75f));
        g.setColour (cream);
        g.setFont (juce::Font (24.0f, juce::Font::bold | juce::Font::italic));
        // Each inset is capped at half the size, so a small overlay never gets a negative inner
        // box.
        auto inner = getLocalBounds().reduced (std::min (40, getWidth() / 2), std::min (40, getHeight() / 2));
        g.drawText (text, inner, juce::Justification::centred, true);
        return;
    }

    // p rises from 0 at 30 frames left; at 15 left it is 0.5, giving a 0.375 veil and an 18-point
    // font.
    const float p = 1.0f - (float) framesLeft / (float) kClosingFrames;
    g.fillAll (veil.withMultipliedAlpha (0.75f * (1.0f - p)));
    g.setColour (cream.withMultipliedAlpha (1.0f - 0.2f * p));
    const float fontHeight = 24.0f - 12.0f * p;
    g.setFont (juce::Font (fontHeight, juce::Font::italic));

    const float cx = 0.5f * W + 0.25f * W * p;
    const float cy = 0.5f * H + (0.5f * H - 50.0f) * p;
    const int bw = (int) (0.8f * W);
    const int bh = (int) (fontHeight + 8.0f);
    g.drawText (text, (int) cx - bw / 2, (int) cy - bh / 2, bw, bh, juce::Justification::centred, true);
}
