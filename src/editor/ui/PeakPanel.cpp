#include "editor/ui/PeakPanel.h"

#include "editor/ui/HouseColours.h"
#include "editor/ui/PanelText.h"
#include "engines/MeterConstants.h"

namespace qvr::shell
{
namespace
{
using namespace house;

constexpr int kSegments = 30;
// The smoothed peak of silence settles on the -100 floor.
using qvr::levels::kSilence;

juce::Colour segmentColour (int segment)
{
    const int lowerEdge = -60 + 2 * segment;
    return lowerEdge > -3 ? kRed : (lowerEdge > -12 ? kYellow : kGreen);
}

juce::Colour overColour (const PeakChannel& c)
{
    if (c.overs == 0)
        return kOverNone;
    return c.flashTicks > 0 ? kOverFlash : kOverSeen;
}

// The level in figures, with its unit when both fit the box legibly.
void drawReadout (juce::Graphics& g, juce::Rectangle<int> box, float level)
{
    constexpr float kSmallest = 10.0f;
    const auto value = peakReading (level);
    auto font = plainFont (12.0f);
    const float width = (float) box.getWidth() - 2.0f;
    const float withUnit = heightToFit (font, "-88.8 dB", width);
    const bool unit = withUnit >= kSmallest;
    font.setHeight (unit ? withUnit : heightToFit (font, "-88.8", width));
    g.setColour (kGreen);
    g.setFont (font);
    g.drawText (unit ? value + " dB" : value, box, juce::Justification::centred, false);
}

// Letter, over count and readout under one meter column; the readout may
// reach 5 units into the margin and the gap beside the column.
void drawColumnTexts (juce::Graphics& g, juce::Rectangle<int> area, int columnX, int columnWidth, const char* letter,
                      const PeakChannel& c)
{
    const int y = area.getY(), h = area.getHeight();
    g.setColour (kCream);
    g.setFont (plainFont (12.0f));
    g.drawText (letter, columnX, y + h - 38, columnWidth, 14, juce::Justification::centred, false);

    g.setFont (boldFont (13.0f));
    g.setColour (overColour (c));
    g.drawText (juce::String (c.overs), columnX, y + h - 24, columnWidth, 16, juce::Justification::centred, false);

    drawReadout (g, { columnX - 5, y + h - 8, columnWidth + 10, 14 }, c.level);
}
} // namespace

juce::String peakReading (float dbfs) { return readingText (dbfs, 1, kSilence); }

void drawLEDMeter (juce::Graphics& g, juce::Rectangle<int> area, float level, float peak, bool showPeak)
{
    const float x = (float) area.getX();
    const float y = (float) area.getY();
    const float w = (float) area.getWidth();
    const float s = (float) area.getHeight() / kSegments;
    const int lit = (int) (juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f) * kSegments);
    const int marker = (int) (juce::jlimit (0.0f, 1.0f, (peak + 60.0f) / 60.0f) * kSegments);

    for (int i = 0; i < kSegments; ++i)
    {
        const auto colour = segmentColour (i);
        const float top = y + (float) (kSegments - 1 - i) * s + 1.0f;
        g.setColour (i < lit ? colour : colour.withAlpha (0.1f));
        g.fillRect (x, top, w, s - 2.0f);

        // A hold at or over full scale sits on the top segment.
        if (showPeak && marker >= 1 && i == juce::jmin (marker, kSegments - 1))
        {
            g.setColour (juce::Colours::white);
            g.fillRect (x, top, w, 2.0f);
        }
    }

    g.setColour (kSeparator);
    g.drawRect (area, 1);
}

void drawPeakMeters (juce::Graphics& g, juce::Rectangle<int> area, const PeakChannel& left, const PeakChannel& right)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (kGreen);
    g.setFont (boldFont (12.0f));
    g.drawText ("PEAK", x, y, w, 16, juce::Justification::centred, false);

    const int m = (w - 30) / 2;
    const int mh = h - 60;
    const int leftX = x + 5;
    const int rightX = x + m + 25;
    drawLEDMeter (g, { leftX, y + 20, m, mh }, left.level, left.held, true);
    drawLEDMeter (g, { rightX, y + 20, m, mh }, right.level, right.held, true);

    drawColumnTexts (g, area, leftX, m, "L", left);
    drawColumnTexts (g, area, rightX, m, "R", right);
}
} // namespace qvr::shell
