#include "editor/ui/HUDOverlay.h"
#include "editor/ui/HeaderHud.h"

#include <gtest/gtest.h>

namespace
{
using qvr::legacy::HeaderHud;

double now() { return juce::Time::getMillisecondCounterHiRes(); }

TEST (HeaderHudFade, HoldsThenFadesOverSevenHundredMillisecondsThenHides)
{
    HeaderHud hud;
    hud.setBounds (0, 0, 280, 30);
    EXPECT_FALSE (hud.isVisible());

    hud.show ("dither mode", "Auto Black", 5000.0);
    const double shownAt = now();
    EXPECT_TRUE (hud.isVisible());
    EXPECT_EQ (hud.getTitle(), "DITHER MODE"); // title upper-cased, value as given
    EXPECT_EQ (hud.getValue(), "Auto Black");

    hud.advance (shownAt + 100.0); // inside the hold
    EXPECT_FLOAT_EQ (hud.getAlpha(), 1.0f);

    hud.show ("bit depth", "20-bit", 0.0);
    const double t0 = now();
    hud.advance (t0 + 2000.0);
    EXPECT_FLOAT_EQ (hud.getAlpha(), 0.0f);
    EXPECT_FALSE (hud.isVisible());

    // A new message during a fade snaps back to full opacity.
    hud.show ("peak hold", "INF", 0.0);
    EXPECT_FLOAT_EQ (hud.getAlpha(), 1.0f);
    EXPECT_TRUE (hud.isVisible());
    EXPECT_EQ (hud.getTitle(), "PEAK HOLD");
}

// Text drawn into the panel's top-left and right ends: a long message is
// scaled down to fit within the 10-unit margins instead of being cut.
TEST (HeaderHudFade, LongMessageShrinksToFitTheMargins)
{
    HeaderHud hud;
    hud.setBounds (0, 0, 280, 30);
    hud.show ("A VERY LONG SETTING NAME", "WITH A LONG VALUE TOO", 1000.0);
    juce::Image image (juce::Image::ARGB, 280, 30, true);
    juce::Graphics g (image);
    hud.paintEntireComponent (g, true);

    auto inkIn = [&] (int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = 6; y < 24; ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                    return true;
        return false;
    };
    EXPECT_TRUE (inkIn (10, 30));    // text starts at the left margin
    EXPECT_TRUE (inkIn (240, 270));  // and reaches the right one
    EXPECT_FALSE (inkIn (3, 9));     // but stays inside it
    EXPECT_FALSE (inkIn (272, 277));
}

TEST (TipOverlay, DrawsNothingWhenInactiveOrOutOfFrames)
{
    HUDOverlay tip;
    tip.setBounds (0, 0, 400, 200);
    tip.text = "Your life is the A/B reference.";
    const struct
    {
        bool active;
        int frames;
        bool drawn;
    } cases[] = { { false, 100, false }, { true, 0, false }, { true, 100, true }, { true, 15, true } };
    for (const auto& c : cases)
    {
        tip.active = c.active;
        tip.framesLeft = c.frames;
        juce::Image image (juce::Image::ARGB, 400, 200, true);
        juce::Graphics g (image);
        tip.paintEntireComponent (g, true);
        EXPECT_EQ (image.getPixelAt (5, 5).getAlpha() > 0, c.drawn) << c.active << " " << c.frames;
    }
}
} // namespace
