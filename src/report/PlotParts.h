#pragma once

#include "report/LoudnessPlot.h"

#include <cairo.h>

// What the page's drawing files share; not for use outside the report.
namespace qvr::report::parts
{
inline constexpr float kNoSignal = qvr::levels::kSilence; // at or below: the meter's -100 floor

// The page's faces, shipped inside the program, so a page reads the same on
// every machine.
enum class Face
{
    sans,
    sansBold,
    mono,
    monoBold
};

// A cairo context with the few strokes the page is made of, in the page's
// units (the PNG's pixels). Used by one thread at a time.
class Canvas
{
public:
    explicit Canvas (cairo_t* context) : cr (context) {}

    void colour (juce::Colour c);
    void font (Face face, float size);
    void fillRect (juce::Rectangle<float> r);
    void fillRect (float x, float y, float w, float h) { fillRect ({ x, y, w, h }); }
    void line (float x0, float y0, float x1, float y1, float thickness);
    void dashedLine (float x0, float y0, float x1, float y1, float thickness, float on, float off);
    void triangle (float x0, float y0, float x1, float y1, float x2, float y2);
    // A line through the points; a NaN point ends the current piece.
    void polyline (const std::vector<juce::Point<float>>& points, float thickness);

    // The width of `text` in the current font.
    float width (const juce::String& text);
    // `text` in the current font, placed in `area` as `justification` says
    // (vertically on its cap height); cut with an ellipsis when it does not
    // fit. Returns the width drawn.
    float text (const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);

    void save() { cairo_save (cr); }
    void restore() { cairo_restore (cr); }
    void clip (juce::Rectangle<float> r);
    void rotateAround (float angle, float x, float y);

    cairo_t* context() const { return cr; }

private:
    cairo_t* cr;
};

// "1:05", or "0:01:05" when the programme runs an hour or more, so that
// every label of an axis reads the same way.
inline bool withHours (double programmeSeconds)
{
    return programmeSeconds >= 3600.0;
}

juce::String timeLabel (double seconds, bool hours);

// The header: title and session line, the numbers, the verdicts.
void drawHeader (Canvas& g, const PlotSummary& summary, const LoudnessTrace& trace, const std::vector<double>& targets,
                 const PlotColours& c);
// Markers at the highest momentary value and the highest true peak.
void drawMaxima (Canvas& g, const PlotFrame& f, const LoudnessTrace& trace, const PlotSummary& summary, const PlotColours& c);
void drawLegend (Canvas& g, const PlotFrame& f, bool damaged, const PlotColours& c);
// Damage marks under the time axis, and their word.
void drawDamage (Canvas& g, const PlotFrame& f, const PlotSummary& summary, const PlotColours& c);

// Where the maxima are: the summary's own times, else the start of the
// trace's point that holds each.
struct MaximaTimes
{
    double momentary, shortTerm, truePeak; // NaN: none
};
MaximaTimes maximaTimes (const LoudnessTrace& trace, const PlotSummary& summary);
} // namespace qvr::report::parts
