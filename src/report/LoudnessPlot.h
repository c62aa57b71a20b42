#pragma once

#include "report/LoudnessTrace.h"
#include "report/Profiles.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

// The session report's page: a header naming the programme and the session,
// the numbers a delivery asks for, a verdict per delivery profile, and the
// programme picture (momentary and short-term loudness over time, the
// integrated value and the targets as lines, the loudness range as a band,
// the true-peak overs in a lane above, damage on the time axis). One drawing
// makes the PNG and the PDF alike.
namespace qvr::report
{
// A profile's verdict as the page shows it: a row per criterion.
struct ProfileVerdict
{
    struct Row
    {
        juce::String key;   // "I", "TP"
        juce::String limit; // "-23 ±0.5 LUFS"
        double value = 0.0; // the reading; NaN when there is none
        juce::String unit;  // "LUFS", "dBTP", "LU"
        bool pass = false;
    };
    juce::String name, title; // "ebu-r128", "EBU R 128"
    std::vector<Row> rows;

    bool passes() const noexcept;
    static ProfileVerdict of (const Profile& profile, const std::vector<CheckResult>& results);
};

// The numbers the page shows about the programme.
struct PlotSummary
{
    juce::String title;   // a file's name, or the plug-in instance's label
    juce::String session; // when the session was measured, as people read it
    juce::String version; // the program's version
    double sampleRate = 0.0;
    int channels = 0;
    juce::String layout; // "stereo", "mono", "5.1"; empty: the channel count alone
    double seconds = 0.0;
    float lufsI = qvr::levels::kNoReading, lra = 0.0f;
    float lufsMaxM = qvr::levels::kNoReading, lufsMaxS = qvr::levels::kNoReading, tpMax = qvr::levels::kNoReading;
    // Where the maxima are, seconds from the start; NaN: taken from the trace.
    double lufsMaxMAt = std::nan (""), lufsMaxSAt = std::nan (""), tpMaxAt = std::nan ("");
    float samplePeak = std::nanf (""); // dBFS, the louder channel; NaN not known
    int overs = -1;                    // sample overs, both channels; -1 not known
    double plr = 0.0;                  // true-peak max minus integrated, LU; NaN when either is missing
    juce::String damage;               // what was wrong with a damaged file measured anyway
    std::vector<double> damageAt;      // where the damage lies, seconds from the start
    std::vector<ProfileVerdict> verdicts;
};

// The readings a delivery profile checks, as the page shows them.
Readings readingsOf (const PlotSummary& summary);

// A target as people write it: "-14", "-16.5".
juce::String targetText (double lufs);
// A time as the reports print it: "0:11.00", "61:05.25".
juce::String clockText (double seconds);
// A date as the page prints it, in local time with its offset:
// "2026-12-13 19:21 UTC", "2026-12-13 20:21 +01:00".
juce::String dateText (juce::Time when);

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
// "-23: meets", "-14: 2.10 LU quiet", "-23: 7.00 LU loud, true peak over -1".
juce::String deliveryText (const Delivery& delivery);

// The page, in the PNG's pixels: A4 landscape, readable on a laptop screen
// at 1:1. The PDF draws the same page scaled to 297 x 210 mm.
constexpr int kPlotWidth = 1400;
constexpr int kPlotHeight = 990;

// What each part of the page is drawn in.
struct PlotColours
{
    juce::Colour background, panel, text, textDim, grid;
    juce::Colour shortTerm, momentary, integrated, target, range, rangeEdge;
    juce::Colour nearOver, over; // true-peak marks: above the ceiling, above full scale
    juce::Colour pass, fail, damage;
};

const PlotColours& plotColours();

// Where values land in the picture.
struct PlotFrame
{
    juce::Rectangle<float> area;       // the curves' area, inside the axes
    juce::Rectangle<float> tpLane;     // the true-peak marks, above the area
    juce::Rectangle<float> damageLane; // damage marks, under the time axis's labels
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

// Loads the page's typefaces (shipped inside the program) once. Any thread;
// drawing does it on first use, this only moves the cost.
void prepareFonts();

enum class PageFormat
{
    png,
    pdf
};

// The page for one measured programme, as a PNG or PDF file's bytes; empty
// when it could not be made. Any thread; one page at a time in the process.
std::string drawReportPage (const LoudnessTrace& trace, const PlotSummary& summary, const std::vector<double>& targets,
                            PageFormat format);

// The format a file name asks for: ".png" or ".pdf" (any case); nothing else.
std::optional<PageFormat> pageFormatOf (const juce::File& file);

// Writes the bytes through a temporary file beside `out`, so that a failed
// write leaves an existing file as it was.
bool writeFileSafely (const std::string& bytes, const juce::File& out);
// The same for an image, as PNG (the tool's screenshots).
bool writePng (const juce::Image& image, const juce::File& out);
} // namespace qvr::report
