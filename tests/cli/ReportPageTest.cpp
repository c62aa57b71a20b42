// The session report's page as a client gets it: scan --plot and play
// --report-png/--report-pdf of a stereo, a mono and a damaged file, the PDF
// read back as text (pdftotext) and as pixels (pdftoppm).
#include "cli/CliRunner.h"
#include "report/LoudnessPlot.h"
#include "varnolt/ReportPage.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace cli_support;
using namespace qvr::report;

namespace
{
// A PDF's text, its runs of blanks made one: pdftotext lays each run of
// text out where it stands, so a value and its unit (two faces) come apart.
std::optional<juce::String> pdfText (const juce::File& pdf);

// Runs a shell command; its stdout, or nothing when it failed.
std::optional<juce::String> shell (const juce::String& command)
{
    const auto out = juce::File::createTempFile ("varnolt-shell");
    const int status = std::system (("(" + command + ") >" + quoted (out.getFullPathName())).toRawUTF8());
    const auto text = out.loadFileAsString();
    out.deleteFile();
    if (status != 0)
        return std::nullopt;
    return text;
}

std::optional<juce::String> pdfText (const juce::File& pdf)
{
    const auto text = shell ("pdftotext -layout " + quoted (pdf.getFullPathName()) + " -");
    if (! text)
        return std::nullopt;
    juce::String out;
    bool blank = false;
    for (const auto ch : *text)
    {
        const bool isBlank = ch == ' ' || ch == '\t';
        if (! (isBlank && blank))
            out += isBlank ? juce::juce_wchar (' ') : ch;
        blank = isBlank;
    }
    return out;
}

// Two decimals, as every report prints its numbers.
juce::String fixed2 (const juce::var& v)
{
    return juce::String ((double) v, 2);
}

// The clock the table prints a maximum's time with: "0:11.00".
juce::String clock (const juce::var& seconds)
{
    return clockText ((double) seconds);
}

bool hasColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 30)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                    + std::abs (p.getBlue() - colour.getBlue())
                <= tolerance)
                return true;
        }
    return false;
}

struct Case
{
    const char* name;
    const char* command;     // "scan" or "play"
    juce::StringArray extra; // options before the file
    int exitCode;
    juce::StringArray says; // words the page must hold, beside the numbers
    bool damaged;
};

// A 1 kHz tone at -30 dBFS with a louder second from 10.3 s: the maxima
// fall between whole seconds. `peakDb` sets the loud second's level.
void writeProgramme (const juce::File& file, int channels, double peakDb)
{
    const double rate = 48000.0;
    writeWav (
        file, rate, channels, (int) (20.0 * rate),
        [=] (int, int i) {
            const double t = i / rate;
            return sine (997.0, rate, i, t >= 10.3 && t < 11.3 ? peakDb : -30.0);
        },
        24);
}
} // namespace

// Each file through each format: the PNG is the page's size, the PDF holds
// the title, the session, every delivery number as the JSON report gives it
// (two decimals, the maxima at the table's times) and the verdicts, and
// rasterises to an A4 landscape page.
TEST (ReportPage, BothFormatsHoldTheNumbersAndVerdicts)
{
    if (! shell ("command -v pdftotext && command -v pdftoppm"))
        GTEST_FAIL() << "pdftotext and pdftoppm (poppler-utils, scripts/install-deps) are needed";
    TempDir tmp;
    writeProgramme (tmp["stereo.wav"], 2, -12.0);
    writeProgramme (tmp["mono.wav"], 1, -12.0);
    // A true peak just over the -1 ceiling, which must show as such.
    writeProgramme (tmp["hot.wav"], 2, -1.03);
    {
        writeProgramme (tmp["whole.wav"], 2, -12.0);
        juce::MemoryBlock data;
        tmp["whole.wav"].loadFileAsData (data);
        tmp["damaged.wav"].replaceWithData (data.getData(), data.getSize() * 3 / 4);
    }

    const Case cases[] = {
        { "stereo.wav", "scan", { "--profile", "ebu-r128" }, 3, { "stereo (2 ch)", "EBU R 128", "FAIL", "-23 " }, false },
        { "mono.wav", "scan", {}, 0, { "mono (1 ch)", "Delivery target" }, false },
        { "hot.wav", "scan", { "--profile", "custom:TP<=-1" }, 3, { "FAIL", "<= -1 dBTP" }, false },
        { "damaged.wav", "scan", { "--allow-damaged" }, 1, { "DAMAGED", "truncated" }, true },
        { "stereo.wav", "play", { "--fast", "--profile", "custom:I=-28+-6" }, 0, { "stereo (2 ch)", "Custom", "PASS" }, false },
    };
    for (const auto& c : cases)
        for (const char* format : { "png", "pdf" })
        {
            SCOPED_TRACE (juce::String (c.command) + " " + c.name + " " + format);
            const auto file = tmp[c.name];
            const auto page = tmp[juce::String ("page.") + format];
            page.deleteFile();
            const bool scan = juce::String (c.command) == "scan", png = juce::String (format) == "png";
            juce::StringArray args { c.command };
            if (scan)
                args.addArray (juce::StringArray { "--json", "--plot", page.getFullPathName() });
            else
                args.addArray (juce::StringArray { file.getFullPathName(), "--report-json", png ? "--report-png" : "--report-pdf",
                                                   page.getFullPathName() });
            args.addArray (c.extra);
            if (scan)
                args.add (file.getFullPathName());
            const auto r = run (args);
            ASSERT_EQ (r.exitCode, c.exitCode) << r.err;
            const auto report = reportsByFile (r.out)[file.getFullPathName()];
            ASSERT_TRUE (report.isObject()) << r.out;

            if (png)
            {
                const auto image = juce::ImageFileFormat::loadFrom (page);
                ASSERT_TRUE (image.isValid());
                EXPECT_EQ (image.getWidth(), kPlotWidth);
                EXPECT_EQ (image.getHeight(), kPlotHeight);
                const auto f =
                    PlotFrame::forProgramme (kPlotWidth, kPlotHeight, report["seconds"], (float) (double) report["lufsMaxM"],
                                             (float) (double) report["lufsI"], { -23.0 });
                // Damage is marked on the time axis where the audio ends,
                // and only on a damaged file.
                const auto end =
                    juce::Rectangle<float> (f.x (report["seconds"]) - 3.0f, f.damageLane.getY(), 6.0f, f.damageLane.getHeight())
                        .toNearestInt();
                EXPECT_EQ (hasColour (image, end, plotColours().damage), c.damaged);
                continue;
            }

            const auto text = pdfText (page);
            ASSERT_TRUE (text.has_value());
            const auto peak = juce::jmax ((double) report["samplePeakL"], (double) report["samplePeakR"]);
            juce::StringArray expected { c.name,
                                         "Varnolt " + juce::String (VARNOLT_VERSION),
                                         "48000 Hz",
                                         fixed2 (report["lufsI"]) + " LUFS",
                                         fixed2 (report["lra"]) + " LU",
                                         fixed2 (report["lufsMaxM"]) + " LUFS",
                                         fixed2 (report["lufsMaxS"]) + " LUFS",
                                         fixed2 (report["tpMax"]) + " dBTP",
                                         juce::String (peak, 2) + " dBFS",
                                         "at " + clock (report["lufsMaxMTime"]),
                                         "at " + clock (report["lufsMaxSTime"]),
                                         "at " + clock (report["tpMaxTime"]),
                                         fixed2 (report["plr"]) + " LU" };
            expected.addArray (c.says);
            for (const auto& word : expected)
                EXPECT_TRUE (text->contains (word)) << "missing \"" << word << "\" in:\n" << *text;
            EXPECT_EQ (text->contains ("DAMAGED"), c.damaged);

            // Rasterised, the page is A4 landscape and carries ink.
            const auto stem = tmp["raster"];
            ASSERT_TRUE (shell ("pdftoppm -r 40 -png -singlefile " + quoted (page.getFullPathName()) + " "
                                + quoted (stem.getFullPathName())));
            const auto raster = juce::ImageFileFormat::loadFrom (tmp["raster.png"]);
            ASSERT_TRUE (raster.isValid());
            EXPECT_NEAR ((double) raster.getWidth() / raster.getHeight(), 297.0 / 210.0, 0.01);
            EXPECT_TRUE (hasColour (raster, raster.getBounds(), plotColours().text, 60));
        }
}

// A true peak just over the ceiling reads as over it: the page's verdict
// and its number agree at the precision the verdict was taken at.
TEST (ReportPage, VerdictsAndTheirNumbersAgree)
{
    TempDir tmp;
    writeProgramme (tmp["hot.wav"], 2, -1.03);
    const auto page = tmp["hot.pdf"];
    const auto r =
        run ({ "scan", "--json", "--target", "-23", "--plot", page.getFullPathName(), tmp["hot.wav"].getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto report = reportsByFile (r.out)[tmp["hot.wav"].getFullPathName()];
    const double tp = report["tpMax"];
    // Over the ceiling, yet "-1.0" at one decimal.
    ASSERT_GT (tp, -1.0);
    ASSERT_LT (tp, -0.95);
    const auto text = pdfText (page);
    ASSERT_TRUE (text.has_value());
    EXPECT_TRUE (text->contains (fixed2 (tp) + " dBTP")) << *text;
    EXPECT_TRUE (text->contains ("true peak over -1")) << *text;
    EXPECT_FALSE (text->contains ("-1.0 dBTP")) << *text;
}

// The damage a file's report gives places its marks: every time after "at"
// or "near", never the length a header promises.
TEST (ReportPage, DamageIsPlacedWhereItsReportSaysSo)
{
    const struct
    {
        const char* damage;
        std::vector<double> at;
    } cases[] = {
        { "is truncated: the header promises 480000 samples (0:10.000), the audio ends after 240000 (at 0:05.000)", { 5.0 } },
        { "damaged near 1:20.170 (sample 3848160): invalid frame header", { 80.17 } },
        { "3 samples are not a number, infinite or beyond +60 dBFS (read as silence); the first at 0:01.500 (sample 72000) "
          "in channel 2; damaged audio at 62:00.000 (sample 178560000) (the decoder concealed an error)",
          { 1.5, 3720.0 } },
        { "a damaged packet", {} },
    };
    for (const auto& c : cases)
    {
        const auto at = varnolt::cli::damageTimes (c.damage);
        ASSERT_EQ (at.size(), c.at.size()) << c.damage;
        for (size_t i = 0; i < at.size(); ++i)
            EXPECT_NEAR (at[i], c.at[i], 1e-9) << c.damage;
    }
}

// A page that cannot be written, or a profile that does not exist, is
// refused before anything is played or measured.
TEST (ReportPage, BadPagesAndProfilesAreRefusedFirst)
{
    TempDir tmp;
    writeProgramme (tmp["p.wav"], 2, -12.0);
    const auto wav = tmp["p.wav"].getFullPathName();
    const struct
    {
        juce::StringArray args;
        const char* says;
        juce::File notWritten;
    } cases[] = {
        { { "play", wav, "--fast", "--report-pdf", tmp["page.png"].getFullPathName() }, "must end in .pdf", tmp["page.png"] },
        { { "play", wav, "--fast", "--report-pdf", tmp["none"].getChildFile ("p.pdf").getFullPathName() },
          "cannot write the page",
          tmp["none"] },
        { { "play", wav, "--fast", "--profile", "no-such-profile" }, "--profile needs", {} },
        { { "scan", "--plot", tmp["page.txt"].getFullPathName(), wav }, "must end in .png or .pdf", tmp["page.txt"] },
        { { "scan", "--plot", tmp["none"].getChildFile ("p.pdf").getFullPathName(), wav }, "cannot write the plot", tmp["none"] },
    };
    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        EXPECT_EQ (r.exitCode, 2) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.err.contains (c.says)) << r.err;
        EXPECT_TRUE (r.out.isEmpty()) << r.out;
        if (c.notWritten != juce::File())
            EXPECT_FALSE (c.notWritten.exists());
    }
}
