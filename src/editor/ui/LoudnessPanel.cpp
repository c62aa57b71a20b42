/*
 * Draws the loudness column in one pass from a copy of the readings. layRows splits the inner area
 * into rows top to bottom, and each helper draws into its row in turn: title and badge, the bars,
 * the large and small cards, the buttons and the maximum lines. drawButtons returns the AUTO and
 * RESET rectangles as drawn, which drawLoudnessBlock hands back for hit testing. Nothing is kept
 * between calls.
 */
#include "editor/ui/LoudnessPanel.h"

#include "editor/ui/HouseColours.h"
#include "editor/ui/PanelText.h"
#include "engines/MeterConstants.h"

#include <cmath>

namespace qvr::shell
{
namespace
{
using namespace house;

// Rounds to the nearest integer under the default rounding mode, where halves go to the even
// neighbour.
int N (double x) { return (int) std::nearbyint (x); }

// Loudness below -60 is nothing worth reading here.
constexpr float kQuietest = -60.0f;

// The column's rows top to bottom; each takes what it asks for, never more
// than is left, and the proportional rows take a share of what is left.
struct Rows
{
    juce::Rectangle<int> title, badge, bars, large, cards, buttons, maxMomentary, truePeak;
};

// With a 400 px inner height: title 22, badge 18 and a 6 gap leave 354; bars take N(106.2) = 106,
// a gap 8, the large card N(72) = 72, a gap 8, the cards N(51.2) = 51, then 8, buttons 26, 6, and
// 20 each for the two lines, leaving 29 unused. Once the height runs out, the remaining rows get
// zero height, never a negative one.
Rows layRows (juce::Rectangle<int> inner)
{
    int rem = inner.getHeight();
    int cursor = inner.getY();
    auto take = [&] (int wanted) {
        const int h = std::max (0, std::min (wanted, rem));
        rem -= h;
        const int top = cursor;
        cursor += h;
        return juce::Rectangle<int> (inner.getX(), top, inner.getWidth(), h);
    };

    Rows r;
    r.title = take (22);
    r.badge = take (18);
    take (6);
    r.bars = take (std::max (90, N (0.3 * rem)));
    take (8);
    r.large = take (std::max (64, N (0.3 * rem)));
    take (8);
    r.cards = take (std::max (50, N (0.32 * rem)));
    take (8);
    r.buttons = take (26);
    take (6);
    r.maxMomentary = take (20);
    r.truePeak = take (20);
    return r;
}

// The target is shown rounded to a whole number, so -23 reads "TARGET -23"; the 112 x 16 badge is
// centred in its row.
void drawTitleAndBadge (juce::Graphics& g, const Rows& rows, float target)
{
    g.setColour (kGreen);
    g.setFont (boldFont (15.0f));
    g.drawText ("LOUDNESS", rows.title, juce::Justification::centredLeft, false);
    g.setColour (kCyan.withAlpha (0.9f));
    g.setFont (boldFont (12.0f));
    g.drawText ("TARGET " + juce::String (N (target)), rows.title, juce::Justification::centredRight, false);

    const auto& row = rows.badge;
    g.setColour (kCream.withAlpha (0.55f));
    const juce::Rectangle<float> badge ((float) (row.getX() + (row.getWidth() - 112) / 2),
                                        (float) (row.getY() + (row.getHeight() - 16) / 2), 112.0f, 16.0f);
    g.drawRoundedRectangle (badge, 3.0f, 1.0f);
    g.drawText ("EBU MODE  G10", badge, juce::Justification::centred, false);
}

// The bars row: scale, short-term and momentary bars, target line and the
// two small readouts beside the bars.
class BarsRow
{
public:
    // Left to right: a scale column up to 30 px, the short-term bar up to 26, a gap up to 8, the
    // momentary bar up to 26, then the readouts 6 px further on, 12 px narrower than what is left.
    // A 200 px row gives readouts at X + 96, 98 px wide; a 40 px row gives a 10 px short-term bar
    // and nothing else.
    explicit BarsRow (juce::Rectangle<int> row) : X (row.getX()), T (row.getY()), B (row.getHeight())
    {
        const int IW = row.getWidth();
        S = std::min (30, IW);
        b1 = std::max (0, std::min (26, IW - S));
        int left = IW - S - b1;
        const int gap = std::max (0, std::min (8, left));
        left -= gap;
        b2 = std::max (0, std::min (26, left));
        left -= b2;
        shortX = X + S;
        momentX = shortX + b1 + gap;
        readoutX = momentX + b2 + 6;
        readoutW = std::max (0, left - 12);
    }

    // 0 LUFS at the row's top, -45 LUFS at its bottom.
    float yOf (float v) const { return (float) T + (float) B - juce::jlimit (0.0f, 1.0f, (v + 45.0f) / 45.0f) * (float) B; }

    void draw (juce::Graphics& g, const LoudnessReadings& r) const
    {
        drawScale (g);
        // Bars stop 16 px above the row's bottom, leaving room for the labels drawBar writes under
        // them, while yOf maps over the whole row, so -23 LUFS sits about 49% of the row up from
        // its bottom.
        const int boxH = std::max (16, B) - 16;
        drawBar (g, { shortX, T, b1, boxH }, r.shortTerm, "S");
        drawBar (g, { momentX, T, b2, boxH }, r.momentary, "M");

        const float ty = yOf (r.target);
        const float dashes[] = { 6.0f, 4.0f };
        g.setColour (kCyan);
        g.drawDashedLine ({ (float) shortX - 2.0f, ty, (float) (momentX + b2) + 2.0f, ty }, dashes, 2, 2.0f);

        g.setColour (kCream.withAlpha (0.6f));
        g.setFont (boldFont (12.0f));
        const int lineH = std::min (16, B);
        g.drawText ("M  " + loudnessReading (r.momentary), readoutX, T, readoutW, lineH, juce::Justification::centredLeft, false);
        // The second readout sits under the first and shrinks to whatever height of the row is
        // left.
        g.drawText ("S  " + loudnessReading (r.shortTerm), readoutX, T + lineH, readoutW, std::max (0, std::min (16, B - 16)),
                    juce::Justification::centredLeft, false);
    }

private:
    void drawScale (juce::Graphics& g) const
    {
        // Grid lines span both bars; labels are right-aligned in the scale column, with 0 and -6
        // in red.
        for (int v : { 0, -6, -12, -18, -23, -30, -40 })
        {
            const float yv = yOf ((float) v);
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.fillRect ((float) shortX, yv, (float) (momentX + b2 - shortX), 1.0f);
            g.setColour (v >= -6 ? kRed.withAlpha (0.9f) : kCream.withAlpha (0.55f));
            g.setFont (boldFont (11.0f));
            g.drawText (juce::String (v), juce::Rectangle<float> ((float) X, yv - 7.0f, (float) (S - 4), 14.0f),
                        juce::Justification::centredRight, false);
        }
    }

    void drawBar (juce::Graphics& g, juce::Rectangle<int> box, float v, const char* label) const
    {
        const auto r = box.toFloat();
        g.setColour (kCard);
        g.fillRoundedRectangle (r, 3.0f);
        const float top = yOf (v);
        // A fill is drawn only for a measured value whose height lies above the box's bottom; it
        // grades from red at the top through amber to green from 55% of the box down.
        if (v > qvr::levels::kNoReading && top < r.getBottom())
        {
            juce::ColourGradient grad (kRed, 0.0f, r.getY(), kGreen, 0.0f, r.getBottom(), false);
            grad.addColour (0.35, kAmber);
            grad.addColour (0.55, kGreen);
            g.setGradientFill (grad);
            g.fillRoundedRectangle (r.withTop (top), 2.0f);
        }
        g.setColour (kBarOutline);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        g.setColour (kCream.withAlpha (0.8f));
        g.setFont (boldFont (12.0f));
        g.drawText (label, box.getX(), box.getBottom() + 2, box.getWidth(), 14, juce::Justification::centred, false);
    }

    int X, T, B;
    int S = 0, b1 = 0, b2 = 0, shortX = 0, momentX = 0, readoutX = 0, readoutW = 0;
};

void drawCard (juce::Graphics& g, juce::Rectangle<int> card, const juce::String& value, const char* label, float maxHeight,
               juce::Colour colour)
{
    const auto r = card.toFloat();
    g.setColour (kCard);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (kCream.withAlpha (0.6f));
    g.drawRoundedRectangle (r, 6.0f, 1.2f);
    g.setColour (colour);
    // The value's font is 62% of the card height up to maxHeight, so a 72 px card gives 44.6 px
    // under a cap of 48; the value fills all but the bottom 16 px, and the label the bottom 17.
    g.setFont (boldFont (std::min (0.62f * (float) card.getHeight(), maxHeight)));
    g.drawText (value, card.getX(), card.getY(), card.getWidth(), std::max (16, card.getHeight()) - 16,
                juce::Justification::centred, false);
    g.setColour (kCream.withAlpha (0.7f));
    g.setFont (boldFont (12.0f));
    const int labelH = std::min (17, card.getHeight());
    g.drawText (label, card.getX(), card.getBottom() - labelH, card.getWidth(), labelH, juce::Justification::centred, false);
}

void drawCards (juce::Graphics& g, const Rows& rows, const LoudnessReadings& r)
{
    // At or above the target reads red.
    const bool overTarget = r.shortTerm > kQuietest && r.shortTerm >= r.target;
    drawCard (g, rows.large, loudnessReading (r.shortTerm), "SHORT-TERM  LUFS", 48.0f, overTarget ? kRed : juce::Colours::white);

    const auto& row = rows.cards;
    const int IW = row.getWidth();
    // The row splits into two halves less 4 px on either side of an 8 px gap: 200 px gives 96, 8
    // and 96.
    const int L = std::max (0, std::min (IW, IW / 2 - 4));
    const int cardGap = std::min (8, IW - L);
    drawCard (g, row.withWidth (L), loudnessReading (r.integrated), "INTEGRATED", 26.0f, juce::Colours::white);
    // The range means nothing until there is an integrated value.
    drawCard (g, { row.getX() + L + cardGap, row.getY(), IW - L - cardGap, row.getHeight() },
              r.integrated > kQuietest ? juce::String (r.range, 1) : juce::String (kNoReading), "LRA  LU", 26.0f,
              juce::Colours::white);
}

LoudnessZones drawButtons (juce::Graphics& g, juce::Rectangle<int> row, bool autoReset)
{
    LoudnessZones zones;
    const int IW = row.getWidth();
    g.setFont (boldFont (13.0f));
    // AUTO takes up to 64 px at the left and RESET up to 90 px at the right from what remains. In
    // a 200 px row 46 px lie between them, and below 64 px RESET gets no width.
    zones.autoReset = row.withWidth (std::min (64, IW));
    g.setColour (autoReset ? kGreen : kCream.withAlpha (0.35f));
    g.drawRoundedRectangle (zones.autoReset.toFloat(), 4.0f, 1.2f);
    g.drawText ("AUTO", zones.autoReset, juce::Justification::centred, false);

    const int resetW = std::min (90, IW - std::min (64, IW));
    zones.integratedReset = { row.getRight() - resetW, row.getY(), resetW, row.getHeight() };
    g.setColour (kGreen.withAlpha (0.12f));
    g.fillRoundedRectangle (zones.integratedReset.toFloat(), 4.0f);
    g.setColour (kGreen);
    g.drawRoundedRectangle (zones.integratedReset.toFloat(), 4.0f, 1.5f);
    g.drawText ("RESET", zones.integratedReset, juce::Justification::centred, false);
    return zones;
}

void drawMaxLines (juce::Graphics& g, const Rows& rows, const LoudnessReadings& r)
{
    g.setFont (boldFont (13.0f));
    g.setColour (kCream.withAlpha (0.85f));
    g.drawText ("MAX M  " + loudnessReading (r.maxMomentary) + " LUFS", rows.maxMomentary, juce::Justification::centredLeft,
                false);

    juce::String tpText = "TP MAX  " + loudnessReading (r.truePeakMax) + " dBTP";
    // Above -0.05 dBTP the line is red with OVER on a tinted ground; above -1, e.g. -0.5, it is
    // yellow.
    if (r.truePeakMax > -0.05f)
    {
        g.setColour (kRed.withAlpha (0.15f));
        g.fillRoundedRectangle (rows.truePeak.toFloat(), 4.0f);
        g.setColour (kRed);
        tpText << "  OVER";
    }
    else if (r.truePeakMax > -1.0f)
        g.setColour (kYellow);
    else
        g.setColour (kCream.withAlpha (0.85f));
    g.drawText (tpText, rows.truePeak, juce::Justification::centredLeft, false);
}
} // namespace

juce::String loudnessReading (float lufs) { return readingText (lufs, 1, kQuietest); }

LoudnessZones drawLoudnessBlock (juce::Graphics& g, juce::Rectangle<int> area, const LoudnessReadings& readings)
{
    // Inset 8 px left and right and 6 px top and bottom, never below zero size.
    const juce::Rectangle<int> inner (area.getX() + 8, area.getY() + 6, std::max (area.getWidth() - 16, 0),
                                      std::max (area.getHeight() - 12, 0));
    const auto rows = layRows (inner);

    drawTitleAndBadge (g, rows, readings.target);
    BarsRow (rows.bars).draw (g, readings);
    drawCards (g, rows, readings);
    // The zones are the rectangles as drawn, so the editor's hit areas match the picture.
    const auto zones = drawButtons (g, rows.buttons, readings.autoReset);
    drawMaxLines (g, rows, readings);
    return zones;
}
} // namespace qvr::shell
