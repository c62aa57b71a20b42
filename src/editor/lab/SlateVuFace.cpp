/*
 * Draws a slate-style VU face and exposes the layout it uses. geometryFor turns the area into a
 * face rectangle, an arc radius and a pivot above or below the face; every painter and every
 * layout query starts from it, so drawn and queried positions agree. vuScalePosition and
 * vuScaleAngle map a VU value to the angle that the arc, ticks, labels and needle all share.
 * drawSlateVU paints the face, then the clipped scale, captions and needle, then the pivot cap.
 */
#include "editor/lab/SlateVuFace.h"

#include <cmath>

namespace qvr::master::faces
{
namespace
{
constexpr float kMaxAngle = 0.5515240f;        // 31.6 degrees
constexpr float kSpan = 1.3125375f;            // 10^(3/20) - 0.1
// Matches vuScalePosition(0): (1 - 0.1) / 1.3125, about 0.6857; the arc turns red here.
constexpr float kZeroPos = 0.6857f;            // position of 0 VU
// The needle ends just past the scale arc, clear of the badge and legend
// row whatever it points at.
constexpr float kNeedleOverhang = 0.02f;

// Ticks at 0 and above are drawn in the red-zone colour by inkFor.
constexpr float kMajorTicks[] = { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 };
constexpr float kMinorTicks[] = { -15, -8.5f, -6, -4, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f };

// Face rectangle and scale geometry shared by the painter and the label layout.
struct Geometry
{
    float fx, fy, fw, fh, mx;
    float radius, pivotY, dir;
    float fontSize;

    // Theta is measured from the line running from the pivot towards the scale, positive to the
    // right; dir flips the vertical sense when the pivot is below the face.
    juce::Point<float> at (float r, float theta) const
    {
        return { mx + r * std::sin (theta), pivotY + dir * r * std::cos (theta) };
    }
};

Geometry geometryFor (juce::Rectangle<float> area, bool pivotOnTop)
{
    Geometry geo {};
    // A margin of 4.5 % of the area's height on every side.
    const float m = 0.045f * area.getHeight();
    geo.fx = area.getX() + m;
    geo.fy = area.getY() + m;
    geo.fw = juce::jmax (area.getWidth() - 2.0f * m, 0.0f);
    geo.fh = juce::jmax (area.getHeight() - 2.0f * m, 0.0f);
    geo.mx = geo.fx + geo.fw / 2.0f;
    geo.radius = juce::jmin (0.82f * geo.fw, 2.6f * geo.fh);
    // The arc's apex at theta 0 lands at 74 % of the face height for a pivot on top, or at 26 %
    // for a pivot below; the pivot itself is one radius beyond that point.
    geo.pivotY = pivotOnTop ? geo.fy + 0.74f * geo.fh - geo.radius : geo.fy + 0.26f * geo.fh + geo.radius;
    geo.dir = pivotOnTop ? 1.0f : -1.0f;
    // The label size is 12 % of the face height, at least 9.
    geo.fontSize = juce::jmax (0.12f * geo.fh, 9.0f);
    return geo;
}

juce::String labelText (int value)
{
    return value > 0 ? "+" + juce::String (value) : juce::String (value);
}

// Greedy placement by priority; reused by the painter so tests see what it draws.
juce::Rectangle<float> labelBox (const Geometry& geo, const juce::Font& font, const juce::String& text, int value)
{
    // Labels sit 17 % of the face height inside the arc, at their value's angle, in a box the text
    // width plus 2 wide and the font size plus 2 high.
    const auto centre = geo.at (geo.radius - 0.17f * geo.fh, vuScaleAngle ((float) value));
    return juce::Rectangle<float> (font.getStringWidthFloat (text) + 2.0f, geo.fontSize + 2.0f).withCentre (centre);
}

template <typename Sink>
void placeLabels (const Geometry& geo, const juce::Font& font, Sink&& sink)
{
    // There is room for every priority entry, so count never runs past the array.
    ScaleLabel placed[std::size (kScaleLabelPriority)];
    int count = 0;
    for (int value : kScaleLabelPriority)
    {
        const auto text = labelText (value);
        const auto box = labelBox (geo, font, text, value);
        bool clash = false;
        for (int i = 0; i < count && ! clash; ++i)
            clash = placed[i].box.intersects (box);
        // A label that would overlap any label already placed is dropped, so earlier entries in
        // kScaleLabelPriority win.
        if (clash)
            continue;
        placed[count++] = { value, box };
        sink (value, text, box);
    }
}

juce::Font labelFont (const Geometry& geo)
{
    return juce::Font (geo.fontSize, juce::Font::bold);
}
} // namespace

const SlatePalette& paperPalette()
{
    // Built once on the first call; callers keep a reference to this static.
    static const SlatePalette p { juce::Colour (0xfff3f0e8), juce::Colour (0xffd9d5cb), juce::Colour (0xff2b2b2b),
                                  juce::Colour (0xff1c1c1c), juce::Colour (0xffd8322a), juce::Colour (0xff262626),
                                  juce::Colour (0xff8a8a8a), false };
    return p;
}

const SlatePalette& qvrPalette()
{
    static const SlatePalette p { juce::Colour (0xff0c120c), juce::Colour (0xff2c5a38), juce::Colour (0xff000000),
                                  juce::Colour (0xff9ae8b0), juce::Colour (0xffe83b3b), juce::Colour (0xfff3c85a),
                                  juce::Colour (0xff58b06a), true };
    return p;
}

float vuScalePosition (float vu)
{
    // NaN compares false everywhere; treat it like no signal.
    if (! (vu >= -20.0f))
        return 0.0f;
    // This is the amplitude ratio 10^(vu/20) minus the ratio at -20 VU, divided by the span up to
    // +3 VU: -20 gives 0, +3 gives 1, 0 VU gives 0.6857, and values above +3 stop at 1.
    return (std::pow (10.0f, juce::jmin (vu, 3.0f) / 20.0f) - 0.1f) / kSpan;
}

float vuScaleAngle (float vu)
{
    // Positions 0..1 become -kMaxAngle..+kMaxAngle, so 0 VU comes out about 0.205 rad right of
    // centre.
    return juce::jlimit (0.0f, 1.0f, vuScalePosition (vu)) * 2.0f * kMaxAngle - kMaxAngle;
}

std::vector<ScaleLabel> slateScaleLabels (juce::Rectangle<float> area, bool pivotOnTop)
{
    const auto geo = geometryFor (area, pivotOnTop);
    std::vector<ScaleLabel> labels;
    // This uses the same placement as drawScale, so the list holds exactly the labels that are
    // drawn.
    placeLabels (geo, labelFont (geo), [&] (int v, const juce::String&, juce::Rectangle<float> box) { labels.push_back ({ v, box }); });
    return labels;
}

juce::Rectangle<float> slateLabelBox (juce::Rectangle<float> area, bool pivotOnTop, int value)
{
    const auto geo = geometryFor (area, pivotOnTop);
    return labelBox (geo, labelFont (geo), labelText (value), value);
}

SlateCaptions slateCaptions (juce::Rectangle<float> area, bool pivotOnTop, float calibration, const juce::String& channel)
{
    const auto geo = geometryFor (area, pivotOnTop);
    const float fs = geo.fontSize;
    const float fh = geo.fh;
    const juce::Font font (0.8f * fs, juce::Font::bold);
    const auto textWidth = [&font] (const juce::String& t) { return std::ceil (font.getStringWidthFloat (t)); };
    SlateCaptions c;
    c.calibrationText = "RMS " + juce::String (juce::roundToInt (calibration));
    c.channelText = channel;

    // The corners, on the face's bottom line.
    const float top = (float) (int) (geo.fy + fh - fs - 3.0f);
    const float height = (float) (int) (fs + 2.0f);
    c.calibration = { (float) (int) (geo.fx + 6.0f), top, textWidth (c.calibrationText), height };
    const float right = (float) (int) (geo.fx + geo.fw - 6.0f);
    // The channel box is right-aligned, ending 6 px inside the face's right edge.
    c.channel = { right - textWidth (channel), top, textWidth (channel), height };

    // The badge sits under the pivot unless the calibration would run into
    // it on a narrow face; then it and its legend move right to clear it.
    const float by = pivotOnTop ? geo.fy + 0.88f * fh : geo.fy + 0.12f * fh;
    c.badge = juce::Rectangle<float> (0.13f * fh, 0.19f * fh).withCentre ({ geo.mx, by });
    // The badge moves only when it overlaps the calibration vertically, and then only rightwards,
    // far enough to start 3 px past the calibration's right edge.
    if (c.badge.getBottom() > c.calibration.getY() && c.badge.getY() < c.calibration.getBottom())
        c.badge.translate (juce::jmax (0.0f, c.calibration.getRight() + 3.0f - c.badge.getX()), 0.0f);
    // The legend's left edge is set from the badge centre, so it moves with the badge.
    c.legend = { c.badge.getCentreX() + 0.22f * fh - 1.1f * fs, by - (fs + 2.0f) / 2.0f, textWidth ("VU"), fs + 2.0f };
    return c;
}

namespace
{
void drawFace (juce::Graphics& g, juce::Rectangle<float> area, const Geometry& geo, const SlatePalette& pal, bool pivotOnTop)
{
    g.setColour (pal.bezel);
    g.fillRoundedRectangle (area, 4.0f);

    const juce::Rectangle<float> face (geo.fx, geo.fy, geo.fw, geo.fh);
    const float fh = geo.fh;
    const float mx = geo.mx;
    if (pal.phosphor)
    {
        // Phosphor faces darken downward and then get a radial glow centred at gy that fades to
        // transparent by ge.
        g.setGradientFill (juce::ColourGradient::vertical (pal.face, face.getY(), pal.face.darker (0.4f), face.getBottom()));
        g.fillRoundedRectangle (face, 4.0f);

        const float gy = pivotOnTop ? geo.fy + 0.2f * fh : geo.fy + 0.8f * fh;
        const float ge = pivotOnTop ? geo.fy + fh : geo.fy;
        const auto tint = pal.ink.withMultipliedSaturation (0.75f);
        juce::ColourGradient glow (tint.withMultipliedBrightness (0.3f).withAlpha (0.85f), mx, gy,
                                   juce::Colours::transparentBlack, mx, ge, true);
        glow.addColour (0.55, tint.withMultipliedBrightness (0.19f).withAlpha (0.45f));
        g.setGradientFill (glow);
        g.fillRoundedRectangle (face, 4.0f);
    }
    else
    {
        g.setColour (pal.face);
        g.fillRoundedRectangle (face, 3.0f);
        // Paper faces get a white sheen that fades from 35 % at the top to nothing at the bottom.
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.35f), face.getY(),
                                                           juce::Colours::white.withAlpha (0.0f), face.getBottom()));
        g.fillRoundedRectangle (face, 3.0f);
    }

    g.setColour (pal.rim);
    g.drawRoundedRectangle (face, 3.0f, 1.0f);
}

// Zero itself counts as red-zone.
juce::Colour inkFor (const SlatePalette& pal, float v) { return v < 0.0f ? pal.ink : pal.redZone; }

// Arc, ticks and figures.
void drawScale (juce::Graphics& g, const Geometry& geo, const SlatePalette& pal)
{
    const float R = geo.radius;
    const float fh = geo.fh;

    // Thin ink up to 0 VU, thick red above. Interpolated in scale position,
    // so the points follow the needle's angle law.
    const auto arc = [&] (float p0, float p1) {
        juce::Path path;
        // 49 points make 48 segments, evenly spaced in scale position from p0 to p1.
        for (int i = 0; i < 49; ++i)
        {
            const float p = p0 + (p1 - p0) * (float) i / 48.0f;
            const auto pt = geo.at (R, p * 2.0f * kMaxAngle - kMaxAngle);
            if (i == 0)
                path.startNewSubPath (pt);
            else
                path.lineTo (pt);
        }
        return path;
    };
    g.setColour (pal.ink);
    g.strokePath (arc (0.0f, kZeroPos), juce::PathStrokeType (1.6f));
    g.setColour (pal.redZone);
    g.strokePath (arc (kZeroPos, 1.0f), juce::PathStrokeType (3.2f));

    for (float v : kMajorTicks)
    {
        const float th = vuScaleAngle (v);
        g.setColour (inkFor (pal, v));
        // Major ticks run inward from the arc by 8 % of the face height; minor ticks, drawn later,
        // run 4.5 %.
        g.drawLine ({ geo.at (R, th), geo.at (R - 0.08f * fh, th) }, v < 0.0f ? 1.3f : 1.6f);
    }

    const auto font = labelFont (geo);
    g.setFont (font);
    // Labels are drawn after the major ticks and before the minor ones, in the colour for their
    // side of zero.
    placeLabels (geo, font, [&] (int v, const juce::String& text, juce::Rectangle<float> box) {
        g.setColour (inkFor (pal, (float) v));
        g.drawText (text, box, juce::Justification::centred, false);
    });

    for (float v : kMinorTicks)
    {
        const float th = vuScaleAngle (v);
        g.setColour (inkFor (pal, v));
        g.drawLine ({ geo.at (R, th), geo.at (R - 0.045f * fh, th) }, 1.0f);
    }
}

// The bottom row: badge and legend in the middle, calibration and channel in the corners.
void drawCaptions (juce::Graphics& g, const Geometry& geo, const SlatePalette& pal, const SlateCaptions& c)
{
    const float fs = geo.fontSize;
    g.setColour (pal.ink.withAlpha (0.7f));
    g.drawRoundedRectangle (c.badge, 2.0f, 1.0f);
    g.setFont (juce::Font (0.7f * fs, juce::Font::bold));
    g.drawText ("VL", c.badge, juce::Justification::centred, false);
    g.setColour (pal.ink.withAlpha (0.8f));
    g.setFont (juce::Font (0.8f * fs, juce::Font::bold));
    g.drawText ("VU", c.legend, juce::Justification::centredLeft, false);

    g.setColour (pal.caption);
    g.drawText (c.calibrationText, c.calibration, juce::Justification::centredLeft, false);
    g.drawText (c.channelText, c.channel, juce::Justification::centredRight, false);
}

// The needle with a soft shadow.
void drawNeedle (juce::Graphics& g, const Geometry& geo, const SlatePalette& pal, float vu)
{
    const float theta = vuScaleAngle (vu);
    const juce::Line<float> needle (juce::Point<float> (geo.mx, geo.pivotY), geo.at (geo.radius + kNeedleOverhang * geo.fh, theta));
    // The shadow is the same line offset 1.5 px down and right, darker on phosphor faces, and it
    // is drawn first so the needle covers it.
    g.setColour (juce::Colours::black.withAlpha (pal.phosphor ? 0.35f : 0.18f));
    g.drawLine ({ needle.getStart().translated (1.5f, 1.5f), needle.getEnd().translated (1.5f, 1.5f) }, 2.2f);
    g.setColour (pal.needle);
    g.drawLine (needle, pal.phosphor ? 2.0f : 1.5f);
}
} // namespace

void drawSlateVU (juce::Graphics& g, juce::Rectangle<float> area, float vu, const juce::String& channel,
                  float calibration, const SlatePalette& pal, bool pivotOnTop)
{
    const auto geo = geometryFor (area, pivotOnTop);
    drawFace (g, area, geo, pal, pivotOnTop);

    g.saveState();
    // Clipping to the face keeps the scale and needle inside it even when the pivot lies outside;
    // restoreState lifts the clip before the cap is drawn.
    g.reduceClipRegion (juce::Rectangle<float> (geo.fx, geo.fy, geo.fw, geo.fh).toNearestInt());
    drawScale (g, geo, pal);
    // The captions are recomputed from the area on each paint through slateCaptions, the same
    // function that callers can query.
    drawCaptions (g, geo, pal, slateCaptions (area, pivotOnTop, calibration, channel));
    drawNeedle (g, geo, pal, vu);
    g.restoreState();

    // A round cap at the top centre of the area stands for a pivot on top; it is drawn after
    // restoreState, outside the face clip.
    if (pivotOnTop)
    {
        g.setColour (pal.needle);
        g.fillEllipse (geo.mx - 5.0f, area.getY() - 1.0f, 10.0f, 10.0f);
        g.setColour (juce::Colours::black);
        g.fillEllipse (geo.mx - 3.0f, area.getY() + 1.0f, 6.0f, 6.0f);
    }
}
} // namespace qvr::master::faces
