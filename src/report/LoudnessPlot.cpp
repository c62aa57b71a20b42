#include "report/LoudnessPlot.h"

#include "editor/ui/Palette.h"
#include "report/PlotParts.h"
#include "engines/MeterConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

namespace qvr::report
{
namespace
{
using namespace parts;

const qvr::shell::Palette& paletteNamed (const char* name)
{
    for (const auto& p : qvr::shell::palettes())
        if (p.name == name)
            return p;
    return qvr::shell::palettes()[0];
}

// The smallest round step that leaves at most ten ticks.
double timeStep (double seconds)
{
    static const double steps[] = { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400 };
    for (const double s : steps)
        if (seconds / s <= 10.0)
            return s;
    return std::ceil (seconds / 10.0 / 3600.0) * 3600.0;
}

void drawAxes (juce::Graphics& g, const PlotFrame& f, const PlotColours& c)
{
    g.setColour (c.panel);
    g.fillRect (f.area);
    g.fillRect (f.tpLane);

    const float span = f.top - f.bottom;
    const float yStep = span > 54.0f ? 12.0f : 6.0f;
    g.setFont (monoFont (14.0f, false));
    // On multiples of the step, so 0 LUFS is labelled whenever it shows.
    for (float v = std::floor (f.top / yStep) * yStep; v >= f.bottom - 0.01f; v -= yStep)
    {
        const float y = f.y (v);
        g.setColour (c.grid);
        g.drawHorizontalLine ((int) y, f.area.getX(), f.area.getRight());
        g.setColour (c.textDim);
        drawWords (g, juce::String ((int) v), juce::Rectangle<float> (f.area.getX() - 54.0f, y - 9.0f, 46.0f, 18.0f),
                    juce::Justification::centredRight, false);
    }

    const double step = timeStep (f.seconds);
    for (double t = 0.0; t <= f.seconds + 1e-9; t += step)
    {
        const float x = f.x (t);
        g.setColour (c.grid);
        g.drawVerticalLine ((int) x, f.area.getY(), f.area.getBottom());
        g.setColour (c.textDim);
        drawWords (g, timeLabel (t, withHours (f.seconds)),
                    juce::Rectangle<float> (x - 40.0f, f.area.getBottom() + 6.0f, 80.0f, 18.0f), juce::Justification::centred,
                    false);
    }

    g.setColour (c.textDim);
    g.setFont (labelFont (15.0f));
    drawWords (g, "time (" + juce::String (withHours (f.seconds) ? "h:mm:ss" : "m:ss") + ")",
                juce::Rectangle<float> (f.area.getX(), f.area.getBottom() + 26.0f, f.area.getWidth(), 18.0f),
                juce::Justification::centred, false);
    {
        // The level axis's title runs up its side, as on a printed chart.
        juce::Graphics::ScopedSaveState turned (g);
        const auto centre = juce::Point<float> (18.0f, f.area.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        drawWords (g, "LUFS", juce::Rectangle<float> (centre.x - 40.0f, centre.y - 9.0f, 80.0f, 18.0f),
                    juce::Justification::centred, false);
    }
    drawWords (g, "TP", juce::Rectangle<float> (f.area.getX() - 54.0f, f.tpLane.getCentreY() - 9.0f, 46.0f, 18.0f),
                juce::Justification::centredRight, false);
}

inline bool measured (float v) noexcept
{
    return v > kNoSignal && std::isfinite (v);
}

// Appends to a polyline; a missing point ends the current piece.
void extend (juce::Path& path, bool& open, std::optional<juce::Point<float>> p)
{
    if (p && open)
        path.lineTo (*p);
    else if (p)
        path.startNewSubPath (*p);
    open = p.has_value();
}

// While the points are sparser than the pixels, a line through them. Past
// that, per pixel column either the min-to-max span (`spans`), so a long
// programme shows its true excursions, or a line through the column means,
// which keeps the short-term level readable over an hour. No-signal points
// leave gaps.
void drawCurve (juce::Graphics& g, const PlotFrame& f, const LoudnessTrace& trace, const std::vector<float>& values,
                juce::Colour colour, float thickness, bool spans)
{
    juce::Path path;
    bool open = false;
    const int columns = (int) f.area.getWidth();
    const bool dense = values.size() > (size_t) columns;
    if (! dense)
        for (size_t i = 0; i < values.size(); ++i)
            extend (path, open,
                    measured (values[i]) ? std::optional (juce::Point<float> (f.x (trace.endOf (i)), f.y (values[i])))
                                         : std::nullopt);

    for (int col = 0; dense && col < columns; ++col)
    {
        const double t0 = f.seconds * col / columns, t1 = f.seconds * (col + 1) / columns;
        const auto first = (size_t) std::max (0.0, std::floor (t0 / trace.secondsPerPoint));
        const auto last = std::min (values.size(), (size_t) std::ceil (t1 / trace.secondsPerPoint));
        float lo = 1000.0f, hi = -1000.0f;
        double sum = 0.0;
        int count = 0;
        for (size_t i = first; i < last; ++i)
            if (measured (values[i]))
            {
                lo = std::min (lo, values[i]);
                hi = std::max (hi, values[i]);
                sum += values[i];
                ++count;
            }
        const float x = f.area.getX() + (float) col;
        if (spans && count > 0)
            path.addRectangle (x, f.y (hi) - thickness / 2.0f, 1.0f, f.y (lo) - f.y (hi) + thickness);
        else if (! spans)
            extend (path, open,
                    count > 0 ? std::optional (juce::Point<float> (x + 0.5f, f.y ((float) (sum / count)))) : std::nullopt);
    }

    g.setColour (colour);
    if (dense && spans)
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Each step above the ceiling gets a mark in the lane; above full scale the
// mark is red, and drawn last so it stays visible among its neighbours.
void drawOvers (juce::Graphics& g, const PlotFrame& f, const LoudnessTrace& trace, const PlotColours& c)
{
    for (const bool aboveFullScale : { false, true })
    {
        g.setColour (aboveFullScale ? c.over : c.nearOver);
        for (size_t i = 0; i < trace.truePeak.size(); ++i)
        {
            const float tp = trace.truePeak[i];
            if (! (tp > (aboveFullScale ? 0.0f : kTruePeakCeiling)))
                continue;
            const float x1 = f.x (trace.endOf (i));
            const float x0 = std::min (f.x (trace.startOf (i)), x1 - 2.0f);
            g.fillRect (juce::Rectangle<float> (x0, f.tpLane.getY(), x1 - x0, f.tpLane.getHeight()));
        }
    }
}

struct LineLabel
{
    float y;
    juce::String text;
    juce::Colour colour;
};

// Labels right of the area at their lines' heights, pushed apart so that
// close values (-14 and -16) stay readable.
void drawLineLabels (juce::Graphics& g, const PlotFrame& f, std::vector<LineLabel> labels)
{
    constexpr float kGap = 17.0f;
    std::sort (labels.begin(), labels.end(), [] (const LineLabel& a, const LineLabel& b) { return a.y < b.y; });
    for (size_t i = 1; i < labels.size(); ++i)
        labels[i].y = std::max (labels[i].y, labels[i - 1].y + kGap);
    g.setFont (monoFont (14.0f, false));
    for (const auto& l : labels)
    {
        g.setColour (l.colour);
        drawWords (g, l.text, juce::Rectangle<float> (f.area.getRight() + 8.0f, l.y - 9.0f, 120.0f, 18.0f),
                    juce::Justification::centredLeft, false);
    }
}

void drawLevelLines (juce::Graphics& g, const PlotFrame& f, const PlotSummary& report, const std::vector<double>& targets,
                     const PlotColours& c)
{
    // Snapped to whole rows and two pixels thick, so they read crisp.
    std::vector<LineLabel> labels;
    for (const double target : targets)
    {
        const float y = std::round (f.y ((float) target));
        if (y < f.area.getY() || y > f.area.getBottom())
            continue;
        const float dashes[] = { 8.0f, 6.0f };
        g.setColour (c.target);
        g.drawDashedLine ({ f.area.getX(), y, f.area.getRight(), y }, dashes, 2, 2.0f);
        labels.push_back ({ y, targetText (target) + " target", c.target });
    }
    if (report.lufsI > kNoSignal)
    {
        const float y = std::round (f.y (report.lufsI));
        g.setColour (c.integrated);
        g.fillRect (f.area.getX(), y - 1.0f, f.area.getWidth(), 2.0f);
        labels.push_back ({ y, "I " + juce::String (report.lufsI, 1), c.integrated });
    }
    drawLineLabels (g, f, std::move (labels));
}

} // namespace

juce::String targetText (double lufs)
{
    // Two decimals (a "-0.00" read as "0.00"), then trailing zeros dropped.
    char text[64];
    std::snprintf (text, sizeof (text), "%.2f", lufs);
    juce::String s (text);
    if (s == "-0.00")
        s = "0.00";
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s;
}

float PlotFrame::x (double t) const noexcept
{
    return area.getX() + (float) (juce::jlimit (0.0, 1.0, t / seconds)) * area.getWidth();
}

float PlotFrame::y (float lufs) const noexcept
{
    return area.getY() + (top - lufs) / (top - bottom) * area.getHeight();
}

PlotFrame PlotFrame::forProgramme (int width, int height, double programmeSeconds, float maxMomentary, float integrated,
                                   const std::vector<double>& targets)
{
    PlotFrame f;
    f.tpLane = { 72.0f, 104.0f, (float) width - 72.0f - 130.0f, 14.0f };
    f.area = { f.tpLane.getX(), 126.0f, f.tpLane.getWidth(), (float) height - 126.0f - 84.0f };
    f.seconds = programmeSeconds > 0.0 ? programmeSeconds : 1.0;

    f.top = std::max (0.0f, std::ceil ((maxMomentary + 1.0f) / 3.0f) * 3.0f);
    float lowest = integrated > kNoSignal ? integrated : (maxMomentary > kNoSignal ? maxMomentary : qvr::levels::kDefaultTarget);
    for (const double t : targets)
        lowest = std::min (lowest, (float) t);
    f.bottom = juce::jlimit (f.top - 72.0f, f.top - 24.0f, std::floor ((lowest - 20.0f) / 6.0f) * 6.0f);
    return f;
}

const PlotColours& plotColours()
{
    // The editor's house palette, with accents of its sister palettes for
    // the curves that need telling apart.
    static const PlotColours c = [] {
        const auto& house = qvr::shell::palettes()[0];
        PlotColours p;
        p.background = house.background;
        p.panel = house.panel;
        p.text = house.text;
        p.textDim = house.textDim;
        p.grid = house.textDim.withAlpha (0.3f);
        p.shortTerm = house.accent;
        p.momentary = paletteNamed ("Cyan").accent.withAlpha (0.85f);
        p.integrated = house.text;
        p.target = paletteNamed ("Gold").accent;
        p.range = house.accent.withAlpha (0.12f);
        p.rangeEdge = house.accentDim;
        p.nearOver = paletteNamed ("Amber").accent;
        p.over = house.warn;
        return p;
    }();
    return c;
}

juce::Image drawLoudnessPlot (const LoudnessTrace& trace, const PlotSummary& report, const std::vector<double>& targets)
{
    // One picture at a time in the process: see labelFont.
    const std::lock_guard<std::mutex> drawing (drawingLock());
    const auto& c = plotColours();
    const auto f = PlotFrame::forProgramme (kPlotWidth, kPlotHeight, report.seconds, report.lufsMaxM, report.lufsI, targets);
    juce::Image image (juce::Image::RGB, kPlotWidth, kPlotHeight, false);
    juce::Graphics g (image);
    g.fillAll (c.background);

    const auto maxima = findMaxima (trace);
    drawHeader (g, report, maxima, trace, targets, kPlotWidth, c);
    drawAxes (g, f, c);
    drawOvers (g, f, trace, c);
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (f.area.toNearestInt());
        if (trace.hasRange())
        {
            const float low = trace.rangeLow, high = trace.rangeHigh;
            const juce::Rectangle<float> band (f.area.getX(), f.y (high), f.area.getWidth(), f.y (low) - f.y (high));
            g.setColour (c.range);
            g.fillRect (band);
            g.setColour (c.rangeEdge);
            g.drawHorizontalLine ((int) band.getY(), band.getX(), band.getRight());
            g.drawHorizontalLine ((int) band.getBottom(), band.getX(), band.getRight());
        }
        drawCurve (g, f, trace, trace.momentary, c.momentary, 1.5f, true);
        drawCurve (g, f, trace, trace.shortTerm, c.shortTerm, 2.4f, false);
    }
    drawLevelLines (g, f, report, targets, c);
    drawMaxima (g, f, trace, maxima, c);
    drawLegend (g, f, kPlotHeight, c);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& out)
{
    juce::TemporaryFile temp (out);
    {
        juce::FileOutputStream stream (temp.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace qvr::report
