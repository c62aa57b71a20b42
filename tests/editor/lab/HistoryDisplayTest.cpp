#include "editor/ui/HistoryDisplay.h"
#include "editor/lab/LabTestSupport.h"
#include "common/DemoProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using qvr::shell::HistoryDisplay;

namespace
{
constexpr int kW = 1200, kH = 385;
constexpr int kLane = kW / 4;

// Geometry of the display at (0, 0, kW, kH), as a reader of the picture sees it.
float rowY (float t) { return (float) kH - 28.0f - t * (float) (kH - 36); }
float rowWidth (float t) { return (float) (kLane - 16) * (1.0f - 0.85f * t); }
float laneCentre (int i) { return (float) (i * kLane) + kLane / 2.0f; }

// Where the left DC trace draws in the row at depth t, as deflections from
// its resting place (+1 full right): the lowest and highest, or nothing.
std::optional<juce::Range<float>> leftDcInk (const juce::Image& img, float t)
{
    const float d = rowWidth (t);
    const float rest = laneCentre (0) - 0.2f * d;
    const int y = (int) rowY (t);
    std::optional<juce::Range<float>> ink;
    // Right of this the right-hand trace may start.
    for (int x = (int) (rest - 0.25f * d); x < (int) (rest + 0.19f * d); ++x)
        if (img.getPixelAt (x, y).getGreen() > 60)
        {
            const float deflection = ((float) x + 0.5f - rest) / (0.2f * d);
            ink = ink ? ink->getUnionWith (deflection) : juce::Range<float> (deflection, deflection);
        }
    return ink;
}

struct PointValues
{
    float peak = -100.0f, rms = -100.0f, phase = 0.0f, dc = 0.0f;
};

// Fills the processor's ring with `count` identical points, as the audio
// thread would leave it (write position just past the newest point).
void fillRing (VelkMorvikProcessor& p, int count, PointValues v)
{
    const int n = std::min (count, VelkMorvikProcessor::kHistorySize);
    for (int m = 0; m < n; ++m)
    {
        auto& h = p.history[(size_t) ((37 + m) % VelkMorvikProcessor::kHistorySize)];
        h.peakL = v.peak;
        h.peakR = v.peak;
        h.rmsL = v.rms;
        h.rmsR = v.rms;
        h.phase = v.phase;
        h.dcL = v.dc;
        h.dcR = v.dc;
    }
    p.historyWritePos = (37 + n) % VelkMorvikProcessor::kHistorySize;
    p.historyCount = count;
}

juce::Image paintHistory (VelkMorvikProcessor& p)
{
    juce::Image img (juce::Image::ARGB, kW, kH, true);
    juce::Graphics g (img);
    HistoryDisplay display;
    display.draw (g, { 0, 0, kW, kH }, lab_test::historyOf (p));
    return img;
}

bool isGreen (juce::Colour c) { return c.getGreen() > 90 && c.getGreen() > 2 * c.getRed() && c.getGreen() > c.getBlue(); }
bool isYellow (juce::Colour c) { return c.getRed() > 90 && c.getGreen() > 90 && c.getBlue() < c.getRed() / 2; }
bool isRed (juce::Colour c) { return c.getRed() > 90 && c.getGreen() < c.getRed() / 2; }
bool isGrid (juce::Colour c) { return lab_test::channelDistance (c, juce::Colour (0xff1a1a1a)) <= 3; }
bool isTimeText (juce::Colour c) { return c.getRed() > 0x28 && std::abs (c.getRed() - c.getGreen()) < 4 && std::abs (c.getRed() - c.getBlue()) < 4; }
} // namespace

TEST (HistoryDisplay, WaitsForTheFirstPoint)
{
    testing_support::Host host;
    const auto img = paintHistory (*host);
    // No separators, rails or labels: only the gradient and the green message.
    EXPECT_EQ (lab_test::countPixels (img, { kLane, 0, 1, kH }, [] (juce::Colour c) { return c.getRed() > 0x18; }), 0);
    EXPECT_GT (lab_test::countPixels (img, { kW / 2 - 100, kH / 2 - 10, 200, 20 },
                                      [] (juce::Colour c) { return c.getGreen() > 40 && c.getGreen() > 2 * c.getRed(); }),
               30);
    EXPECT_EQ (lab_test::countPixels (img, { 0, kH - 26, kW, 26 }, isGreen), 0);
}

TEST (HistoryDisplay, GrowsWithThePointsHeld)
{
    struct Case { int count; int gridLines; bool traces; };
    const Case cases[] = {
        { 1, 0, false }, { 2, 0, true }, { 100, 0, true }, { 101, 1, true }, { 600, 5, true },
        { 4000, 5, true }, // a count past the ring's size reads as a full ring
    };
    for (const auto& c : cases)
    {
        testing_support::Host host;
        fillRing (*host, c.count, { -100.0f, -30.0f, 0.0f, 0.0f });
        const auto img = paintHistory (*host);
        SCOPED_TRACE ("count " + std::to_string (c.count));

        // Separators and lane labels are always there once a point exists.
        EXPECT_GT (lab_test::countPixels (img, { kLane, 0, 1, kH / 2 }, [] (juce::Colour px) { return px.getRed() >= 0x20; }), kH / 3);
        EXPECT_GT (lab_test::countPixels (img, { 0, kH - 22, kW, 20 }, isGreen), 100);

        // Grid rows show as 0x1a1a1a on the DC lane's centre line, between the two DC traces.
        const int cx = (int) laneCentre (0);
        EXPECT_EQ (lab_test::countPixels (img, { cx, 0, 1, kH - 28 }, isGrid), c.gridLines);
        // Time figures only in the leftmost lane, left of its rows.
        EXPECT_EQ (lab_test::countPixels (img, { 0, 0, kLane, kH - 30 }, isTimeText) > 0, c.gridLines > 0);
        EXPECT_EQ (lab_test::countPixels (img, { kLane, 0, kW - kLane, kH - 30 }, isTimeText), 0);

        // Phase 0 draws red along the phase lane's centre; RMS bars at the bottom of the RMS lane.
        EXPECT_EQ (lab_test::countPixels (img, { (int) laneCentre (1) - 2, 8, 5, kH - 36 }, isRed) > 0, c.traces);
        const int barY = (int) rowY (0.0f);
        EXPECT_EQ (lab_test::countPixels (img, { (int) laneCentre (3) - 110, barY - 1, 40, 2 }, isGreen) > 0, c.traces);
    }
}

TEST (HistoryDisplay, TwoPointsSpanTheWholeDepth)
{
    testing_support::Host host;
    fillRing (*host, 2, { -100.0f, -100.0f, 1.0f, 0.0f });
    const auto img = paintHistory (*host);
    // Phase +1 sits 40 % right of centre; the segment reaches from bottom to top row.
    for (float t : { 0.0f, 0.5f, 1.0f })
    {
        const int x = (int) std::round (laneCentre (1) + 0.4f * rowWidth (t));
        EXPECT_GT (lab_test::countPixels (img, { x - 2, (int) rowY (t) - 1, 5, 3 }, isGreen), 0) << "depth " << t;
    }
}

TEST (HistoryDisplay, PhaseColourFollowsTheMeanCorrelation)
{
    struct Case { float phase; bool (*colour) (juce::Colour); const char* name; };
    const Case cases[] = {
        { 0.51f, isGreen, "green" }, { 0.5f, isYellow, "yellow" }, { 0.2f, isYellow, "yellow" },
        { 0.0f, isRed, "red" },      { -0.6f, isRed, "red" },
    };
    for (int count : { 20, 600 }) // both the per-segment and the batched drawing
        for (const auto& c : cases)
        {
            testing_support::Host host;
            fillRing (*host, count, { -100.0f, -100.0f, c.phase, 0.0f });
            const auto img = paintHistory (*host);
            const float t = 0.05f;
            const int x = (int) std::round (laneCentre (1) + 0.4f * rowWidth (t) * c.phase);
            const juce::Rectangle<int> probe (x - 1, (int) rowY (t) - 2, 3, 5);
            EXPECT_GT (lab_test::countPixels (img, probe, c.colour), 0) << c.phase << " should be " << c.name << ", count " << count;
        }
}

TEST (HistoryDisplay, DcTraceClampsAtTwoPercent)
{
    // A real DC offset through the processor (DC removal is off by default).
    struct Case { float dc; float deflection; };
    for (const auto& c : { Case { 0.01f, 0.5f }, Case { 0.02f, 1.0f }, Case { 0.05f, 1.0f }, Case { -0.05f, -1.0f } })
    {
        testing_support::Host host;
        lab_test::feed (host, 48000 * 3, [&] (int, float& l, float& r) { l = c.dc; r = 0.0f; });
        ASSERT_GT (host->historyCount.load(), 20);
        ASSERT_NEAR (host->history[0].dcL.load(), c.dc, 1e-4f);
        const auto img = paintHistory (*host);

        // Centroid of the left DC trace near the newest row (the right one stays
        // at its resting place further right), against its expected place.
        const float t = 0.02f;
        const float d = rowWidth (t);
        const float expected = laneCentre (0) - 0.2f * d + 0.2f * d * c.deflection;
        const int y = (int) rowY (t);
        double sum = 0.0, weight = 0.0;
        for (int x = (int) (laneCentre (0) - 0.45f * d); x < (int) (laneCentre (0) + 0.1f * d); ++x)
        {
            const auto px = img.getPixelAt (x, y);
            if (px.getGreen() > 60)
            {
                sum += (x + 0.5) * px.getGreen();
                weight += px.getGreen();
            }
        }
        ASSERT_GT (weight, 0.0) << c.dc;
        EXPECT_NEAR (sum / weight, expected, 1.5) << "dc " << c.dc;
    }
}

TEST (HistoryDisplay, DcLanePlotsTheMeanOfTheLastSecond)
{
    // Points that swing by 0.03 either way from one to the next, as block
    // means of bass do, around a steady offset: the lane draws the offset.
    struct Case { float offset, deflection; };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 0.01f, 0.5f }, Case { -0.005f, -0.25f } })
    {
        testing_support::Host host;
        auto& p = *host;
        for (int m = 0; m < VelkMorvikProcessor::kHistorySize; ++m)
        {
            p.history[(size_t) m].dcL = c.offset + (m % 2 == 0 ? 0.03f : -0.03f);
            p.history[(size_t) m].dcR = 0.0f;
        }
        p.historyWritePos = 0;
        p.historyCount = VelkMorvikProcessor::kHistorySize;
        const auto img = paintHistory (p);
        for (float t : { 0.05f, 0.3f, 0.6f })
        {
            const auto ink = leftDcInk (img, t);
            ASSERT_TRUE (ink.has_value()) << t;
            EXPECT_NEAR (ink->getStart(), c.deflection, 0.15f) << "offset " << c.offset << " at depth " << t;
            EXPECT_NEAR (ink->getEnd(), c.deflection, 0.15f) << "offset " << c.offset << " at depth " << t;
        }
    }
}

TEST (HistoryDisplay, DcLaneOfMusicRestsUnlessTheMusicHasAnOffset)
{
    // The demo program into its loud section, bass and all, through the
    // processor; once as it is, once with a real offset of 0.01 on the left.
    const auto program = varnolt::demo::makeDemoProgram (48000.0, 64.0);
    const int end = (int) (0.6 * program.size());
    struct Case { float offset, deflection; };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 0.01f, 0.5f } })
    {
        testing_support::Host host;
        lab_test::feed (host, end, [&] (int i, float& l, float& r) {
            l = program.left[(size_t) i] + c.offset;
            r = program.right[(size_t) i];
        });
        const auto img = paintHistory (*host);
        for (float t = 0.02f; t < 0.3f; t += 0.04f) // the newest 10 s: the loud section
        {
            const auto ink = leftDcInk (img, t);
            ASSERT_TRUE (ink.has_value()) << t;
            EXPECT_NEAR (ink->getStart(), c.deflection, 0.25f) << "offset " << c.offset << " at depth " << t;
            EXPECT_NEAR (ink->getEnd(), c.deflection, 0.25f) << "offset " << c.offset << " at depth " << t;
        }
    }
}