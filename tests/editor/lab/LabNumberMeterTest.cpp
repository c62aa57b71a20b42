/*
 * Tests LabNumberMeter in two ways: its static text formatting and line-splitting calls are
 * checked directly, and its painted card is checked by counting pixels. Each painting test points
 * a meter at one or more std::atomic<float> sources, gives it the green lab palette, paints it
 * with lab_test::paintComponent and counts palette-coloured pixels in a box worked out from the
 * card's layout. Companion values are switched on by setting label1/source1 and label2/source2 on
 * the meter before painting, and secondNeedsFirst is set the same way.
 */
#include "editor/lab/LabNumberMeter.h"
#include "editor/lab/LabTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using qvr::meters::LabNumberMeter;

// The cases place the no-signal cutoff between -99.0, shown as dashes, and -98.9, which is
// formatted. NaN and minus infinity also give dashes. 4.26 with one decimal rounds to "4.3".
TEST (LabNumberMeter, NumberTextShowsDashesForNoSignal)
{
    struct Case { float v; int decimals; const char* text; };
    const Case cases[] = {
        { -100.0f, 2, "--.-" }, { -99.0f, 1, "--.-" }, { -98.9f, 1, "-98.9" },
        { -0.3f, 2, "-0.30" },  { 4.26f, 1, "4.3" },   { std::numeric_limits<float>::quiet_NaN(), 2, "--.-" },
        { std::numeric_limits<float>::infinity() * -1.0f, 1, "--.-" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LabNumberMeter::numberText (c.v, c.decimals), juce::String (c.text)) << c.v;
}

namespace
{
// Same size as the RMS card in the rendered editor row.
constexpr int kW = 110, kH = 196;

// Main-number box of the 110 x 196 card: content starts at (9, 5), caption 18 high.
juce::Rectangle<int> numberBox (bool companions)
{
    // Row height after 10 px of padding and the 18 px caption: 196 - 28 = 168. The box is
    // therefore about 118 high on its own (0.7 * 168 = 117.6) or about 87 high with companions
    // (0.52 * 168 = 87.36).
    const float rh = (float) (kH - 10 - 18);
    return juce::Rectangle<float> (9.0f, 23.0f, (float) (kW - 18), (companions ? 0.52f : 0.7f) * rh).toNearestInt();
}

// Vertical centre of the pixels in `area` that satisfy `pred`, or -1.
float centreOf (const juce::Image& img, juce::Rectangle<int> area, bool (*pred) (juce::Colour))
{
    double sum = 0.0;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (pred (img.getPixelAt (x, y)))
            {
                sum += y;
                ++n;
            }
    // Returning -1 for an empty area puts the centre far from any box centre, so a card with no
    // matching ink fails the nearness check.
    return n > 0 ? (float) (sum / n) : -1.0f;
}
} // namespace

// -0.5 itself and -0.51 stay in the text colour, while -0.3 and +1.0 warn. The value -100 shows
// dashes, which never warn.
TEST (LabNumberMeter, MainValueTurnsWarnOnlyAboveMinusHalfDb)
{
    struct Case { float v; bool warn; };
    for (const auto& c : { Case { -0.3f, true }, Case { -0.5f, false }, Case { -0.51f, false }, Case { 1.0f, true },
                           Case { -100.0f, false } })
    {
        std::atomic<float> value { c.v };
        LabNumberMeter meter ("RMS", "dBFS true RMS", &value, 2);
        meter.palette = &lab_test::green();
        const auto img = lab_test::paintComponent (meter, kW, kH);
        // Both counts come from the same box and are expected to exclude each other, so the main
        // number is drawn wholly in one colour. The threshold of 20 absorbs stray antialiased
        // pixels.
        const int warn = lab_test::countPixels (img, numberBox (false), lab_test::isWarnish);
        const int text = lab_test::countPixels (img, numberBox (false), lab_test::isTextish);
        EXPECT_EQ (warn > 20, c.warn) << c.v;
        EXPECT_EQ (text > 20, ! c.warn) << c.v;
    }
}

TEST (LabNumberMeter, RealFullScaleSquareWarnsAndSineDoesNot)
{
    // A full-scale square has a true RMS of 0 dBFS, a full-scale sine -3.01.
    struct Case { bool square; bool warn; };
    for (const auto& c : { Case { true, true }, Case { false, false } })
    {
        // One second of a 997 Hz tone at 48 kHz; the square is made from the sign of the same
        // sine.
        testing_support::Host host (48000.0);
        lab_test::feed (host, 48000, [&] (int i, float& l, float& r) {
            const float s = testing_support::sine (997.0, 48000.0, i);
            l = r = c.square ? (s >= 0.0f ? 1.0f : -1.0f) : s;
        });
        LabNumberMeter meter ("RMS", "dBFS true RMS", &host->trueRms, 2);
        meter.label1 = "L";
        meter.source1 = &host->trueRmsL;
        meter.label2 = "R";
        meter.source2 = &host->trueRmsR;
        meter.palette = &lab_test::green();
        const auto img = lab_test::paintComponent (meter, kW, kH);
        // The box uses the companion layout because L and R are set on this meter.
        EXPECT_EQ (lab_test::countPixels (img, numberBox (true), lab_test::isWarnish) > 20, c.warn)
            << "trueRms " << host->trueRms.load();
    }
}

TEST (LabNumberMeter, BigNumberTakesSeventyPercentWithoutCompanions)
{
    std::atomic<float> main { -14.2f }, integrated { -15.0f }, range { 6.5f };
    for (bool companions : { false, true })
    {
        LabNumberMeter meter ("LUFS SHORT-TERM", "BS.1770-4", &main, 1);
        if (companions)
        {
            meter.label1 = "INTEGRATED";
            meter.source1 = &integrated;
            meter.label2 = "LRA";
            meter.source2 = &range;
        }
        meter.palette = &lab_test::green();
        // Painted at the LUFS card's width of 144. numberBox's width still assumes 110, but only
        // its vertical centre and bottom are used here, and neither depends on the width.
        const auto img = lab_test::paintComponent (meter, 144, kH);

        const auto box = numberBox (companions);
        // The search region spans the full content width, 144 - 18 = 126, and the full 168 row
        // height.
        const float centre = centreOf (img, { 9, 23, 126, kH - 28 }, lab_test::isTextish);
        EXPECT_NEAR (centre, (float) box.getCentreY(), 3.0f) << "companions " << companions;

        // Below the number: only the unit line without companions, a companion
        // line plus the unit line with them.
        const juce::Rectangle<int> companionBand (9, box.getBottom(), 126, 14);
        // A dim pixel is one within a distance of 40 of textDim whose green is above 60. The band
        // is the 14 rows directly under the main-number box.
        const int dim = lab_test::countPixels (img, companionBand, [] (juce::Colour c) {
            return lab_test::channelDistance (c, lab_test::green().textDim) < 40 && c.getGreen() > 60;
        });
        EXPECT_EQ (dim > 10, companions) << "companions " << companions;
    }
}

TEST (LabNumberMeter, CompanionsTakeALineEachWhenTheWidestValuesWouldNotFit)
{
    // Content widths of the cards at the default window size and the
    // smallest, and of a roomy card: the choice never depends on the value
    // shown, only on the widest the card could show.
    std::atomic<float> main { -14.0f }, first { -9.5f }, second { 5.2f };
    struct Case { const char* label1; const char* label2; int decimals; float width; int lines; };
    const Case cases[] = {
        { "L", "R", 2, 92.0f, 2 },  { "L", "R", 2, 64.0f, 2 },  { "L", "R", 2, 300.0f, 1 },
        { "INTEGRATED", "LRA", 1, 126.0f, 2 }, { "INTEGRATED", "LRA", 1, 89.0f, 2 }, { "INTEGRATED", "LRA", 1, 400.0f, 1 },
    };
    for (const auto& c : cases)
    {
        LabNumberMeter meter ("CARD", "unit", &main, c.decimals);
        meter.label1 = c.label1;
        meter.source1 = &first;
        meter.label2 = c.label2;
        meter.source2 = &second;
        // companionLines depends only on the width given. The check on the joined text holds
        // whether both entries share one line or take one line each.
        const auto lines = meter.companionLines (c.width);
        EXPECT_EQ (lines.size(), c.lines) << c.label1 << " at " << c.width;
        const auto text = lines.joinIntoString ("|");
        // Each entry must read as its label, one space, then the value formatted with the card's
        // number of decimals.
        EXPECT_TRUE (text.contains (juce::String (c.label1) + " " + LabNumberMeter::numberText (-9.5f, c.decimals))) << text;
        EXPECT_TRUE (text.contains (juce::String (c.label2) + " " + LabNumberMeter::numberText (5.2f, c.decimals))) << text;
    }
}

TEST (LabNumberMeter, RangeReadsTheMarkUntilThereIsAnIntegratedValue)
{
    std::atomic<float> shortTerm { -100.0f }, integrated { -100.0f }, range { 0.0f };
    LabNumberMeter meter ("LUFS SHORT-TERM", "BS.1770-4", &shortTerm, 1);
    meter.label1 = "INTEGRATED";
    meter.source1 = &integrated;
    meter.label2 = "LRA";
    meter.source2 = &range;
    meter.secondNeedsFirst = true;
    // With no integrated value yet, LRA shows dashes even though its own value of 0.0 would
    // format. On one line the two entries are separated by two spaces.
    EXPECT_EQ (meter.companionLines (400.0f).joinIntoString ("|"), "INTEGRATED --.-  LRA --.-");

    integrated = -14.2f;
    range = 6.0f;
    // At 400 px both entries fit on a single line.
    EXPECT_EQ (meter.companionLines (400.0f).joinIntoString ("|"), "INTEGRATED -14.2  LRA 6.0");

    // A card whose second value stands on its own shows it regardless.
    integrated = -100.0f;
    meter.secondNeedsFirst = false;
    EXPECT_EQ (meter.companionLines (400.0f).joinIntoString ("|"), "INTEGRATED --.-  LRA 6.0");
}
