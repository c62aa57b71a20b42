/*
 * Checks how the UI zoom factor is chosen from the QVR_UI_ZOOM environment variable, a stored
 * "uiScale" property and the screen's size, then checks the accent palette table, the choice of
 * monospaced face and the knob painter. Zoom cases run through Zoom::resolve with a scoped
 * environment guard, so each case starts with the variable set exactly as it asks and leaves it as
 * it found it. The palette and font tests compare against fixed tables, and the knob test probes a
 * few pixels of headless renders at three positions.
 */
#include "support/TestHost.h"
#include "editor/ui/Palette.h"
#include "editor/ui/QVRKnobLAF.h"
#include "editor/ui/Zoom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
using qvr::legacy::Zoom;

// Sets or clears QVR_UI_ZOOM for one scope and puts back what was there.
class ScopedZoomEnv
{
public:
    // The old value is captured before anything is changed; a null value unsets the variable
    // rather than setting it to empty text.
    explicit ScopedZoomEnv (const char* value)
    {
        if (const char* old = std::getenv ("QVR_UI_ZOOM"))
            previous = old;
        if (value != nullptr)
            setenv ("QVR_UI_ZOOM", value, 1);
        else
            unsetenv ("QVR_UI_ZOOM");
    }
    // Restores the captured value, or unsets the variable if it was unset on entry, so no case's
    // setting leaks into the next test.
    ~ScopedZoomEnv()
    {
        if (previous)
            setenv ("QVR_UI_ZOOM", previous->c_str(), 1);
        else
            unsetenv ("QVR_UI_ZOOM");
    }

private:
    std::optional<std::string> previous;
};

// A missing screen means no display, a missing uiScale means no stored property, and a null env
// means the variable is unset.
struct ZoomCase
{
    const char* name;
    std::optional<juce::Rectangle<int>> screen;
    std::optional<double> uiScale;
    const char* env;
    double expected;
};

const juce::Rectangle<int> fullHd { 0, 25, 1920, 1055 };

// These pin the rules: an env value from 40 to 250 is read as a percentage ("200" gives 2.0) and
// beats a stored scale; values outside that range or non-numeric are ignored; a stored scale of
// 3.0 is dropped for the automatic factor while 0.8 is kept; the automatic factor is 1.25 on a
// full HD screen, at least 1.0, at most 1.5, and 1.5 with no display.
const ZoomCase zoomCases[] = {
    { "NoDisplay", std::nullopt, std::nullopt, nullptr, 1.5 },
    { "FullHd", fullHd, std::nullopt, nullptr, 1.25 },
    { "SmallLaptopRaisedToOne", juce::Rectangle<int> (0, 25, 1280, 775), std::nullopt, nullptr, 1.0 },
    { "HugeScreenCapped", juce::Rectangle<int> (0, 0, 5120, 2800), std::nullopt, nullptr, 1.5 },
    { "Env200", fullHd, std::nullopt, "200", 2.0 },
    { "Env200NoDisplay", std::nullopt, std::nullopt, "200", 2.0 },
    { "Env300Ignored", fullHd, std::nullopt, "300", 1.25 },
    { "Env20Ignored", fullHd, std::nullopt, "20", 1.25 },
    { "EnvTextIgnored", fullHd, std::nullopt, "big", 1.25 },
    { "EnvLowerBound", fullHd, std::nullopt, "40", 0.4 },
    { "EnvUpperBound", fullHd, std::nullopt, "250", 2.5 },
    { "UiScaleTooBigUsesAutomatic", fullHd, 3.0, nullptr, 1.25 },
    { "UiScaleSmallKept", fullHd, 0.8, nullptr, 0.8 },
    { "EnvBeatsUiScale", fullHd, 0.8, "125", 1.25 },
    { "BadEnvFallsBackToUiScale", fullHd, 0.8, "20", 0.8 },
};

class ZoomResolve : public ::testing::TestWithParam<ZoomCase> {};

TEST_P (ZoomResolve, PicksTheFactor)
{
    const auto& c = GetParam();
    testing_support::Host host;
    if (c.uiScale)
        host->parameters.state.setProperty ("uiScale", *c.uiScale, nullptr);
    // Declared after the property is stored and alive until the test ends, so resolve reads the
    // case's environment.
    ScopedZoomEnv env (c.env);
    EXPECT_NEAR (Zoom::resolve (&host->parameters, 1436, 700, c.screen), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Cases, ZoomResolve, ::testing::ValuesIn (zoomCases),
                          [] (const auto& named) { return std::string (named.param.name); });

TEST (ZoomAutomatic, DegenerateBaseSizeAndMissingState)
{
    ScopedZoomEnv env (nullptr);
    // A zero base width still yields a finite factor, the same 1.5 as with no display, and null
    // parameters fall back to the automatic factor.
    EXPECT_NEAR (Zoom::automatic (fullHd, 0, 1), 1.5, 1e-9);
    EXPECT_NEAR (Zoom::resolve (nullptr, 1436, 700, fullHd), 1.25, 1e-9);
}

//==============================================================================
TEST (Palettes, TenNamedAccentsOverOneDarkScheme)
{
    const std::pair<const char*, juce::uint32> expected[] = {
        { "Green", 0xff00ff41 }, { "Gold", 0xffd9b64a }, { "Cyan", 0xff33e6ff },   { "Amber", 0xffffb000 }, { "Red", 0xffff3b3b },
        { "White", 0xfff4f4f2 }, { "Violet", 0xffb266ff }, { "Blue", 0xff3d8bff }, { "Ice", 0xffcdf3ff },   { "Pink", 0xffff5fa8 },
    };
    const auto& table = qvr::shell::palettes();
    // Two calls return the same address, so the table is a single object rather than rebuilt per
    // call.
    ASSERT_EQ (&table, &qvr::shell::palettes()); // one table for the program's life
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& p = table[i];
        EXPECT_EQ (p.name, expected[i].first);
        EXPECT_EQ (p.accent.getARGB(), expected[i].second);
        // Dim and glow are the accent with alpha 0.35 and 0.45; the five colours below are shared
        // by every palette.
        EXPECT_EQ (p.accentDim, p.accent.withAlpha (0.35f));
        EXPECT_EQ (p.accentGlow, p.accent.withAlpha (0.45f));
        EXPECT_EQ (p.background.getARGB(), 0xff050806u);
        EXPECT_EQ (p.panel.getARGB(), 0xff0d130fu);
        EXPECT_EQ (p.text.getARGB(), 0xffe9f2ecu);
        EXPECT_EQ (p.textDim.getARGB(), 0xff6b7a71u);
        EXPECT_EQ (p.warn.getARGB(), 0xffff4d4du);
    }
}

TEST (MonoFont, PrefersPlexThenMenloThenTheSystemFace)
{
    const struct
    {
        juce::StringArray installed;
        const char* chosen;
    } cases[] = {
        { { "DejaVu Sans", "Menlo", "IBM Plex Mono" }, "IBM Plex Mono" },
        { { "Menlo", "DejaVu Sans Mono" }, "Menlo" },
        { { "ibm plex mono", "menlo" }, "SYSTEM" }, // names match exactly
        { {}, "SYSTEM" },
    };
    // The first preferred name present wins, matched exactly with case; otherwise the fallback
    // passed in is returned, including for an empty list.
    for (const auto& c : cases)
        EXPECT_EQ (qvr::shell::chooseMonoTypeface (c.installed, "SYSTEM"), c.chosen) << c.installed.joinIntoString (",");
}

TEST (MonoFont, FallbackIsARealMonospacedFace)
{
    const auto font = qvr::shell::mono (16.0f, true);
    EXPECT_EQ (font.getTypefaceName(), qvr::shell::monoTypefaceName());
    EXPECT_TRUE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
    EXPECT_GT (font.getStringWidthFloat ("MMMM"), 0.0f);
    // Four narrow and four wide glyphs measuring the same width within 0.01 shows the face is
    // monospaced.
    EXPECT_NEAR (font.getStringWidthFloat ("iiii"), font.getStringWidthFloat ("MMMM"), 0.01f);
    EXPECT_FALSE (qvr::shell::mono (12.0f, false).isBold());
}

//==============================================================================
juce::Image drawKnob (float position)
{
    QVRKnobLAF laf;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 104, 104, true);
    juce::Graphics g (image);
    // The black fill makes the accent and brightness probes stand out against the background.
    g.fillAll (juce::Colour (0xff000000));
    // Positions run from 0 to 1 over the angles -2.5 to 2.5 radians, so 0.5 lands on angle 0,
    // straight up.
    laf.drawRotarySlider (g, 0, 0, 104, 104, position, -2.5f, 2.5f, slider);
    return image;
}

TEST (KnobLookAndFeel, ValueArcAndPointerFollowThePosition)
{
    // r = 50 around (52, 52); the arc runs at radius 47, the pointer from
    // 9 to 27.5 units out. Straight up is angle 0.
    const juce::Point<int> arcTop { 52, 52 - 47 };
    // 20 units above the centre, inside the pointer's span from 9 to 27.5 units out.
    const juce::Point<int> pointerUp { 52, 52 - 20 };

    const auto atStart = drawKnob (0.0f);
    const auto middle = drawKnob (0.5f);
    const auto atEnd = drawKnob (1.0f);

    auto isAccent = [] (juce::Colour c) { return c.getGreen() > 200 && c.getRed() < 60; };
    EXPECT_FALSE (isAccent (atStart.getPixelAt (arcTop.x, arcTop.y)));
    // At 0.5 the arc ends at the top, so a point 4 units left of it is already filled.
    EXPECT_TRUE (isAccent (middle.getPixelAt (arcTop.x - 4, arcTop.y))); // just before the top
    EXPECT_TRUE (isAccent (atEnd.getPixelAt (arcTop.x, arcTop.y)));

    EXPECT_GT (middle.getPixelAt (pointerUp.x, pointerUp.y).getBrightness(), 0.9f);
    EXPECT_LT (atStart.getPixelAt (pointerUp.x, pointerUp.y).getBrightness(), 0.5f);
}
} // namespace
