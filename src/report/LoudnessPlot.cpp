/*
 * Draws a one-page loudness report onto a cairo context and returns it as PNG or A4-landscape PDF
 * bytes. drawReportPage takes a process-wide mutex and picks pngPage or pdfPage; each creates a
 * surface, runs drawPage and returns an empty string if cairo reports any failure. drawPage builds
 * a PlotFrame from the programme length, the loudest momentary reading, the integrated level and
 * the targets, and every later step maps seconds and LUFS to page positions through that frame's x
 * and y. writeFileSafely refuses empty bytes and replaces the target only after the whole file has
 * been written and flushed.
 */
#include "report/LoudnessPlot.h"

#include "editor/ui/Palette.h"
#include "report/PlotParts.h"
#include "engines/MeterConstants.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace qvr::report
{
namespace
{
using namespace parts;

// When no palette has the name, the first palette is used, so a renamed palette changes a colour
// instead of failing.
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
    // Example: 95 s gives 10 s ticks (9.5 ticks); 3600 s skips 300 (12 ticks) and takes 600 (6
    // ticks). Past 144000 s the step is whole hours, so 200000 s gives 6 h.
    static const double steps[] = { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400 };
    for (const double s : steps)
        if (seconds / s <= 10.0)
            return s;
    return std::ceil (seconds / 10.0 / 3600.0) * 3600.0;
}

void drawAxes (Canvas& g, const PlotFrame& f, const PlotColours& c)
{
    g.colour (c.panel);
    g.fillRect (f.area);
    g.fillRect (f.tpLane);

    const float span = f.top - f.bottom;
    // forProgramme keeps the span between 24 and 72, so rows are 6 dB apart up to 54 dB and 12 dB
    // beyond.
    const float yStep = span > 54.0f ? 12.0f : 6.0f;
    g.font (Face::mono, 14.0f);
    // On multiples of the step, so 0 LUFS is labelled whenever it shows.
    for (float v = std::floor (f.top / yStep) * yStep; v >= f.bottom - 0.01f; v -= yStep)
    {
        // Rounded, then offset by half a pixel, so a one-pixel line fills a single row instead of
        // blurring across two.
        const float y = std::round (f.y (v)) + 0.5f;
        g.colour (c.grid);
        g.line (f.area.getX(), y, f.area.getRight(), y, 1.0f);
        g.colour (c.textDim);
        g.text (juce::String ((int) v), { f.area.getX() - 54.0f, y - 9.0f, 46.0f, 18.0f }, juce::Justification::centredRight);
    }

    // Ticks start at 0. The 1e-9 slack keeps the tick at exactly f.seconds when repeated addition
    // lands a hair past it.
    const double step = timeStep (f.seconds);
    for (double t = 0.0; t <= f.seconds + 1e-9; t += step)
    {
        const float x = std::round (f.x (t)) + 0.5f;
        g.colour (c.grid);
        g.line (x, f.area.getY(), x, f.area.getBottom(), 1.0f);
        g.colour (c.textDim);
        g.text (timeLabel (t, withHours (f.seconds)), { x - 40.0f, f.area.getBottom() + 6.0f, 80.0f, 18.0f },
                juce::Justification::centred);
    }

    g.colour (c.textDim);
    g.font (Face::sans, 15.0f);
    g.text ("time (" + juce::String (withHours (f.seconds) ? "h:mm:ss" : "m:ss") + ")",
            { f.area.getX(), f.area.getBottom() + 26.0f, f.area.getWidth(), 18.0f }, juce::Justification::centred);
    {
        // The level axis's title runs up its side, as on a printed chart.
        g.save();
        // The title's centre sits a fixed 18 units from the page's left edge, level with the
        // middle of the plot area.
        const auto centre = juce::Point<float> (18.0f, f.area.getCentreY());
        g.rotateAround (-juce::MathConstants<float>::halfPi, centre.x, centre.y);
        g.text ("LUFS", { centre.x - 40.0f, centre.y - 9.0f, 80.0f, 18.0f }, juce::Justification::centred);
        g.restore();
    }
    g.text ("TP", { f.area.getX() - 54.0f, f.tpLane.getCentreY() - 9.0f, 46.0f, 18.0f }, juce::Justification::centredRight);
}

// A reading at or below kNoSignal counts as no reading. So does an infinity; a NaN already fails
// the first comparison.
inline bool measured (float v) noexcept
{
    return v > kNoSignal && std::isfinite (v);
}

// While the points are sparser than the pixels, a line through them. Past
// that, per pixel column either the min-to-max span (`spans`), so a long
// programme shows its true excursions, or a line through the column means,
// which keeps the short-term level readable over an hour. No-signal points
// leave gaps.
void drawCurve (Canvas& g, const PlotFrame& f, const LoudnessTrace& trace, const std::vector<float>& values, juce::Colour colour,
                float thickness, bool spans)
{
    // A NaN y marks a no-signal point in the list handed to polyline.
    const float gap = std::nanf ("");
    std::vector<juce::Point<float>> points;
    const int columns = (int) f.area.getWidth();
    // Dense when there are more points than whole pixel columns, e.g. 3600 points across a
    // 600-pixel area.
    const bool dense = values.size() > (size_t) columns;
    g.colour (colour);
    if (! dense)
    {
        for (size_t i = 0; i < values.size(); ++i)
            points.push_back ({ f.x (trace.endOf (i)), measured (values[i]) ? f.y (values[i]) : gap });
        g.polyline (points, thickness);
        return;
    }

    for (int col = 0; col < columns; ++col)
    {
        // Column col covers [t0, t1). Example: 3600 s over 600 columns gives col 10 the span 60 to
        // 66 s. At 0.1 s per point that is points 600 up to 660, with last clamped to the array's
        // end. A point straddling a column edge is counted in both columns.
        const double t0 = f.seconds * col / columns, t1 = f.seconds * (col + 1) / columns;
        const auto first = (size_t) std::max (0.0, std::floor (t0 / trace.secondsPerPoint));
        const auto last = std::min (values.size(), (size_t) std::ceil (t1 / trace.secondsPerPoint));
        // Sentinels outside any real reading; they are only read when count > 0.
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
        // The bar runs from the column's highest to lowest reading, widened by the line thickness
        // so a flat column still shows. An empty column draws nothing in span mode and a NaN gap
        // in mean mode.
        if (spans && count > 0)
            g.fillRect (x, f.y (hi) - thickness / 2.0f, 1.0f, f.y (lo) - f.y (hi) + thickness);
        else if (! spans)
            points.push_back ({ x + 0.5f, count > 0 ? f.y ((float) (sum / count)) : gap });
    }
    if (! spans)
        g.polyline (points, thickness);
}

// Each step above the ceiling gets a mark in the lane; above full scale the
// mark is red, and drawn last so it stays visible among its neighbours.
void drawOvers (Canvas& g, const PlotFrame& f, const LoudnessTrace& trace, const PlotColours& c)
{
    // Two passes over every step: near-overs in the first, steps above 0 dBTP in the second, so
    // any red mark lands on top.
    for (const bool aboveFullScale : { false, true })
    {
        g.colour (aboveFullScale ? c.over : c.nearOver);
        for (size_t i = 0; i < trace.truePeak.size(); ++i)
        {
            const float tp = trace.truePeak[i];
            // Written as a negated comparison so NaN readings are skipped too.
            if (! (tp > (aboveFullScale ? 0.0f : kTruePeakCeiling)))
                continue;
            const float x1 = f.x (trace.endOf (i));
            // At least 2 units wide, so a step narrower than a pixel on a long programme still
            // leaves a mark.
            const float x0 = std::min (f.x (trace.startOf (i)), x1 - 2.0f);
            g.fillRect ({ x0, f.tpLane.getY(), x1 - x0, f.tpLane.getHeight() });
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
void drawLineLabels (Canvas& g, const PlotFrame& f, std::vector<LineLabel> labels)
{
    constexpr float kGap = 17.0f;
    // Sorted top to bottom, then each label is pushed at least kGap below the one above. Example:
    // lines at y 200 and 205 get labels at 200 and 217. Labels only move down.
    std::sort (labels.begin(), labels.end(), [] (const LineLabel& a, const LineLabel& b) { return a.y < b.y; });
    for (size_t i = 1; i < labels.size(); ++i)
        labels[i].y = std::max (labels[i].y, labels[i - 1].y + kGap);
    g.font (Face::mono, 14.0f);
    for (const auto& l : labels)
    {
        g.colour (l.colour);
        g.text (l.text, { f.area.getRight() + 8.0f, l.y - 9.0f, 120.0f, 18.0f }, juce::Justification::centredLeft);
    }
}

void drawLevelLines (Canvas& g, const PlotFrame& f, const PlotSummary& report, const std::vector<double>& targets,
                     const PlotColours& c)
{
    // Snapped to whole rows and two pixels thick, so they read crisp.
    std::vector<LineLabel> labels;
    for (const double target : targets)
    {
        // A target that maps outside the plot area gets neither a line nor a label.
        const float y = std::round (f.y ((float) target));
        if (y < f.area.getY() || y > f.area.getBottom())
            continue;
        g.colour (c.target);
        g.dashedLine (f.area.getX(), y, f.area.getRight(), y, 2.0f, 8.0f, 6.0f);
        labels.push_back ({ y, targetText (target) + " target", c.target });
    }
    // The integrated line is drawn only when there is a reading: a two-unit bar centred on the
    // rounded row.
    if (report.lufsI > kNoSignal)
    {
        const float y = std::round (f.y (report.lufsI));
        g.colour (c.integrated);
        g.fillRect (f.area.getX(), y - 1.0f, f.area.getWidth(), 2.0f);
        labels.push_back ({ y, "I " + juce::String (report.lufsI, 2), c.integrated });
    }
    drawLineLabels (g, f, std::move (labels));
}

void drawPlot (Canvas& g, const PlotFrame& f, const LoudnessTrace& trace, const PlotSummary& report,
               const std::vector<double>& targets, const PlotColours& c)
{
    drawAxes (g, f, c);
    drawOvers (g, f, trace, c);
    // The range band and the curves are clipped to the plot area. Level lines and their labels
    // come after restore, because the labels sit to the right of the area.
    g.save();
    g.clip (f.area);
    if (trace.hasRange())
    {
        // f.y grows downward, so rangeHigh gives the band's top edge and rangeLow its bottom.
        const juce::Rectangle<float> band (f.area.getX(), f.y (trace.rangeHigh), f.area.getWidth(),
                                           f.y (trace.rangeLow) - f.y (trace.rangeHigh));
        g.colour (c.range);
        g.fillRect (band);
        g.colour (c.rangeEdge);
        for (const float y : { band.getY(), band.getBottom() })
            g.line (band.getX(), std::round (y) + 0.5f, band.getRight(), std::round (y) + 0.5f, 1.0f);
    }
    // Momentary goes first, as per-column spans, so the short-term mean line is drawn over it.
    drawCurve (g, f, trace, trace.momentary, c.momentary, 1.5f, true);
    drawCurve (g, f, trace, trace.shortTerm, c.shortTerm, 2.4f, false);
    g.restore();
    drawLevelLines (g, f, report, targets, c);
    drawDamage (g, f, report, c);
    drawMaxima (g, f, trace, report, c);
    drawLegend (g, f, ! report.damage.isEmpty(), c);
}

void drawPage (cairo_t* cr, const LoudnessTrace& trace, const PlotSummary& report, const std::vector<double>& targets)
{
    const auto& c = plotColours();
    Canvas g (cr);
    g.colour (c.background);
    // Fills the whole surface, margins included, with the background colour set just above.
    cairo_paint (cr);
    drawHeader (g, report, trace, targets, c);
    // The layout is always in kPlotWidth by kPlotHeight units; pdfPage scales those units onto the
    // paper.
    drawPlot (g, PlotFrame::forProgramme (kPlotWidth, kPlotHeight, report.seconds, report.lufsMaxM, report.lufsI, targets), trace,
              report, targets, c);
}

// cairo's stream callback: closure is the std::string being filled, and every chunk is appended.
cairo_status_t appendBytes (void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*> (closure)->append ((const char*) data, length);
    return CAIRO_STATUS_SUCCESS;
}

std::string pngPage (const LoudnessTrace& trace, const PlotSummary& report, const std::vector<double>& targets)
{
    std::string bytes;
    // RGB24 has no alpha channel, so the PNG is opaque.
    auto* surface = cairo_image_surface_create (CAIRO_FORMAT_RGB24, kPlotWidth, kPlotHeight);
    auto* cr = cairo_create (surface);
    drawPage (cr, trace, report, targets);
    // The context's status is read before the context is destroyed. On failure the result is
    // empty, which writeFileSafely then refuses.
    const bool drawn = cairo_status (cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy (cr);
    if (! drawn || cairo_surface_write_to_png_stream (surface, appendBytes, &bytes) != CAIRO_STATUS_SUCCESS)
        bytes.clear();
    cairo_surface_destroy (surface);
    return bytes;
}

std::string pdfPage (const LoudnessTrace& trace, const PlotSummary& report, const std::vector<double>& targets)
{
    // A4 landscape in points; the page's units scaled onto it.
    constexpr double kA4Width = 841.89, kA4Height = 595.28;
    std::string bytes;
    auto* surface = cairo_pdf_surface_create_for_stream (appendBytes, &bytes, kA4Width, kA4Height);
    cairo_pdf_surface_set_metadata (surface, CAIRO_PDF_METADATA_TITLE, report.title.toRawUTF8());
    cairo_pdf_surface_set_metadata (surface, CAIRO_PDF_METADATA_CREATOR, ("Varnolt " + report.version).toRawUTF8());
    auto* cr = cairo_create (surface);
    // Each axis is scaled on its own, so the whole plot page fills the A4 sheet.
    cairo_scale (cr, kA4Width / kPlotWidth, kA4Height / kPlotHeight);
    drawPage (cr, trace, report, targets);
    const bool drawn = cairo_status (cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy (cr);
    // Finishing pushes the rest of the PDF through appendBytes. Only after that are the bytes
    // complete and the surface's status final.
    cairo_surface_finish (surface);
    const bool written = cairo_surface_status (surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy (surface);
    if (! drawn || ! written)
        bytes.clear();
    return bytes;
}
} // namespace

juce::String targetText (double lufs)
{
    // Two decimals (a "-0.00" read as "0.00"), then trailing zeros dropped.
    char text[64];
    // Examples: -14 gives "-14.00" and then "-14"; -23.5 gives "-23.5"; -0.001 prints as "-0.00",
    // becomes "0.00" and ends as "0".
    std::snprintf (text, sizeof (text), "%.2f", lufs);
    juce::String s (text);
    if (s == "-0.00")
        s = "0.00";
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s;
}

Readings readingsOf (const PlotSummary& s)
{
    Readings r;
    r.lufsI = s.lufsI;
    r.tpMax = s.tpMax;
    r.lufsMaxS = s.lufsMaxS;
    r.lufsMaxM = s.lufsMaxM;
    r.lra = s.lra;
    return r;
}

juce::String clockText (double seconds)
{
    // Example: 125.5 s gives minutes 2 and seconds 5.5, printed "2:05.50". The seconds are
    // zero-padded to five characters.
    const int minutes = (int) (seconds / 60.0);
    char text[48];
    std::snprintf (text, sizeof (text), "%d:%05.2f", minutes, seconds - 60.0 * minutes);
    return text;
}

juce::String dateText (juce::Time when)
{
    // A zero offset is written as "UTC"; any other offset is written as the offset string.
    const int offset = when.getUTCOffsetSeconds();
    return when.formatted ("%Y-%m-%d %H:%M") + " " + (offset == 0 ? juce::String ("UTC") : when.getUTCOffsetString (true));
}

float PlotFrame::x (double t) const noexcept
{
    // The time is clamped to the programme, so points past the end sit on the right edge.
    return area.getX() + (float) (juce::jlimit (0.0, 1.0, t / seconds)) * area.getWidth();
}

float PlotFrame::y (float lufs) const noexcept
{
    // Not clamped: top maps to the area's top and bottom to its bottom, and levels outside that
    // range fall outside the area, where drawPlot's clip hides them.
    return area.getY() + (top - lufs) / (top - bottom) * area.getHeight();
}

PlotFrame PlotFrame::forProgramme (int width, int height, double programmeSeconds, float maxMomentary, float integrated,
                                   const std::vector<double>& targets)
{
    // The header takes the page's upper part; the time axis, the damage
    // lane and the legend the lines under the curves.
    constexpr float kPlotTop = 338.0f, kUnder = 122.0f;
    PlotFrame f;
    // 72 units on the left hold the level labels and 130 on the right hold the line labels. The
    // plot area starts 22 below the lane's top.
    f.tpLane = { 72.0f, kPlotTop, (float) width - 72.0f - 130.0f, 14.0f };
    f.area = { f.tpLane.getX(), kPlotTop + 22.0f, f.tpLane.getWidth(), (float) height - kPlotTop - 22.0f - kUnder };
    f.damageLane = { f.area.getX(), f.area.getBottom() + 50.0f, f.area.getWidth(), 10.0f };
    // A zero or negative length is drawn as one second, so x never divides by zero.
    f.seconds = programmeSeconds > 0.0 ? programmeSeconds : 1.0;

    // The top is rounded up to a multiple of 3 with 1 dB headroom, and is never below 0. Example:
    // a max momentary of -8.3 gives -6, raised to 0; +2 gives 3.
    f.top = std::max (0.0f, std::ceil ((maxMomentary + 1.0f) / 3.0f) * 3.0f);
    // The lowest of the integrated level (else the max momentary, else the default target) and
    // every target, less 20 and floored to 6 dB, with the span kept between 24 and 72. Example:
    // top 0, integrated -23, target -24 gives -44, floored to -48.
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
        p.pass = house.accent;
        p.fail = house.warn;
        p.damage = house.warn;
        return p;
    }();
    return c;
}

std::string drawReportPage (const LoudnessTrace& trace, const PlotSummary& summary, const std::vector<double>& targets,
                            PageFormat format)
{
    // One page at a time: the shared typefaces are read by one drawing.
    static std::mutex drawing;
    // Serialises PNG and PDF drawing from every thread that calls here.
    const std::lock_guard<std::mutex> one (drawing);
    return format == PageFormat::pdf ? pdfPage (trace, summary, targets) : pngPage (trace, summary, targets);
}

std::optional<PageFormat> pageFormatOf (const juce::File& file)
{
    if (file.hasFileExtension ("png"))
        return PageFormat::png;
    if (file.hasFileExtension ("pdf"))
        return PageFormat::pdf;
    return std::nullopt;
}

bool writeFileSafely (const std::string& bytes, const juce::File& out)
{
    if (bytes.empty())
        return false;
    // The temporary file is created alongside out. An early return leaves the target untouched,
    // and the temporary is removed when temp goes out of scope.
    juce::TemporaryFile temp (out);
    {
        juce::FileOutputStream stream (temp.getFile());
        if (! stream.openedOk() || ! stream.write (bytes.data(), bytes.size()))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

bool writePng (const juce::Image& image, const juce::File& out)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        return false;
    // The image is encoded in memory first, so a failed encoding never touches the file.
    return writeFileSafely (std::string ((const char*) stream.getData(), stream.getDataSize()), out);
}
} // namespace qvr::report
