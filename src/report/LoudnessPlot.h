#pragma once

#include "report/LoudnessTrace.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <vector>

// The programme picture: momentary and short-term loudness over time, the
// integrated value and the targets as lines, the loudness range as a band and
// the true-peak overs in a lane above, in the editor's colours.
namespace qvr::report
{
// The numbers the picture's header shows about the programme.
struct PlotSummary
{
    juce::String title; // a file's name, or what was measured
    double sampleRate = 0.0;
    int channels = 0;
    double seconds = 0.0;
    float lufsI = qvr::levels::kNoReading, lra = 0.0f;
    float lufsMaxM = qvr::levels::kNoReading, lufsMaxS = qvr::levels::kNoReading, tpMax = qvr::levels::kNoReading;
    double plr = 0.0; // true-peak max minus integrated, LU; NaN when either is missing
};

// A target as people write it: "-14", "-16.5".
juce::String targetText (double lufs);

// The points that hold the highest momentary value and the highest true
// peak (the first of equals); -1 when nothing was measured.
struct Maxima
{
    long momentary = -1, truePeak = -1;
};
Maxima findMaxima (const LoudnessTrace& trace);

// A programme meets a delivery target when its integrated loudness lies
// within kDeliveryTolerance LU of it and its true peak stays at or below
// kTruePeakCeiling.
constexpr double kDeliveryTolerance = 1.0;

struct Delivery
{
    double target = 0.0;
    bool measured = false; // an integrated loudness exists
    double offBy = 0.0;    // integrated minus target, LU
    bool peakOk = true;
    bool loudnessOk() const noexcept { return measured && std::abs (offBy) <= kDeliveryTolerance; }
    bool meets() const noexcept { return loudnessOk() && peakOk; }
};
Delivery checkDelivery (const PlotSummary& summary, double target);
// "-23: meets", "-14: 2.1 LU quiet", "-23: 7.0 LU loud, true peak over -1".
juce::String deliveryText (const Delivery& delivery);

// Readable on a laptop screen at 1:1 and still when a page scales it down.
constexpr int kPlotWidth = 1400;
constexpr int kPlotHeight = 700;

// What each part of the picture is drawn in.
struct PlotColours
{
    juce::Colour background, panel, text, textDim, grid;
    juce::Colour shortTerm, momentary, integrated, target, range, rangeEdge;
    juce::Colour nearOver, over; // true-peak marks: above the ceiling, above full scale
};

const PlotColours& plotColours();

// Where values land in the picture.
struct PlotFrame
{
    juce::Rectangle<float> area;       // the curves' area, inside the axes
    juce::Rectangle<float> tpLane;     // the true-peak marks, above the area
    double seconds = 1.0;              // time at the right edge
    float top = 0.0f, bottom = -48.0f; // LUFS at the top and bottom edges

    float x (double t) const noexcept;
    float y (float lufs) const noexcept;

    // The LUFS range runs from 0 (or just above the loudest moment) down to
    // 20 LU below the integrated value or the lowest target, in 6 LU steps,
    // so that a quiet programme and a loud master both fill the height.
    static PlotFrame forProgramme (int width, int height, double seconds, float maxMomentary, float integrated,
                                   const std::vector<double>& targets);
};

// A true-peak mark is drawn for a step above this (dBTP), in a stronger
// colour above full scale.
constexpr float kTruePeakCeiling = -1.0f;

// Makes the picture's own typefaces (and with them the framework's font
// tables) on the message thread, before a picture is drawn on any other
// thread: the framework fills those tables on first use without a lock.
void prepareFonts();

// Draws the picture for one measured programme. Any thread (after
// prepareFonts, when not on the message thread); one picture at a time in
// the process.
juce::Image drawLoudnessPlot (const LoudnessTrace& trace, const PlotSummary& summary, const std::vector<double>& targets);

// Writes the image as PNG through a temporary file beside `out`, so that a
// failed write leaves an existing file as it was.
bool writePng (const juce::Image& image, const juce::File& out);
} // namespace qvr::report
