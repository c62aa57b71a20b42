/*
 * Draws a phase card: paint puts a square goniometer target on the left and a correlation bar on
 * the right, under the shared caption, both read from the PhaseFeed atomics. drawTarget fades a
 * persistent trail image, plots ring samples as mid against side, and records in hearsSignal
 * whether the rings held more than silence. drawCorrelation runs after it in the same paint and
 * uses that flag to choose between a figure and the no-reading mark. With a null feed the rings
 * count as silence and the correlation as 0.
 */
#include "editor/lab/LabPhaseMeter.h"

#include "editor/ui/PanelText.h"

#include <cmath>

namespace qvr::meters
{
LabPhaseMeter::LabPhaseMeter (const juce::String& t, PhaseFeed* f) : LabCard (t), feed (f) {}

void LabPhaseMeter::paint (juce::Graphics& g)
{
    if (palette == nullptr)
        return;

    paintCard (g);
    const auto content = contentArea (6.0f);
    const float th = paintCaption (g, content);
    const float cx = content.getX(), cw = content.getWidth();
    const float ty = content.getY() + th;
    const float rh = content.getHeight() - th;

    // The target takes at most 55 % of the width and never more than the free height; below 24 px
    // nothing past the caption is drawn, and hearsSignal keeps its last value.
    const float s = juce::jmin (0.55f * cw, rh);
    if (s < 24.0f)
        return;

    // The target is centred vertically under the caption, and it must be drawn first so that
    // hearsSignal matches this paint.
    drawTarget (g, { cx, ty + (rh - s) / 2.0f, s, s });

    const float gap = juce::jmin (cw - s, 8.0f);
    // The last argument centres a block about 70 px tall: the 16 px CORR label, the bar at +20,
    // the figures at +32 and the value from +48 to +68.
    drawCorrelation (g, { cx + s + gap, ty, cw - s - gap, rh }, ty + (rh - 70.0f) / 2.0f);
}

void LabPhaseMeter::drawCorrelation (juce::Graphics& g, juce::Rectangle<float> panel, float py)
{
    const float raw = feed != nullptr ? feed->correlation.load (std::memory_order_relaxed) : 0.0f;
    // A NaN or infinite correlation is drawn as 0, so the marker and the figure stay on the bar.
    const float c = std::isfinite (raw) ? raw : 0.0f;
    const auto colour = c < 0.0f ? palette->warn : palette->accent;
    const float px = panel.getX(), pw = panel.getWidth();

    g.setColour (kPhosphor);
    g.setFont (shell::mono (14.0f, true));
    g.drawText ("CORR", juce::Rectangle<float> (px, py, pw, 16.0f), juce::Justification::centredLeft, false);

    const float by = py + 20.0f, bx = px + 2.0f, bw = pw - 4.0f;
    g.setColour (kPhosphor.withAlpha (0.3f));
    g.drawRect (juce::Rectangle<float> (bx, by, bw, 10.0f), 1.0f);
    g.setColour (palette->accent.withAlpha (0.3f));
    g.drawLine (bx + bw / 2.0f, by, bx + bw / 2.0f, by + 10.0f, 1.0f);

    // Maps -1..+1 onto the bar with 2 px kept free at each end: for c = +1 the marker sits at bx +
    // bw - 2, and for 0 it sits on the centre line.
    const float m = bx + bw / 2.0f + (bw / 2.0f - 2.0f) * juce::jlimit (-1.0f, 1.0f, c);
    g.setColour (colour);
    g.fillRect ((float) std::round (m) - 1.0f, by + 1.0f, 2.0f, 8.0f);
    juce::Path tri;
    tri.addTriangle (m - 3.0f, by - 1.0f, m + 3.0f, by - 1.0f, m, by + 3.0f);
    g.fillPath (tri);

    drawScaleFigures (g, bx, bw, by + 12.0f);

    g.setColour (colour);
    g.setFont (shell::mono (16.0f, true));
    g.drawText (correlationText (c, hearsSignal), juce::Rectangle<float> (px, by + 28.0f, pw, 20.0f), juce::Justification::centred,
                false);
}

juce::String LabPhaseMeter::correlationText (float c, bool signal)
{
    // Silence has no correlation to speak of: 0 would read as a wide stereo image.
    if (! signal)
        return shell::kNoReading;
    // One decimal, halves rounded up in magnitude; the sign comes from c itself.
    const float tenths = std::floor (std::abs (c) * 10.0f + 0.5f) / 10.0f;
    // For example, c = -0.25 gives floor(3.0) / 10 = 0.3 and reads "-0.3", while c = -0.04 gives
    // 0.0 and reads "-0.0".
    return (c >= 0.0f ? "+" : "-") + juce::String (tenths, 1);
}

void LabPhaseMeter::drawScaleFigures (juce::Graphics& g, float bx, float bw, float top) const
{
    // On a short bar the middle figure gives way first (the centre line marks
    // 0), then the end figures get smaller: the ends stay a space apart, the
    // middle one at least half a space from each.
    auto font = shell::mono (13.0f, true);
    // This is the width of both end figures with one space between them; on a narrower bar the
    // font height is scaled by bw / ends so that the pair just fits.
    const float ends = font.getStringWidthFloat ("-1 +1");
    if (ends > bw && ends > 0.0f)
        font.setHeight (font.getHeight() * bw / ends);
    const float clear = font.getStringWidthFloat ("-1") + font.getStringWidthFloat (" ") / 2.0f;
    // The middle figure is drawn only when its left edge, centred on the bar, clears the "-1" by
    // half a space.
    const bool middle = bw / 2.0f - font.getStringWidthFloat ("0") / 2.0f >= clear;

    g.setColour (palette->accent);
    g.setFont (font);
    g.drawText ("-1", juce::Rectangle<float> (bx, top, 24.0f, 14.0f), juce::Justification::centredLeft, false);
    if (middle)
        g.drawText ("0", juce::Rectangle<float> (bx + bw / 2.0f - 12.0f, top, 24.0f, 14.0f), juce::Justification::centred, false);
    g.drawText ("+1", juce::Rectangle<float> (bx + bw - 24.0f, top, 24.0f, 14.0f), juce::Justification::centredRight, false);
}

void LabPhaseMeter::drawTarget (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float s = area.getWidth();
    const float mx = area.getCentreX(), my = area.getCentreY();
    const float R = s / 2.0f - 8.0f;

    g.setColour (kPhosphor.withAlpha (0.16f));
    for (float r : { R, 2.0f * R / 3.0f, R / 3.0f })
        g.drawEllipse (mx - r, my - r, 2.0f * r, 2.0f * r, 1.0f);

    g.setColour (kPhosphor.withAlpha (0.26f));
    g.drawLine (mx, my - R, mx, my + R, 1.0f);
    g.drawLine (mx - R, my, mx + R, my, 1.0f);

    const float d = 0.7071068f * R;
    g.setColour (palette->accent.withAlpha (0.55f));
    g.drawLine (mx - 0.8f * d, my - 0.8f * d, mx - d, my - d, 1.0f);
    g.drawLine (mx + 0.8f * d, my - 0.8f * d, mx + d, my - d, 1.0f);

    const int n = juce::jmax (1, juce::roundToInt (s));
    // The trail is a square at the target's rounded size and is recreated empty whenever that size
    // changes, so a resize drops the persistence.
    if (! trail.isValid() || trail.getWidth() != n)
        trail = juce::Image (juce::Image::ARGB, n, n, true);

    // Persistence: each paint keeps two thirds of what was there.
    trail.multiplyAllAlphas (0.66f);

    hearsSignal = false;
    if (feed != nullptr)
    {
        float peak = 0.0f;
        for (int i = 0; i < PhaseFeed::kSize; ++i)
        {
            peak = juce::jmax (peak, std::abs (feed->left[(size_t) i].load (std::memory_order_relaxed)),
                               std::abs (feed->right[(size_t) i].load (std::memory_order_relaxed)));
        }

        hearsSignal = peak > 0.000001f;
        if (hearsSignal)
        {
            // Points are normalised to the peak, but a peak under 0.08 is boosted at most 12.5
            // times, so quiet noise does not fill the target.
            const float gain = 1.0f / juce::jmax (0.08f, peak);
            juce::Graphics tg (trail);
            tg.setColour (kPhosphor.withAlpha (0.8f));
            for (int i = 0; i <= PhaseFeed::kSize - 6; i += 6)
            {
                const float l = feed->left[(size_t) i].load (std::memory_order_relaxed);
                const float r = feed->right[(size_t) i].load (std::memory_order_relaxed);
                // Side runs to the right and mid runs up: l = 1 and r = 0 give side -0.5 and mid
                // +0.5 before gain, a point up and to the left on the L diagonal.
                const float side = (r - l) / 2.0f * gain;
                const float mid = (l + r) / 2.0f * gain;
                // Points more than about 1 % beyond the outer ring are dropped, and the negated
                // test drops NaN as well.
                if (! (side * side + mid * mid <= 1.02f))
                    continue;
                tg.fillRect (s / 2.0f + side * R - 0.7f, s / 2.0f - mid * R - 0.7f, 1.4f, 1.4f);
            }
        }
    }

    g.drawImageAt (trail, juce::roundToInt (area.getX()), juce::roundToInt (area.getY()));

    g.setColour (palette->accent);
    g.setFont (shell::mono (13.0f, true));
    g.drawText ("M", juce::Rectangle<float> (mx - 8.0f, my - R - 1.0f, 16.0f, 16.0f), juce::Justification::centred, false);
    g.drawText ("L", juce::Rectangle<float> (mx - d - 18.0f, my - d - 16.0f, 16.0f, 16.0f), juce::Justification::centredRight, false);
    g.drawText ("R", juce::Rectangle<float> (mx + d + 2.0f, my - d - 16.0f, 16.0f, 16.0f), juce::Justification::centredLeft, false);
    g.drawText ("S", juce::Rectangle<float> (mx + R - 16.0f, my - 16.0f, 16.0f, 16.0f), juce::Justification::centredRight, false);
}
} // namespace qvr::meters
