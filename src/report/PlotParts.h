#pragma once

#include "report/LoudnessPlot.h"

#include <juce_graphics/juce_graphics.h>

#include <mutex>

// What the picture's drawing files share; not for use outside the report.
namespace qvr::report::parts
{
inline constexpr float kNoSignal = qvr::levels::kSilence; // at or below: the meter's -100 floor

// The picture's two faces: the framework's sans-serif for labels, the
// house monospaced face for numbers. They come from typefaces of the
// picture's own, never shared with the editor: a typeface's glyphs are
// loaded on first use, and two threads loading glyphs of one face at once
// corrupt it. drawLoudnessPlot draws under a lock of its own, so the
// picture's typefaces are used by one thread at a time.
juce::Font labelFont (float height, bool bold = false);
// Held while a picture is drawn, and while its typefaces are made.
std::mutex& drawingLock();
juce::Font monoFont (float height, bool bold = false);

// Writes `text` in the graphics' current font as drawText would, but as
// filled outlines: drawText goes through the framework's one glyph cache,
// shared by every thread that draws text, and a glyph the editor's painting
// evicts on the message thread is freed under a picture being drawn on the
// report's thread. Outlines come from the picture's own typefaces and touch
// no shared cache. Each glyph sits on whole pixels, as cached glyphs do.
void drawWords (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                bool ellipsis = false);

// "1:05", or "0:01:05" when the programme runs an hour or more, so that
// every label of an axis reads the same way.
inline bool withHours (double programmeSeconds)
{
    return programmeSeconds >= 3600.0;
}

juce::String timeLabel (double seconds, bool hours);

// The title, the summary with the times of the maxima, and the delivery
// verdict for each target, above the plot.
void drawHeader (juce::Graphics& g, const PlotSummary& summary, const Maxima& maxima, const LoudnessTrace& trace,
                 const std::vector<double>& targets, int width, const PlotColours& c);
// Markers at the highest momentary value and the highest true peak.
void drawMaxima (juce::Graphics& g, const PlotFrame& f, const LoudnessTrace& trace, const Maxima& maxima, const PlotColours& c);
void drawLegend (juce::Graphics& g, const PlotFrame& f, int height, const PlotColours& c);
} // namespace qvr::report::parts
