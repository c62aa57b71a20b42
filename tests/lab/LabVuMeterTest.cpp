#include "lab/LabVuMeter.h"
#include "lab/SlateVuFace.h"
#include "lab/LabTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace qvr::master::faces;
using qvr::meters::LabVuMeter;

TEST (LabVuScale, PositionFollowsVoltageBetweenMinus20AndPlus3)
{
    struct Case { float vu; float position; };
    const Case cases[] = {
        { -20.0f, 0.0f },    { 0.0f, 0.6857f },   { 3.0f, 1.0f },
        { -10.0f, 0.1647f }, { -35.0f, 0.0f },    { 5.0f, 1.0f }, // outside the scale: pinned at the ends
        { -60.0f, 0.0f },    { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (vuScalePosition (c.vu), c.position, 2e-4f) << "vu " << c.vu;

    EXPECT_NEAR (vuScaleAngle (-20.0f), -0.5515240f, 1e-5f);
    EXPECT_NEAR (vuScaleAngle (3.0f), 0.5515240f, 1e-5f);
}

TEST (LabVuScale, ReadoutTextHoldsAtMinus20AndShowsOverscale)
{
    struct Case { float vu; const char* text; };
    const Case cases[] = {
        { -60.0f, "-20.0 VU" }, { -20.0f, "-20.0 VU" }, { -19.5f, "-19.5 VU" }, { 0.0f, "0.0 VU" },
        { 5.0f, "5.0 VU" },     { std::numeric_limits<float>::quiet_NaN(), "-20.0 VU" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LabVuMeter::readoutText (c.vu), juce::String (c.text)) << "vu " << c.vu;
}

namespace
{
// The dial part of a 149 x 196 card (everything between caption and readout).
juce::Image dialOf (float vu, bool paper)
{
    std::atomic<float> value { vu };
    LabVuMeter meter ("VU L", &value);
    meter.palette = &lab_test::green();
    meter.traditionalFace = paper;
    const auto img = lab_test::paintComponent (meter, 149, 196);
    return img.getClippedImage ({ 0, 23, 149, 146 }).createCopy();
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST (LabVuMeter, NeedlePinsAtTheScaleEnds)
{
    for (bool paper : { false, true })
    {
        EXPECT_TRUE (samePixels (dialOf (5.0f, paper), dialOf (3.0f, paper))) << "paper " << paper;
        EXPECT_TRUE (samePixels (dialOf (-45.0f, paper), dialOf (-20.0f, paper))) << "paper " << paper;
        EXPECT_FALSE (samePixels (dialOf (2.0f, paper), dialOf (3.0f, paper))) << "the needle must move below +3";
    }
}

TEST (LabVuMeter, FaceFollowsTheChosenStyle)
{
    // Sample the face inside the scale arc, right of centre, clear of needle and figures.
    const auto face = [] (bool paper) { return dialOf (-20.0f, paper).getPixelAt (110, 55); };
    EXPECT_GT (face (true).getBrightness(), 0.8f);
    EXPECT_LT (face (false).getBrightness(), 0.25f);
}

TEST (LabVuMeter, ShortCardShowsOnlyCaptionAndGlyph)
{
    // 64 high leaves a 12-pixel dial; 63 leaves 11, which is too small to draw.
    struct Case { int height; bool dial; };
    for (const auto& c : { Case { 40, false }, Case { 63, false }, Case { 64, true }, Case { 120, true } })
    {
        std::atomic<float> value { 0.0f };
        LabVuMeter meter ("VU R", &value);
        meter.palette = &lab_test::green();
        const auto img = lab_test::paintComponent (meter, 149, c.height);

        const juce::Rectangle<int> belowCaption (6, 24, 149 - 12, c.height - 29);
        const int drawn = lab_test::countPixels (img, belowCaption, [] (juce::Colour px) {
            return lab_test::channelDistance (px, lab_test::green().panel) > 2;
        });
        EXPECT_EQ (drawn > 0, c.dial) << "height " << c.height;

        const int caption = lab_test::countPixels (img, { 6, 5, 137, 18 }, [] (juce::Colour px) {
            return lab_test::channelDistance (px, lab_test::green().panel) > 20;
        });
        EXPECT_GT (caption, 20) << "caption and glyph are always drawn";
    }
}

TEST (LabVuMeter, NarrowDialsDropLowPriorityFiguresFirst)
{
    const std::vector<int> priority (std::begin (kScaleLabelPriority), std::end (kScaleLabelPriority));
    const auto has = [] (const std::vector<ScaleLabel>& shown, int v) {
        return std::any_of (shown.begin(), shown.end(), [v] (const ScaleLabel& l) { return l.value == v; });
    };

    std::vector<ScaleLabel> previous;
    for (float width : { 420.0f, 300.0f, 200.0f, 137.0f, 100.0f, 80.0f, 60.0f })
    {
        SCOPED_TRACE ("dial width " + std::to_string (width));
        const juce::Rectangle<float> dial (0.0f, 0.0f, width, 144.0f);
        const auto shown = slateScaleLabels (dial, true);
        ASSERT_FALSE (shown.empty());
        EXPECT_EQ (shown.front().value, 0) << "0 VU always claims its place first";

        // No two drawn figures touch, and a figure is only left out when it
        // would collide with a more important one that is drawn.
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE (shown[i].box.intersects (shown[j].box)) << shown[i].value << " / " << shown[j].value;
        for (size_t p = 0; p < priority.size(); ++p)
        {
            if (has (shown, priority[p]))
                continue;
            const auto box = slateLabelBox (dial, true, priority[p]);
            const bool blocked = std::any_of (priority.begin(), priority.begin() + (long) p, [&] (int earlier) {
                return std::any_of (shown.begin(), shown.end(), [&] (const ScaleLabel& l) {
                    return l.value == earlier && l.box.intersects (box);
                });
            });
            EXPECT_TRUE (blocked) << priority[p] << " was dropped without a collision";
        }

        // Narrowing only ever removes figures.
        if (! previous.empty())
        {
            for (const auto& l : shown)
                EXPECT_TRUE (has (previous, l.value)) << l.value << " reappeared";
        }
        previous = shown;
    }

    EXPECT_EQ (slateScaleLabels ({ 0.0f, 0.0f, 420.0f, 144.0f }, true).size(), priority.size());
    const auto fewer = slateScaleLabels ({ 0.0f, 0.0f, 300.0f, 144.0f }, true);
    EXPECT_FALSE (has (fewer, -2)) << "the last figure in priority goes first";
    EXPECT_EQ (fewer.size(), priority.size() - 1);
}
