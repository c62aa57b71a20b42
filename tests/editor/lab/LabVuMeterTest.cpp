/*
 * Tests the VU card and the slate dial drawing functions: the mapping from a VU value to needle
 * position and angle, the readout text, how the painted dial responds to value, face style and
 * card height, which scale figures survive as the dial narrows, and where the bottom-row texts
 * sit. Pixel tests paint a LabVuMeter, or call drawSlateVU directly into an image, and compare
 * pictures pixel by pixel. Layout tests check the rectangles returned by slateCaptions,
 * slateScaleLabels and slateLabelBox against each other and against what actually changes in those
 * pictures.
 */
#include "editor/lab/LabVuMeter.h"
#include "editor/lab/SlateVuFace.h"
#include "editor/lab/LabTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace qvr::master::faces;
using qvr::meters::LabVuMeter;

TEST (LabVuScale, PositionFollowsVoltageBetweenMinus20AndPlus3)
{
    struct Case { float vu; float position; };
    // Position is linear in voltage, not in dB: with 10^(vu/20) running from 0.1 to 1.4125, 0 VU
    // gives 0.9 / 1.3125 = 0.6857 and -10 VU gives 0.2162 / 1.3125 = 0.1647; values outside the
    // scale clamp, and NaN maps to 0.
    const Case cases[] = {
        { -20.0f, 0.0f },    { 0.0f, 0.6857f },   { 3.0f, 1.0f },
        { -10.0f, 0.1647f }, { -35.0f, 0.0f },    { 5.0f, 1.0f }, // outside the scale: pinned at the ends
        { -60.0f, 0.0f },    { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (vuScalePosition (c.vu), c.position, 2e-4f) << "vu " << c.vu;

    // The angle range is symmetric about zero, so -20 and +3 VU swing equally left and right.
    EXPECT_NEAR (vuScaleAngle (-20.0f), -0.5515240f, 1e-5f);
    EXPECT_NEAR (vuScaleAngle (3.0f), 0.5515240f, 1e-5f);
}

TEST (LabVuScale, ReadoutTextHoldsAtMinus20AndShowsOverscale)
{
    // Below the scale a signal reads its bottom; no signal reads the mark.
    struct Case { float vu; const char* text; };
    // Values down to -35 clamp to the -20.0 reading, overscale shows its value with one decimal,
    // and -60 and below or NaN read as no signal.
    const Case cases[] = {
        { -35.0f, "-20.0 VU" }, { -20.0f, "-20.0 VU" },  { -19.5f, "-19.5 VU" }, { 0.0f, "0.0 VU" },
        { 5.0f, "5.0 VU" },     { -60.0f, "--.- VU" },   { -100.0f, "--.- VU" }, { -170.0f, "--.- VU" },
        { std::numeric_limits<float>::quiet_NaN(), "--.- VU" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LabVuMeter::readoutText (c.vu), juce::String (c.text)) << "vu " << c.vu;
}

namespace
{
// The dial part of a 149 x 196 card (everything between caption and readout).
juce::Image dialOf (float vu, bool paper)
{
    // The meter reads this atomic through a pointer; it is declared after the value, so it is
    // destroyed first.
    std::atomic<float> value { vu };
    LabVuMeter meter ("VU L", &value);
    meter.palette = &lab_test::green();
    meter.traditionalFace = paper;
    const auto img = lab_test::paintComponent (meter, 149, 196);
    // Crops rows 23 to 168, dropping caption and readout so only the dial is compared.
    return img.getClippedImage ({ 0, 23, 149, 146 }).createCopy();
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Walks a's size only, so b must be at least as large as a.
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
        // Overscale and underscale must draw exactly like the scale ends, while +2 must differ
        // from +3 so the clamp is not hiding needle motion.
        EXPECT_TRUE (samePixels (dialOf (5.0f, paper), dialOf (3.0f, paper))) << "paper " << paper;
        EXPECT_TRUE (samePixels (dialOf (-45.0f, paper), dialOf (-20.0f, paper))) << "paper " << paper;
        EXPECT_FALSE (samePixels (dialOf (2.0f, paper), dialOf (3.0f, paper))) << "the needle must move below +3";
    }
}

TEST (LabVuMeter, FaceFollowsTheChosenStyle)
{
    // Sample the face inside the scale arc, right of centre, clear of needle and figures.
    const auto face = [] (bool paper) { return dialOf (-20.0f, paper).getPixelAt (110, 55); };
    // The paper face must be bright and the phosphor face dark at that spot.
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

        // Everything below the caption row, inset 6 pixels on each side; any pixel off the panel
        // colour counts as drawn dial.
        const juce::Rectangle<int> belowCaption (6, 24, 149 - 12, c.height - 29);
        const int drawn = lab_test::countPixels (img, belowCaption, [] (juce::Colour px) {
            return lab_test::channelDistance (px, lab_test::green().panel) > 2;
        });
        EXPECT_EQ (drawn > 0, c.dial) << "height " << c.height;

        // The caption and glyph area needs more than 20 pixels clearly off the panel colour at
        // every height.
        const int caption = lab_test::countPixels (img, { 6, 5, 137, 18 }, [] (juce::Colour px) {
            return lab_test::channelDistance (px, lab_test::green().panel) > 20;
        });
        EXPECT_GT (caption, 20) << "caption and glyph are always drawn";
    }
}

TEST (LabVuMeter, NarrowDialsDropLowPriorityFiguresFirst)
{
    // Figures listed in the order they claim space, most important first.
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
        // Each figure left out must have its box, from slateLabelBox, overlapped by a shown figure
        // earlier in priority.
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

    // At 420 pixels every figure fits; at 300 exactly one is dropped, and it is -2.
    EXPECT_EQ (slateScaleLabels ({ 0.0f, 0.0f, 420.0f, 144.0f }, true).size(), priority.size());
    const auto fewer = slateScaleLabels ({ 0.0f, 0.0f, 300.0f, 144.0f }, true);
    EXPECT_FALSE (has (fewer, -2)) << "the last figure in priority goes first";
    EXPECT_EQ (fewer.size(), priority.size() - 1);
}

namespace
{
// The dial area of a VU card w x h wide, as the card lays it out.
juce::Rectangle<float> dialArea (int w, int h)
{
    // For a 149 x 196 card this gives a 137 x 144 dial; for 110 x 147 it gives 98 x 95.
    const float rh = (float) (h - 10 - 18);
    return { 0.0f, 0.0f, (float) (w - 12), rh - 20.0f - 4.0f };
}

juce::Image dial (juce::Rectangle<float> area, float vu, float calibration, const char* channel, bool paper)
{
    juce::Image img (juce::Image::ARGB, (int) area.getWidth(), (int) area.getHeight(), true);
    juce::Graphics g (img);
    // Draws the dial alone at the origin, with the paper or phosphor palette chosen by the flag.
    drawSlateVU (g, area, vu, channel, calibration, paper ? paperPalette() : qvrPalette(), true);
    return img;
}

// Bounds of the pixels that differ between two pictures.
juce::Rectangle<int> differing (const juce::Image& a, const juce::Image& b)
{
    // Unions single-pixel rectangles, so the result stays empty when the two pictures match.
    juce::Rectangle<int> r;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                r = r.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : r.getUnion ({ x, y, 1, 1 });
    return r;
}

bool anyDiffers (const juce::Image& a, const juce::Image& b, juce::Rectangle<float> area)
{
    // Only pixels inside the area, rounded outward and clipped to the image, are compared.
    const auto r = area.getSmallestIntegerContainer().getIntersection (a.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;
    return false;
}

struct CardSize
{
    int width, height;
};
// The VU cards at the default window size and at the smallest.
const CardSize kVuCards[] = { { 149, 196 }, { 110, 147 } };
} // namespace

TEST (LabVuMeter, BottomRowTextsNeverTouch)
{
    for (const auto& card : kVuCards)
        for (bool paper : { false, true })
        {
            SCOPED_TRACE (std::to_string (card.width) + (paper ? " paper" : " phosphor"));
            const auto area = dialArea (card.width, card.height);
            const auto row = slateCaptions (area, true, -10.0f, "L");
            // The calibration, badge, legend and channel boxes must be pairwise disjoint.
            const juce::Rectangle<float> boxes[] = { row.calibration, row.badge, row.legend, row.channel };
            for (size_t i = 0; i < std::size (boxes); ++i)
                for (size_t j = i + 1; j < std::size (boxes); ++j)
                    EXPECT_FALSE (boxes[i].intersects (boxes[j])) << i << " touches " << j;

            // The boxes are where the texts draw: what changes with each text stays in its box.
            const auto base = dial (area, -20.0f, -10.0f, "L", paper);
            // Changing only the calibration from -10 to -18, or only the channel from L to R,
            // shows where each text really draws; each difference must fit inside its box grown by
            // one pixel.
            const auto calibration = differing (base, dial (area, -20.0f, -18.0f, "L", paper));
            const auto letter = differing (base, dial (area, -20.0f, -10.0f, "R", paper));
            ASSERT_FALSE (calibration.isEmpty());
            ASSERT_FALSE (letter.isEmpty());
            EXPECT_TRUE (row.calibration.expanded (1.0f).contains (calibration.toFloat())) << calibration.toString();
            EXPECT_TRUE (row.channel.expanded (1.0f).contains (letter.toFloat())) << letter.toString();
        }
}

TEST (LabVuMeter, NeedleNeverReachesTheBadgeOrLegend)
{
    struct Case { float vu, away; };
    // Each value is paired with one at the far end of the scale, low values with +3 and high ones
    // with -20, so the two needles lie well apart.
    const Case cases[] = { { -20.0f, 3.0f }, { -10.0f, 3.0f }, { -3.0f, -20.0f }, { 0.0f, -20.0f }, { 1.0f, -20.0f },
                           { 2.0f, -20.0f }, { 3.0f, -20.0f } };
    for (const auto& card : kVuCards)
        for (bool paper : { false, true })
        {
            const auto area = dialArea (card.width, card.height);
            const auto row = slateCaptions (area, true, -10.0f, "L");
            for (const auto& c : cases)
            {
                // Only the needles (and their shadows) differ between the two pictures.
                const auto a = dial (area, c.vu, -10.0f, "L", paper);
                const auto b = dial (area, c.away, -10.0f, "L", paper);
                // Any differing pixel inside the badge or legend would mean a needle or its shadow
                // was drawn there.
                EXPECT_FALSE (anyDiffers (a, b, row.badge)) << card.width << " at " << c.vu << " VU";
                EXPECT_FALSE (anyDiffers (a, b, row.legend)) << card.width << " at " << c.vu << " VU";
            }
        }
}
