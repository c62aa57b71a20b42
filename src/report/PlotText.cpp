// The words of the programme picture: its header (title, summary, the times
// of the maxima and the delivery verdicts), the markers at the maxima and
// the legend.
#include "report/PlotParts.h"

#include "editor/ui/Palette.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace qvr::report
{
namespace parts
{
namespace
{
// Made once each, by prepareFonts or the first picture, under the drawing lock.
juce::Font privateFont (const juce::String& name, float height, bool bold)
{
    static std::map<std::pair<juce::String, bool>, juce::Typeface::Ptr> faces;
    auto& face = faces[{ name, bold }];
    if (face == nullptr)
        face = juce::Font::getDefaultTypefaceForFont (juce::Font (name, 12.0f, bold ? juce::Font::bold : juce::Font::plain));
    return juce::Font (face).withHeight (height);
}
} // namespace

std::mutex& drawingLock()
{
    static std::mutex lock;
    return lock;
}

juce::Font labelFont (float height, bool bold)
{
    return privateFont (juce::Font::getDefaultSansSerifFontName(), height, bold);
}

juce::Font monoFont (float height, bool bold)
{
    return privateFont (qvr::shell::monoTypefaceName(), height, bold);
}

void drawWords (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                bool ellipsis)
{
    if (text.isEmpty())
        return;
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (g.getCurrentFont(), text, 0.0f, 0.0f, area.getWidth(), ellipsis);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
    juce::Path outlines;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        auto& glyph = glyphs.getGlyph (i);
        glyph.moveBy (std::round (glyph.getLeft()) - glyph.getLeft(), std::round (glyph.getBaselineY()) - glyph.getBaselineY());
        juce::Path one;
        glyph.createPath (one);
        outlines.addPath (one);
    }
    g.fillPath (outlines);
}

juce::String timeLabel (double seconds, bool hours)
{
    const int s = (int) std::lround (seconds);
    char text[32];
    if (hours)
        std::snprintf (text, sizeof (text), "%d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf (text, sizeof (text), "%d:%02d", s / 60, s % 60);
    return text;
}

namespace
{
juce::String level (float db, const char* unit)
{
    return (db > kNoSignal ? juce::String (db, 1) : juce::String ("-inf")) + " " + unit;
}

// " at 1:02": where the point holding a maximum begins.
juce::String at (const LoudnessTrace& trace, long point, bool hours)
{
    return point < 0 ? juce::String() : " at " + timeLabel (trace.startOf ((size_t) point), hours);
}

// A downward triangle with its tip on (x, y) and a word beside it.
void marker (juce::Graphics& g, float x, float y, const juce::String& text, juce::Colour colour, juce::Colour textColour)
{
    juce::Path tip;
    tip.addTriangle (x - 6.0f, y - 11.0f, x + 6.0f, y - 11.0f, x, y - 1.0f);
    g.setColour (colour);
    g.fillPath (tip);
    g.setColour (textColour);
    g.setFont (monoFont (13.0f, false));
    drawWords (g, text, juce::Rectangle<float> (x + 8.0f, y - 20.0f, 120.0f, 16.0f), juce::Justification::centredLeft, false);
}
} // namespace

void drawHeader (juce::Graphics& g, const PlotSummary& r, const Maxima& maxima, const LoudnessTrace& trace,
                 const std::vector<double>& targets, int width, const PlotColours& c)
{
    const bool hours = withHours (r.seconds);
    g.setColour (c.text);
    g.setFont (labelFont (22.0f, true));
    drawWords (g, r.title, juce::Rectangle<int> (24, 12, width - 420, 28).toFloat(), juce::Justification::centredLeft, true);
    g.setColour (c.textDim);
    g.setFont (monoFont (15.0f, false));
    drawWords (g, juce::String ((int) std::lround (r.sampleRate)) + " Hz  " + juce::String (r.channels) + " ch  "
                    + timeLabel (r.seconds, hours),
              juce::Rectangle<int> (width - 400, 12, 376, 28).toFloat(), juce::Justification::centredRight, false);

    juce::String summary;
    summary << "integrated " << level (r.lufsI, "LUFS") << "   range " << juce::String (r.lra, 1) << " LU"
            << "   max M " << level (r.lufsMaxM, "LUFS") << at (trace, maxima.momentary, hours) << "   max S "
            << level (r.lufsMaxS, "LUFS") << "   true peak " << level (r.tpMax, "dBTP") << at (trace, maxima.truePeak, hours)
            << "   PLR " << (std::isfinite (r.plr) ? juce::String (r.plr, 1) + " LU" : juce::String ("n/a"));
    g.setColour (c.text);
    drawWords (g, summary, juce::Rectangle<int> (24, 44, width - 48, 22).toFloat(), juce::Justification::centredLeft, true);

    juce::String delivery ("delivery");
    for (const double target : targets)
        delivery << "   " << deliveryText (checkDelivery (r, target));
    g.setColour (c.textDim);
    drawWords (g, delivery, juce::Rectangle<int> (24, 64, width - 48, 20).toFloat(), juce::Justification::centredLeft, true);
}

void drawMaxima (juce::Graphics& g, const PlotFrame& f, const LoudnessTrace& trace, const Maxima& maxima, const PlotColours& c)
{
    auto middle = [&trace] (long i) { return 0.5 * (trace.startOf ((size_t) i) + trace.endOf ((size_t) i)); };
    if (maxima.momentary >= 0)
    {
        const float lufs = trace.momentary[(size_t) maxima.momentary];
        marker (g, f.x (middle (maxima.momentary)), std::max (f.area.getY() + 12.0f, f.y (lufs)), "max M",
                c.momentary.withAlpha (1.0f), c.text);
    }
    if (maxima.truePeak >= 0)
        marker (g, f.x (middle (maxima.truePeak)), f.tpLane.getY(), "max TP", c.nearOver, c.text);
}

void drawLegend (juce::Graphics& g, const PlotFrame& f, int height, const PlotColours& c)
{
    enum class Swatch
    {
        line,
        dashes,
        band,
        mark
    };
    struct Entry
    {
        const char* text;
        juce::Colour colour;
        Swatch swatch;
    };
    const Entry entries[] = {
        { "momentary", c.momentary, Swatch::line },      { "short-term", c.shortTerm, Swatch::line },
        { "integrated", c.integrated, Swatch::line },    { "target", c.target, Swatch::dashes },
        { "loudness range", c.rangeEdge, Swatch::band }, { "true peak > -1 dBTP", c.nearOver, Swatch::mark },
        { "true peak > 0 dBTP", c.over, Swatch::mark },
    };
    g.setFont (labelFont (15.0f));
    float x = f.area.getX();
    const float y = (float) height - 20.0f;
    for (const auto& e : entries)
    {
        g.setColour (e.colour);
        if (e.swatch == Swatch::line)
            g.fillRect (x, y - 1.5f, 22.0f, 3.0f);
        else if (e.swatch == Swatch::dashes)
            for (float d = 0.0f; d < 22.0f; d += 8.0f)
                g.fillRect (x + d, y - 1.0f, 5.0f, 2.0f);
        else if (e.swatch == Swatch::band)
            g.fillRect (x, y - 7.0f, 22.0f, 14.0f);
        else
            g.fillRect (x + 8.0f, y - 7.0f, 6.0f, 14.0f);
        const float textWidth = labelFont (15.0f).getStringWidthFloat (e.text);
        g.setColour (c.text);
        drawWords (g, e.text, juce::Rectangle<float> (x + 30.0f, y - 9.0f, textWidth + 4.0f, 18.0f),
                    juce::Justification::centredLeft, false);
        x += 30.0f + textWidth + 28.0f;
    }
}
} // namespace parts

void prepareFonts()
{
    // Every graphics context starts with a default font, which reaches the
    // framework's typeface cache: a singleton made on first use, whose
    // pointer is then read without a lock. Made here, on the message thread
    // before any report thread exists, the cache is never first made by the
    // editor while a picture is being drawn.
    juce::ignoreUnused (juce::Font().getHeight());
    const std::lock_guard<std::mutex> g (parts::drawingLock());
    for (const bool bold : { false, true })
    {
        parts::labelFont (12.0f, bold);
        parts::monoFont (12.0f, bold);
    }
}
} // namespace qvr::report
