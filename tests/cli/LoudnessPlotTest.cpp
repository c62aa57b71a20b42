// varnolt scan --plot: the picture is probed where the programme's known
// levels, lines and overs must land.
#include "cli/CliRunner.h"
#include "cli/Programmes.h"
#include "common/DemoProgram.h"
#include "report/LoudnessPlot.h"
#include "varnolt/ReportFormat.h"

#include <gtest/gtest.h>

using namespace cli_support;
using namespace varnolt::cli;
using namespace qvr::report;

namespace
{
// Three sections of a 1 kHz sine, at -30, -18 and -14 dBFS, each a third of
// the programme; in the last one two short bursts whose true peak is
// +2.9 dBTP while their samples stay below full scale.
struct Programme
{
    double rate, seconds;

    float sample (int i) const
    {
        const double t = i / rate, third = seconds / 3.0;
        const double db = t < third ? -30.0 : t < 2.0 * third ? -18.0 : -14.0;
        for (const double burst : { 0.8 * seconds, 0.9 * seconds })
            if (t >= burst && t < burst + 0.002)
                return (float) (1.4 * std::sin (juce::MathConstants<double>::halfPi * i + 0.25 * juce::MathConstants<double>::pi));
        return sine (1000.0, rate, i, db);
    }
};

bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// How far a pixel went from `background` towards `ink` (0 not at all, 1 all
// the way), for thin see-through lines that never cover a pixel in full; -1
// when the pixel is some other colour.
float inkShare (juce::Colour pixel, juce::Colour background, juce::Colour ink)
{
    const float p[] = { (float) pixel.getRed() - background.getRed(), (float) pixel.getGreen() - background.getGreen(),
                        (float) pixel.getBlue() - background.getBlue() };
    const float d[] = { (float) ink.getRed() - background.getRed(), (float) ink.getGreen() - background.getGreen(),
                        (float) ink.getBlue() - background.getBlue() };
    const float share = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float off = 0.0f;
    for (int ch = 0; ch < 3; ++ch)
        off += std::abs (p[ch] - share * d[ch]);
    return off < 40.0f ? share : -1.0f;
}

// Whether a pixel within `radius` rows of (x, y) carries at least `share`
// of the colour over the background.
bool colourNear (const juce::Image& image, float x, float y, juce::Colour colour, juce::Colour background, int radius,
                 float share = 0.9f)
{
    for (int dy = -radius; dy <= radius; ++dy)
        if (inkShare (image.getPixelAt ((int) x, (int) y + dy), background, colour.withAlpha (1.0f)) >= share)
            return true;
    return false;
}

// Whether any pixel of the row span [x0, x1] has this colour.
bool colourInRow (const juce::Image& image, float x0, float x1, float y, juce::Colour colour)
{
    for (int x = (int) x0; x <= (int) x1; ++x)
        if (near (image.getPixelAt (x, (int) y), colour))
            return true;
    return false;
}
} // namespace

// A short programme draws its points as lines; a long one (more points than
// pixel columns) as per-column spans. Both must put every part in its place.
TEST (CliScanPlot, CurvesLinesBandAndOversLandWhereTheProgrammeSaysSo)
{
    const auto& c = plotColours();
    TempDir tmp;
    for (const Programme p : { Programme { 48000.0, 30.0 }, Programme { 8000.0, 300.0 } })
    {
        SCOPED_TRACE (juce::String (p.seconds) + " s");
        const auto wav = tmp["programme.wav"], png = tmp["programme.png"];
        writeWav (wav, p.rate, 2, (int) (p.rate * p.seconds), [&] (int, int i) { return p.sample (i); });
        const auto r = run ({ "scan", "--json", "--target", "-23", "--plot", png.getFullPathName(), wav.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto report = reportsByFile (r.out)[wav.getFullPathName()];

        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), kPlotWidth);
        ASSERT_EQ (image.getHeight(), kPlotHeight);

        const float integrated = (float) (double) report["lufsI"];
        const auto f = PlotFrame::forProgramme (kPlotWidth, kPlotHeight, report["seconds"], (float) (double) report["lufsMaxM"],
                                                integrated, { -23.0 });
        const double third = p.seconds / 3.0;
        // Clear of the time grid's lines.
        const float quiet = f.x (0.45 * third), middle = f.x (1.5 * third);

        // Short-term at each section's level; a second after the step up the
        // momentary curve is already there while short-term is still on its
        // way (a third of its 3 s window is loud: -22.3 LUFS).
        const auto inBand = c.panel.overlaidWith (c.range);
        EXPECT_TRUE (colourNear (image, quiet, f.y (-30.0f), c.shortTerm, inBand, 4));
        EXPECT_TRUE (colourNear (image, middle, f.y (-18.0f), c.shortTerm, inBand, 4));
        const float afterStep = f.x (third + 1.0);
        EXPECT_TRUE (colourNear (image, afterStep, f.y (-18.0f), c.momentary, inBand, 4, 0.5f));
        EXPECT_FALSE (colourNear (image, afterStep, f.y (-18.0f), c.shortTerm, inBand, 4, 0.3f));
        EXPECT_TRUE (colourNear (image, afterStep, f.y (-22.3f), c.shortTerm, inBand, 6));

        // Integrated and target lines cross the quiet section, where no curve is.
        EXPECT_NEAR (integrated, -15.5, 0.3);
        EXPECT_TRUE (colourNear (image, quiet, f.y (integrated), c.integrated, inBand, 1));
        EXPECT_TRUE (colourInRow (image, quiet - 12.0f, quiet + 12.0f, f.y (-23.0f), c.target));

        // The loudness range runs from the quiet section to the loud one:
        // inside it the area is tinted, below it plain.
        const auto band = image.getPixelAt ((int) quiet, (int) f.y (-26.0f));
        const auto plain = image.getPixelAt ((int) quiet, (int) f.y (-38.0f));
        EXPECT_TRUE (near (plain, c.panel, 3)) << plain.toDisplayString (false);
        EXPECT_GT (band.getGreen(), plain.getGreen() + 10) << band.toDisplayString (false);

        // Over marks where the bursts are, and nowhere in the steady sections.
        const float lane = f.tpLane.getCentreY();
        for (const double burst : { 0.8 * p.seconds, 0.9 * p.seconds })
            EXPECT_TRUE (colourInRow (image, f.x (burst) - 4.0f, f.x (burst + 0.1) + 4.0f, lane, c.over)) << burst;
        EXPECT_FALSE (colourInRow (image, f.area.getX(), f.x (2.0 * third), lane, c.over));
        EXPECT_FALSE (colourInRow (image, f.area.getX(), f.x (2.0 * third), lane, c.nearOver));

        // Axis labels: text left of the area and under it.
        bool leftText = false, bottomText = false;
        for (int y = (int) f.area.getY(); y < (int) f.area.getBottom() && ! leftText; ++y)
            for (int x = 0; x < (int) f.area.getX() - 4 && ! leftText; ++x)
                leftText = near (image.getPixelAt (x, y), c.textDim, 60);
        for (int y = (int) f.area.getBottom() + 4; y < (int) f.area.getBottom() + 40 && ! bottomText; ++y)
            for (int x = (int) f.area.getX(); x < (int) f.area.getRight() && ! bottomText; ++x)
                bottomText = near (image.getPixelAt (x, y), c.textDim, 60);
        EXPECT_TRUE (leftText);
        EXPECT_TRUE (bottomText);
    }
}

// The picture changes nothing in the report, and a picture that cannot be
// written is refused before anything is measured, leaving no file behind.
TEST (CliScanPlot, ReportUnchangedAndBadPathsRefused)
{
    TempDir tmp;
    const auto wav = tmp["p.wav"];
    const auto program = varnolt::demo::makeDemoProgram (48000.0, 4.0);
    writeWav (wav, 48000.0, 2, program.size(), [&] (int ch, int i) { return (ch == 0 ? program.left : program.right)[(size_t) i]; });

    const auto plain = run ({ "scan", "--json", wav.getFullPathName() });
    const auto plotted = run ({ "scan", "--json", "--plot", tmp["p.png"].getFullPathName(), wav.getFullPathName() });
    ASSERT_EQ (plotted.exitCode, 0) << plotted.err;
    EXPECT_EQ (plotted.out, plain.out);
    EXPECT_TRUE (plotted.err.isEmpty()) << plotted.err;
    EXPECT_TRUE (tmp["p.png"].existsAsFile());

    tmp["folder.png"].createDirectory();
    const struct { juce::String plot; juce::StringArray files; const char* says; } cases[] = {
        { tmp["no-such-folder"].getChildFile ("p.png").getFullPathName(), { wav.getFullPathName() }, "cannot write the plot" },
        { tmp["folder.png"].getFullPathName(), { wav.getFullPathName() }, "cannot write the plot" },
        { tmp["p.jpg"].getFullPathName(), { wav.getFullPathName() }, "must end in .png" },
        { tmp["two.png"].getFullPathName(), { wav.getFullPathName(), wav.getFullPathName() }, "--plot draws one file" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args { "scan", "--plot", c.plot };
        args.addArray (c.files);
        const auto r = run (args);
        EXPECT_EQ (r.exitCode, 2) << c.plot;
        EXPECT_EQ (r.errLines().size(), 1) << r.err;
        EXPECT_TRUE (r.err.contains (c.says)) << r.err;
        EXPECT_TRUE (r.out.isEmpty()) << r.out;
    }
    EXPECT_FALSE (tmp["two.png"].exists());
    EXPECT_FALSE (tmp["p.jpg"].exists());
}

// The kinds of programme the picture is read for: talk, a loud master with
// overs, an hour-scale mix. The pictures land beside the build for a look
// (scripts/render-plots).
TEST (CliScanPlot, SpokenLoudAndLongProgrammes)
{
    const auto& c = plotColours();
    TempDir tmp;
    const struct
    {
        const char* name;
        double rate;
        std::function<std::vector<float>()> make;
        int overs; // 1 marks expected, 0 none, -1 either
    } cases[] = {
        { "spoken", 48000.0, [] { return makeSpokenProgram (48000.0, 90.0); }, 0 },
        { "loud-master", 48000.0, [] { return makeLoudMaster (48000.0, 60.0); }, 1 },
        { "long", 8000.0, [] { return makeLongProgramme (8000.0, 40); }, -1 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto wav = tmp[juce::String (k.name) + ".wav"];
        const auto png = juce::File (VARNOLT_RENDER_DIR).getChildFile ("plot-" + juce::String (k.name) + ".png");
        {
            const auto audio = k.make();
            writeWav (wav, k.rate, 1, (int) audio.size(), [&] (int, int i) { return audio[(size_t) i]; }, 16);
        }
        const auto r = run ({ "scan", "--json", "--plot", png.getFullPathName(), wav.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_EQ (image.getWidth(), kPlotWidth);
        ASSERT_EQ (image.getHeight(), kPlotHeight);

        const auto report = reportsByFile (r.out)[wav.getFullPathName()];
        const auto f = PlotFrame::forProgramme (kPlotWidth, kPlotHeight, report["seconds"], (float) (double) report["lufsMaxM"],
                                                (float) (double) report["lufsI"], defaultTargets());
        if (k.overs >= 0)
        {
            EXPECT_EQ (colourInRow (image, f.area.getX(), f.area.getRight(), f.tpLane.getCentreY(), c.over), k.overs == 1)
                << r.out;
        }
    }
}

// Measures the program as scan does; the trace is the processor's own.
struct Traced
{
    explicit Traced (const varnolt::demo::StereoProgram& program) : m (program.sampleRate, false)
    {
        juce::AudioBuffer<float> block (2, m.getBlockSize());
        for (int pos = 0; pos < program.size(); pos += m.getBlockSize())
        {
            const int n = std::min (m.getBlockSize(), program.size() - pos);
            block.copyFrom (0, 0, program.left.data() + pos, n);
            block.copyFrom (1, 0, program.right.data() + pos, n);
            m.process (block, n);
        }
        report = m.makeReport();
        trace = m.makeTrace();
    }

    Measurement m;
    Report report;
    LoudnessTrace trace;
};

// One point per second and a last one for the unfinished second; together
// the points hold the meter's maxima exactly, the ringing after the end
// included.
TEST (LoudnessTrace, OnePointPerSecondAndTheMaximaAreTheMeters)
{
    const double rate = 44100.0;
    const auto program = varnolt::demo::makeDemoProgram (rate, 6.05);
    Traced traced (program);
    const auto& trace = traced.trace;
    const auto& report = traced.report;

    ASSERT_EQ (trace.size(), 7u); // 6 whole seconds and the last 50 ms
    EXPECT_EQ (trace.secondsPerPoint, 1.0);
    EXPECT_NEAR (trace.seconds, 6.05, 1e-6);
    EXPECT_NEAR (trace.endOf (6), 6.05, 1e-6);
    EXPECT_EQ (*std::max_element (trace.truePeak.begin(), trace.truePeak.end()), report.tpMax);
    EXPECT_EQ (*std::max_element (trace.momentary.begin(), trace.momentary.end()), report.lufsMaxM);
    EXPECT_EQ (trace.shortTerm.back(), traced.m.getProcessor().lufsS.load());
    EXPECT_EQ (trace.integrated.back(), report.lufsI);
}

// The band the picture draws for the loudness range is the meter's own: its
// ends are the ones the range was taken between.
TEST (LoudnessTrace, RangeBandIsTheReportedRange)
{
    const double rate = 48000.0;
    // Quiet, then loud: the quiet start sits near the relative gate.
    auto program = varnolt::demo::makeDemoProgram (rate, 40.0);
    for (int i = 0; i < program.size(); ++i)
    {
        const float g = i < (int) (10 * rate) ? 0.06f : 1.0f;
        program.left[(size_t) i] *= g;
        program.right[(size_t) i] *= g;
    }
    Traced traced (program);
    const auto& trace = traced.trace;
    ASSERT_TRUE (trace.hasRange());
    EXPECT_EQ (trace.rangeHigh - trace.rangeLow, traced.report.lra);
    EXPECT_GT (trace.rangeHigh - trace.rangeLow, 1.0f);

    // Under 3 s there is no whole short-term window, so no range and no band.
    Traced brief (varnolt::demo::makeDemoProgram (rate, 2.5));
    EXPECT_FALSE (brief.trace.hasRange());
}

// A file measured on its own channels (here one, as mono is) draws the
// trace of that weighted meter, not of the processor's stereo pair beside
// it: the picture's maxima and integrated line are the report's.
TEST (LoudnessTrace, FileMeasuredOnItsOwnChannelsTracesThatMeter)
{
    const double rate = 48000.0;
    const auto program = varnolt::demo::makeDemoProgram (rate, 8.0);
    ChannelPlan mono;
    mono.layout = "mono";
    mono.sources = { 0 };
    mono.weights = { 1.0 };
    mono.left = mono.right = 0;
    ASSERT_FALSE (mono.isPlainPair());

    Measurement m (rate, false, mono);
    juce::AudioBuffer<float> block (1, m.getBlockSize());
    for (int pos = 0; pos < program.size(); pos += m.getBlockSize())
    {
        const int n = std::min (m.getBlockSize(), program.size() - pos);
        block.copyFrom (0, 0, program.left.data() + pos, n);
        m.process (block, n);
    }
    const auto report = m.makeReport();
    const auto trace = m.makeTrace();

    ASSERT_EQ (trace.size(), 8u);
    EXPECT_EQ (trace.integrated.back(), report.lufsI);
    EXPECT_EQ (*std::max_element (trace.momentary.begin(), trace.momentary.end()), report.lufsMaxM);
    EXPECT_EQ (*std::max_element (trace.truePeak.begin(), trace.truePeak.end()), report.tpMax);
    EXPECT_EQ (trace.rangeHigh - trace.rangeLow, report.lra);
    // The processor beside it hears the channel on both sides: 3 LU louder.
    EXPECT_NEAR (m.getProcessor().lufsI.load() - report.lufsI, 3.01, 0.02);
}

// A file played in real time draws the same page as its scan: the same
// processor records the same points, whatever thread feeds it. A picture
// that cannot be written is refused before anything is played.
TEST (CliPlayReport, PlayedFileDrawsItsScanPicture)
{
    TempDir tmp;
    const auto wav = tmp["played.wav"], scanned = tmp["scanned.png"], played = tmp["played.png"];
    const auto program = varnolt::demo::makeDemoProgram (44100.0, 12.5);
    writeWav (wav, 44100.0, 2, program.size(), [&] (int ch, int i) { return (ch == 0 ? program.left : program.right)[(size_t) i]; });

    // The page names when it was measured: both runs are given one time.
    ::setenv ("SOURCE_DATE_EPOCH", "1767225600", 1);
    const auto s = run ({ "scan", "--plot", scanned.getFullPathName(), wav.getFullPathName() });
    const auto p = run ({ "play", wav.getFullPathName(), "--fast", "--report-json", "--report-png", played.getFullPathName() });
    ::unsetenv ("SOURCE_DATE_EPOCH");
    ASSERT_EQ (s.exitCode, 0) << s.err;
    ASSERT_EQ (p.exitCode, 0) << p.err;
    const auto a = juce::ImageFileFormat::loadFrom (scanned), b = juce::ImageFileFormat::loadFrom (played);
    ASSERT_TRUE (a.isValid() && b.isValid());
    ASSERT_EQ (a.getBounds(), b.getBounds());
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y);
    EXPECT_EQ (differing, 0);

    for (const auto& bad : { tmp["picture.jpg"].getFullPathName(), tmp["no-such-folder"].getChildFile ("p.png").getFullPathName() })
    {
        const auto r = run ({ "play", wav.getFullPathName(), "--fast", "--report-png", bad });
        EXPECT_EQ (r.exitCode, 2) << bad;
        EXPECT_EQ (r.out, "") << bad;
        EXPECT_FALSE (juce::File (bad).exists());
    }
}
