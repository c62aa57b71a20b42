#include "editor/lab/LabPhaseMeter.h"
#include "editor/lab/LabTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using qvr::meters::LabPhaseMeter;

namespace
{
constexpr int kW = 140, kH = 196;

struct LitPoints
{
    int count = 0;
    float maxAbsAlong = 0.0f; // largest distance from the centre along the expected axis
    float maxOffAxis = 0.0f;  // largest distance from that axis
};

// Lit trail pixels measured against an axis through the image centre with direction (ux, uy).
LitPoints measure (const juce::Image& trail, float ux, float uy)
{
    LitPoints p;
    const float c = (float) trail.getWidth() / 2.0f;
    const float len = std::hypot (ux, uy);
    ux /= len;
    uy /= len;
    for (int y = 0; y < trail.getHeight(); ++y)
        for (int x = 0; x < trail.getWidth(); ++x)
            if (trail.getPixelAt (x, y).getAlpha() > 60)
            {
                const float dx = (float) x + 0.5f - c, dy = (float) y + 0.5f - c;
                ++p.count;
                p.maxAbsAlong = std::max (p.maxAbsAlong, std::abs (dx * ux + dy * uy));
                p.maxOffAxis = std::max (p.maxOffAxis, std::abs (-dx * uy + dy * ux));
            }
    return p;
}
} // namespace

TEST (LabPhaseMeter, StereoImagesLandOnTheirAxes)
{
    // Image y grows downward: mono is vertical, left-only runs along x = y,
    // right-only along x = -y, out of phase horizontal.
    struct Case { const char* name; float gl, gr; float ux, uy; };
    const Case cases[] = {
        { "mono", 1.0f, 1.0f, 0.0f, 1.0f },
        { "left only", 1.0f, 0.0f, 1.0f, 1.0f },
        { "right only", 0.0f, 1.0f, 1.0f, -1.0f },
        { "out of phase", 1.0f, -1.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        testing_support::Host host (48000.0);
        lab_test::feed (host, 4096, [&] (int i, float& l, float& r) {
            const float s = testing_support::sine (440.0, 48000.0, i, 0.5f);
            l = c.gl * s;
            r = c.gr * s;
        });
        LabPhaseMeter meter ("PHASE", &host->phaseFeed);
        meter.palette = &lab_test::green();
        lab_test::paintComponent (meter, kW, kH);

        const auto& trail = meter.getTrail();
        ASSERT_TRUE (trail.isValid());
        const float R = (float) trail.getWidth() / 2.0f - 8.0f;
        const auto p = measure (trail, c.ux, c.uy);
        EXPECT_GT (p.count, 10) << c.name;
        EXPECT_LT (p.maxOffAxis, 2.0f) << c.name;
        EXPECT_GT (p.maxAbsAlong, 0.4f * R) << c.name << ": the trace must reach out along its axis";
    }
}

TEST (LabPhaseMeter, SilenceLetsTheTrailFade)
{
    testing_support::Host host (48000.0);
    lab_test::feed (host, 4096, [] (int i, float& l, float& r) { l = r = testing_support::sine (440.0, 48000.0, i); });
    LabPhaseMeter meter ("PHASE", &host->phaseFeed);
    meter.palette = &lab_test::green();
    lab_test::paintComponent (meter, kW, kH);

    const auto maxAlpha = [&] {
        int m = 0;
        const auto& t = meter.getTrail();
        for (int y = 0; y < t.getHeight(); ++y)
            for (int x = 0; x < t.getWidth(); ++x)
                m = std::max (m, (int) t.getPixelAt (x, y).getAlpha());
        return m;
    };
    const int lit = maxAlpha();
    ASSERT_GT (lit, 150);

    host.silence (4096, 512);
    lab_test::paintComponent (meter, kW, kH);
    const int once = maxAlpha();
    EXPECT_NEAR (once, lit * 0.66, 3.0) << "one paint keeps two thirds";

    for (int i = 0; i < 20; ++i)
        lab_test::paintComponent (meter, kW, kH);
    EXPECT_EQ (maxAlpha(), 0) << "silence adds nothing, so the trail fades out";
}

TEST (LabPhaseMeter, NegativeCorrelationDrawsInWarn)
{
    // l and r share a component with weight -0.4 against independent noise.
    struct Case { float mix; bool warn; };
    for (const auto& c : { Case { -0.4f, true }, Case { 0.4f, false } })
    {
        testing_support::Host host (48000.0);
        juce::Random rng (7);
        lab_test::feed (host, 48000, [&] (int, float& l, float& r) {
            const float a = rng.nextFloat() - 0.5f, b = rng.nextFloat() - 0.5f;
            l = a;
            r = c.mix * a + std::sqrt (1.0f - c.mix * c.mix) * b;
        });
        ASSERT_NEAR (host->phaseFeed.correlation.load(), c.mix, 0.1f);

        LabPhaseMeter meter ("PHASE", &host->phaseFeed);
        meter.palette = &lab_test::green();
        const auto img = lab_test::paintComponent (meter, kW, kH);
        // The right panel: marker, triangle and value.
        const juce::Rectangle<int> panel (6 + 71, 23, kW - 6 - 77, kH - 28);
        EXPECT_EQ (lab_test::countPixels (img, panel, lab_test::isWarnish) > 15, c.warn) << c.mix;
    }
}

TEST (LabPhaseMeter, TooSmallTargetShowsOnlyTheCaption)
{
    // Side min(0.55 cw, rh) below 24: nothing under the caption row.
    LabPhaseMeter meter ("PHASE", nullptr);
    meter.palette = &lab_test::green();
    const auto img = lab_test::paintComponent (meter, 140, 10 + 18 + 23);
    EXPECT_FALSE (meter.getTrail().isValid());
    EXPECT_EQ (lab_test::countPixels (img, { 6, 24, 128, 22 }, [] (juce::Colour c) {
                  return lab_test::channelDistance (c, lab_test::green().panel) > 2;
              }),
              0);
}

TEST (LabPhaseMeter, ScaleFiguresNeverTouch)
{
    // The card at the default window size and at the smallest: "-1", "0" and
    // "+1" under the bar, each figure apart from the next (on a short bar the
    // middle one gives way to the centre line).
    struct Case { int w, h; size_t figures; };
    for (const auto& c : { Case { 140, 196, 3 }, Case { 105, 147, 2 } })
    {
        LabPhaseMeter meter ("PHASE", nullptr);
        meter.palette = &lab_test::green();
        const auto img = lab_test::paintComponent (meter, c.w, c.h);

        // The figures' strip: 12 below the bar's top, which is 20 below the panel's top.
        const float cw = (float) c.w - 12.0f, rh = (float) c.h - 10.0f - 18.0f;
        const float s = std::min (0.55f * cw, rh);
        const int px = (int) (6.0f + s + std::min (cw - s, 8.0f));
        const int top = (int) (23.0f + (rh - 70.0f) / 2.0f) + 32;
        const auto runs = lab_test::inkRuns (img, { px, top, c.w - 6 - px, 14 }, [] (juce::Colour p) { return p.getGreen() > 120; }, 4);
        EXPECT_EQ (runs.size(), c.figures) << c.w;
        for (size_t i = 1; i < runs.size(); ++i)
            EXPECT_GE (runs[i].getStart() - runs[i - 1].getEnd(), 5) << c.w << ": figures " << i - 1 << " and " << i << " touch";
    }
}