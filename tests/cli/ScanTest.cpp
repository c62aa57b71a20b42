// varnolt scan and play, run as built, on files written here.
#include "cli/CliRunner.h"
#include "common/DemoProgram.h"
#include "support/EbuCases.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cli_support;

namespace
{
constexpr double kRate = 48000.0;

double num (const juce::var& report, const char* key)
{
    return (double) report[key];
}
} // namespace

// The EBU conformance signals as files, measured by the file-based meter.
// Readings over time (momentary or short-term holding steady) are checked
// live; the file report holds the programme's results and maxima.
TEST (CliScan, EbuConformanceCases)
{
    using testing_support::ebu::Reading;
    const std::map<Reading, const char*> keys = {
        { Reading::integrated, "lufsI" },     { Reading::range, "lra" },
        { Reading::maxMomentary, "lufsMaxM" }, { Reading::maxShortTerm, "lufsMaxS" },
        { Reading::truePeak, "tpMax" },
    };

    TempDir tmp;
    const auto cases = testing_support::ebu::allCases();
    juce::StringArray args { "scan", "--json" };
    for (const auto& c : cases)
    {
        const auto file = tmp[juce::String (c.name) + ".wav"];
        std::vector<float> left ((size_t) c.samples), right ((size_t) c.samples);
        for (int64_t i = 0; i < c.samples; ++i)
            c.sample (i, left[(size_t) i], right[(size_t) i]);
        writeWav (file, testing_support::ebu::kRate, 2, (int) c.samples,
                  [&] (int ch, int i) { return (ch == 0 ? left : right)[(size_t) i]; }, 24);
        args.add (file.getFullPathName());
    }

    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto reports = reportsByFile (r.out);
    int checked = 0;
    for (const auto& c : cases)
    {
        const auto report = reports.find (tmp[juce::String (c.name) + ".wav"].getFullPathName());
        ASSERT_NE (report, reports.end()) << c.name << "\n" << r.out;
        for (const auto& e : c.expect)
        {
            const auto key = keys.find (e.reading);
            if (key == keys.end())
                continue;
            const double v = num (report->second, key->second);
            EXPECT_GE (v, e.value - e.below) << c.name << " " << key->second;
            EXPECT_LE (v, e.value + e.above) << c.name << " " << key->second;
            ++checked;
        }
    }
    EXPECT_GT (checked, 50);
}

// What the scan computes itself, around the meters: peaks per channel, overs,
// whole-file DC and correlation, the channel assignment.
TEST (CliScan, PeaksOversDcAndCorrelationPerChannel)
{
    TempDir tmp;
    const auto file = tmp["shaped.wav"];
    const int n = (int) kRate * 2;
    // Left: half-scale 1 kHz sine over a 5 % offset, with one over of four
    // full-scale samples. Right: the inverted sine, no offset.
    writeWav (file, kRate, 2, n, [] (int ch, int i) {
        if (ch == 0 && i >= 30000 && i < 30004)
            return 1.0f;
        const float s = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / kRate);
        return ch == 0 ? s + 0.05f : -s;
    });

    const auto r = run ({ "scan", "--json", file.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto report = reportsByFile (r.out)[file.getFullPathName()];
    ASSERT_TRUE (report.isObject()) << r.out;

    const struct { const char* key; double expected, tolerance;
    } expected[] = {
        { "sampleRate", 48000.0, 0.0 },
        { "channels", 2.0, 0.0 },
        { "seconds", 2.0, 0.0 },
        { "samplePeakL", 0.0, 0.0 },
        { "samplePeakR", -6.02, 0.01 },
        { "overL", 1.0, 0.0 },
        { "overR", 0.0, 0.0 },
        { "dcL", 5.0, 0.02 },
        { "dcR", 0.0, 0.0 },
        { "rmsL", -8.94, 0.05 },
        { "rmsR", -9.03, 0.05 },
        // Over the whole file: the same here, as the signal is steady.
        { "rmsFileL", -8.94, 0.01 },
        { "rmsFileR", -9.03, 0.01 },
        { "correlation", -0.99, 0.01 },
    };
    for (const auto& e : expected)
        EXPECT_NEAR (num (report, e.key), e.expected, e.tolerance) << e.key << "\n" << r.out;
}

TEST (CliScan, RepeatableAndTheSameAsPlay)
{
    TempDir tmp;
    const auto file = tmp["music.wav"];
    const auto program = varnolt::demo::makeDemoProgram (44100.0, 8.0);
    writeWav (file, 44100.0, 2, program.size(), [&] (int ch, int i) {
        return (ch == 0 ? program.left : program.right)[(size_t) i];
    });

    const auto first = run ({ "scan", "--json", file.getFullPathName() });
    const auto second = run ({ "scan", "--json", file.getFullPathName() });
    const auto played = run ({ "play", file.getFullPathName(), "--fast", "--report-json" });
    ASSERT_EQ (first.exitCode, 0) << first.err;
    ASSERT_EQ (played.exitCode, 0) << played.err;
    EXPECT_EQ (first.out, second.out);
    EXPECT_EQ (played.out, first.out);

    // The program has overs and a loud section: the report is not a blank one.
    const auto report = reportsByFile (first.out)[file.getFullPathName()];
    EXPECT_GT (num (report, "overL"), 0.0) << first.out;
    EXPECT_EQ (num (report, "samplePeakL"), 0.0);
    EXPECT_NEAR (num (report, "seconds"), 8.0, 0.01);
}

TEST (CliScan, CsvHasAHeaderAndOneRowPerFile)
{
    TempDir tmp;
    for (auto name : { "a.wav", "b,c.wav" })
        writeWav (tmp[name], kRate, 2, 4800, [] (int, int i) { return sine (440.0, kRate, i, -12.0); });

    const auto r = run ({ "scan", "--csv", tmp["a.wav"].getFullPathName(), tmp["b,c.wav"].getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    juce::StringArray lines;
    lines.addLines (r.out.trimEnd());
    ASSERT_EQ (lines.size(), 3) << r.out;
    const int columns = juce::StringArray::fromTokens (lines[0], ",", "").size();
    EXPECT_TRUE (lines[0].startsWith ("file,sampleRate,"));
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ (juce::StringArray::fromTokens (lines[i], ",", "\"").size(), columns) << lines[i];
    EXPECT_TRUE (lines[2].startsWith ("\"" + tmp["b,c.wav"].getFullPathName() + "\","));
}

// Every kind of bad input in one invocation: each failure is one line naming
// its file, the files that can be measured still are, and the status says so.
TEST (CliScan, BadFilesAreReportedAndTheRestStillScanned)
{
    TempDir tmp;
    writeWav (tmp["good.wav"], kRate, 2, 48000, [] (int, int i) { return sine (1000.0, kRate, i, -12.0); });
    tmp["empty.wav"].create();
    tmp["text.wav"].replaceWithText ("this is not audio, only a note with a .wav name\n");
    tmp["folder.wav"].createDirectory();
    {
        writeWav (tmp["full.wav"], kRate, 2, 48000, [] (int, int i) { return sine (1000.0, kRate, i, -12.0); }, 16);
        juce::MemoryBlock data;
        tmp["full.wav"].loadFileAsData (data);
        tmp["truncated.wav"].replaceWithData (data.getData(), data.getSize() / 2);
    }
    writeWav (tmp["mono.wav"], kRate, 1, 48000, [] (int, int i) { return sine (1000.0, kRate, i, -20.0); });
    writeWav (tmp["one-sample.wav"], kRate, 2, 1, [] (int ch, int) { return ch == 0 ? 0.5f : -0.25f; });
    // Below the lowest rate the loudness is defined for.
    writeWav (tmp["low-rate.wav"], 4000.0, 2, 4000, [] (int, int i) { return sine (100.0, 4000.0, i, -20.0); });
    // Six channels: the first two are left and right; the others are full
    // scale, so taking them for left and right would show.
    writeWav (tmp["six.wav"], kRate, 6, 48000, [] (int ch, int i) {
        return ch == 0 ? sine (1000.0, kRate, i, -10.0) : ch == 1 ? sine (1000.0, kRate, i, -14.0) : 1.0f;
    });

    const struct { const char* name; const char* error;
    } failing[] = {
        { "missing.wav", "no such file" },
        { "empty.wav", "is empty" },
        { "text.wav", "not a readable audio file" },
        { "folder.wav", "is a directory without audio files" },
        { "truncated.wav", "truncated" },
        { "low-rate.wav", "has a sample rate of 4000 Hz; loudness is measured from 8000 Hz up" },
    };
    const struct { const char* name; int channels; double peakL, peakR, correlation; } measured[] = {
        { "good.wav", 2, -12.0, -12.0, 1.0 },
        { "mono.wav", 1, -20.0, -20.0, 1.0 },
        { "one-sample.wav", 2, -6.02, -12.04, -1.0 },
        { "six.wav", 6, -10.0, -14.0, 1.0 },
    };

    juce::StringArray args { "scan", "--json" };
    for (const auto& f : failing)
        args.add (tmp[f.name].getFullPathName());
    for (const auto& m : measured)
        args.add (tmp[m.name].getFullPathName());

    const auto r = run (args);
    EXPECT_EQ (r.exitCode, 1);

    const auto lines = r.errLines();
    for (const auto& f : failing)
    {
        const auto path = tmp[f.name].getFullPathName();
        int hits = 0;
        for (const auto& line : lines)
            if (line.contains (path + ":"))
            {
                ++hits;
                EXPECT_TRUE (line.contains (f.error)) << line;
            }
        EXPECT_EQ (hits, 1) << f.name << "\n" << r.err;
    }

    // Every input has its record, the failed ones with their error.
    const auto reports = reportsByFile (r.out);
    EXPECT_EQ (reports.size(), std::size (measured) + std::size (failing)) << r.out;
    for (const auto& f : failing)
        EXPECT_TRUE (reports.at (tmp[f.name].getFullPathName())["error"].toString().contains (f.error)) << f.name;
    for (const auto& m : measured)
    {
        const auto it = reports.find (tmp[m.name].getFullPathName());
        ASSERT_NE (it, reports.end()) << m.name << "\n" << r.out;
        EXPECT_EQ (num (it->second, "channels"), m.channels) << m.name;
        EXPECT_NEAR (num (it->second, "samplePeakL"), m.peakL, 0.02) << m.name;
        EXPECT_NEAR (num (it->second, "samplePeakR"), m.peakR, 0.02) << m.name;
        EXPECT_NEAR (num (it->second, "correlation"), m.correlation, 0.01) << m.name;
    }
    // The loudness weighs all six, by the layout the file names or, without
    // one, by the usual 5.1.
    const auto& six = reports.at (tmp["six.wav"].getFullPathName());
    EXPECT_TRUE (six["layout"].toString().startsWith ("5.1")) << juce::JSON::toString (six);
    EXPECT_EQ (six["weights"].size(), 6);
    // A file of one sample still has a true peak: the end lets it through.
    EXPECT_NEAR (num (reports.at (tmp["one-sample.wav"].getFullPathName()), "tpMax"), -6.02, 0.02);
}

// A command line that cannot run gets one line on stderr and status 2.
TEST (CliCommandLine, UsageErrorsAreOneLine)
{
    const struct { juce::StringArray args; const char* says; } cases[] = {
        { { "frobnicate" }, "unknown command frobnicate" },
        { { "scan" }, "no file given" },
        { { "scan", "--xml", "a.wav" }, "unknown option --xml" },
        { { "scan", "--jobs", "0", "a.wav" }, "--jobs needs a whole number from 1 to 256" },
        { { "scan", "--jobs", "-2", "a.wav" }, "--jobs needs a whole number" },
        { { "scan", "--jobs", "1.5", "a.wav" }, "--jobs needs a whole number" },
        { { "scan", "--jobs", "0x2", "a.wav" }, "--jobs needs a whole number" },
        { { "scan", "--jobs", "257", "a.wav" }, "--jobs needs a whole number" },
        { { "scan", "a.wav", "--jobs" }, "--jobs needs a whole number" },
        { { "scan", "--target", "loud", "a.wav" }, "--target needs a loudness in LUFS from -70 to 0" },
        { { "scan", "--target", "3", "a.wav" }, "--target needs a loudness" },
        { { "scan", "--target", "-90", "a.wav" }, "--target needs a loudness" },
        { { "scan", "a.wav", "--plot" }, "--plot needs an output file name" },
        { { "play" }, "no file given" },
        { { "demo", "--seconds", "abc" }, "--seconds needs a number" },
        { { "screenshot", "out.png", "--face", "round" }, "--face is md or traditional" },
        { { "screenshot", "out.jpg" }, "must end in .png" },
        { { "scan", "--json", "--csv", "a.wav" }, "--json and --csv exclude each other" },
        { { "scan", "--jsonl", "a.wav", "--json" }, "--json and --jsonl exclude each other" },
        { { "play", "a.wav", "b.wav" }, "unexpected argument b.wav" },
        { { "demo", "--seconds" }, "--seconds needs a number" },
        { { "demo", "a.wav" }, "unexpected argument a.wav" },
        { { "screenshot", "out.png", "--width" }, "--width needs a number of pixels" },
        { { "screenshot", "out.png", "--speed", "2" }, "unknown option --speed" },
    };
    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        EXPECT_EQ (r.exitCode, 2) << c.args.joinIntoString (" ");
        EXPECT_EQ (r.errLines().size(), 1) << r.err;
        EXPECT_TRUE (r.err.contains (c.says)) << r.err;
        EXPECT_TRUE (r.out.isEmpty()) << r.out;
    }
}

TEST (CliCommandLine, EveryCommandHasHelp)
{
    for (auto command : { "demo", "play", "scan", "screenshot", "check" })
    {
        const auto r = run ({ command, "--help" });
        EXPECT_EQ (r.exitCode, 0) << command;
        EXPECT_TRUE (r.out.startsWith (juce::String ("usage: varnolt ") + command)) << r.out;
        EXPECT_TRUE (r.err.isEmpty()) << r.err;

        // "varnolt help COMMAND" is the same help.
        const auto asked = run ({ "help", command });
        EXPECT_EQ (asked.exitCode, 0) << command;
        EXPECT_EQ (asked.out, r.out) << command;
    }
}

// The usage line names every option the command accepts, and the help
// describes each one.
TEST (CliCommandLine, UsageLinesListEveryAcceptedOption)
{
    const struct { const char* command; std::vector<const char*> options; } commands[] = {
        { "demo", { "--seconds", "--loop", "--fast", "--report-json" } },
        { "play", { "--loop", "--fast", "--report-json" } },
        { "scan", { "--json", "--jsonl", "--csv", "--jobs", "--target", "--plot" } },
        { "screenshot", { "--width", "--height", "--face", "--at", "--length", "--file" } },
    };
    for (const auto& c : commands)
    {
        const auto r = run ({ c.command, "--help" });
        const auto usage = r.out.upToFirstOccurrenceOf ("\n", false, false);
        for (const auto* option : c.options)
        {
            EXPECT_TRUE (usage.contains (option)) << c.command << ": " << usage;
            EXPECT_TRUE (r.out.contains (juce::String ("\n  ") + option)) << c.command << " " << option << "\n" << r.out;
        }
    }
}
