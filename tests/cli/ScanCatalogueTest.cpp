// varnolt scan over many files: worker threads, output order, JSON lines,
// PLR and normalisation targets, and the progress line on a terminal.
#include "cli/CliRunner.h"
#include "common/DemoProgram.h"
#include "varnolt/ScanProgress.h"

#include <gtest/gtest.h>

using namespace cli_support;

namespace
{
constexpr double kRate = 48000.0;

// Programs of different lengths and levels, so that with several workers the
// files finish out of order.
void writeCatalogue (const TempDir& tmp, juce::StringArray& args)
{
    const struct { const char* name; double seconds, gain; } programs[] = {
        { "long.wav", 9.0, 1.0 }, { "short.wav", 2.0, 0.3 }, { "mid.wav", 5.0, 0.6 }, { "tiny.wav", 0.5, 1.0 },
    };
    for (const auto& p : programs)
    {
        const auto program = varnolt::demo::makeDemoProgram (kRate, p.seconds);
        writeWav (tmp[p.name], kRate, 2, program.size(), [&] (int ch, int i) {
            return (float) p.gain * (ch == 0 ? program.left : program.right)[(size_t) i];
        });
    }
    tmp["broken.wav"].replaceWithText ("not audio\n");
    // A bad file and a missing one in the middle, between good ones.
    for (auto name : { "long.wav", "short.wav", "broken.wav", "mid.wav", "missing.wav", "tiny.wav" })
        args.add (tmp[name].getFullPathName());
}

juce::StringArray lines (const juce::String& text)
{
    juce::StringArray result;
    result.addLines (text.trimEnd());
    return result;
}
} // namespace

// Whatever the number of workers, the output is the one a serial scan gives,
// byte for byte, failures included, in every format.
TEST (CliScanCatalogue, ParallelOutputIsTheSerialOutput)
{
    TempDir tmp;
    juce::StringArray files;
    writeCatalogue (tmp, files);

    for (auto format : { "", "--json", "--jsonl", "--csv" })
    {
        juce::StringArray serialArgs { "scan", "--jobs", "1" };
        if (*format != 0)
            serialArgs.add (format);
        serialArgs.addArray (files);
        const auto serial = run (serialArgs);
        EXPECT_EQ (serial.exitCode, 1) << format << serial.err;
        // One line per failed file, then the summary, whose time taken is
        // the one thing that may differ between runs.
        const auto serialErr = serial.errLines();
        EXPECT_EQ (serialErr.size(), 3) << format << serial.err;
        EXPECT_TRUE (serialErr[2].startsWith ("varnolt: scan: 6 files: 4 measured, 2 failed; ")) << serialErr[2];
        const auto withoutTime = [] (const juce::StringArray& errLines) {
            auto kept = errLines;
            kept.set (kept.size() - 1, kept[kept.size() - 1].upToLastOccurrenceOf (" in ", false, false));
            return kept;
        };

        for (auto jobs : { "2", "3", "8" })
        {
            auto args = serialArgs;
            args.set (2, jobs);
            const auto parallel = run (args);
            EXPECT_EQ (parallel.exitCode, 1) << format << " jobs " << jobs;
            EXPECT_EQ (parallel.out, serial.out) << format << " jobs " << jobs;
            EXPECT_EQ (withoutTime (parallel.errLines()), withoutTime (serialErr)) << format << " jobs " << jobs;
        }
    }
}

TEST (CliScanCatalogue, JsonLinesComeInOrderOnePerFile)
{
    TempDir tmp;
    juce::StringArray files;
    writeCatalogue (tmp, files);

    juce::StringArray args { "scan", "--jsonl", "--jobs", "3" };
    args.addArray (files);
    const auto r = run (args);
    EXPECT_EQ (r.exitCode, 1);

    // The array of --json holds the same objects as the measured lines.
    juce::StringArray jsonArgs { "scan", "--json" };
    jsonArgs.addArray (files);
    const auto array = reportsByFile (run (jsonArgs).out);

    const auto got = lines (r.out);
    ASSERT_EQ (got.size(), files.size()) << r.out;
    for (int i = 0; i < files.size(); ++i)
    {
        const auto object = juce::JSON::parse (got[i]);
        ASSERT_TRUE (object.isObject()) << got[i];
        EXPECT_EQ (object["file"].toString(), files[i]);
        const bool bad = files[i].endsWith ("broken.wav") || files[i].endsWith ("missing.wav");
        EXPECT_EQ (object.hasProperty ("error"), bad) << got[i];
        if (bad)
            EXPECT_FALSE (object.hasProperty ("lufsI")) << got[i];
        else
            EXPECT_EQ (juce::JSON::toString (object, true), juce::JSON::toString (array.at (files[i]), true));
    }
    EXPECT_TRUE (got[4].contains ("\"error\": \"no such file\"")) << got[4];
}

// A known programme: a 1 kHz sine at -26 dBFS with one second at -6 dBFS in
// the middle. Integrated -18.26 LUFS (the power mean; nothing is gated),
// true peak -6 dBTP, PLR 12.25 LU. Gains and peaks after them follow from
// the printed values exactly.
TEST (CliScanCatalogue, PlrAndTargets)
{
    TempDir tmp;
    const int n = (int) (20.0 * kRate);
    writeWav (tmp["known.wav"], kRate, 2, n, [] (int, int i) {
        const bool loud = i >= (int) (9.5 * kRate) && i < (int) (10.5 * kRate);
        return sine (1000.0, kRate, i, loud ? -6.0 : -26.0);
    });
    writeWav (tmp["silent.wav"], kRate, 2, n / 4, [] (int, int) { return 0.0f; });

    const auto r = run ({ "scan", "--json", "--target", "-23", "--target", "-14", "--target", "-12.5",
                          tmp["known.wav"].getFullPathName(), tmp["silent.wav"].getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    auto reports = reportsByFile (r.out);
    const auto known = reports[tmp["known.wav"].getFullPathName()];
    const double integrated = known["lufsI"], peak = known["tpMax"];
    EXPECT_NEAR (integrated, -18.26, 0.1) << r.out;
    EXPECT_NEAR (peak, -6.0, 0.1);
    EXPECT_NEAR ((double) known["plr"], peak - integrated, 0.005);
    EXPECT_NEAR ((double) known["plr"], 12.25, 0.15);

    const struct { double target; bool exceeds; } expected[] = { { -23.0, false }, { -14.0, false }, { -12.5, true } };
    const auto* targets = known["targets"].getArray();
    ASSERT_NE (targets, nullptr) << r.out;
    ASSERT_EQ (targets->size(), (int) std::size (expected));
    for (int i = 0; i < targets->size(); ++i)
    {
        const auto& t = targets->getReference (i);
        const double gain = t["gain"];
        EXPECT_EQ ((double) t["target"], expected[i].target);
        EXPECT_NEAR (gain, expected[i].target - integrated, 0.005);
        EXPECT_NEAR ((double) t["truePeakAfter"], peak + gain, 0.005);
        EXPECT_EQ ((bool) t["exceedsMinus1"], expected[i].exceeds) << expected[i].target;
    }

    // Silence has no integrated loudness: nothing to normalise, said as null.
    const auto silent = reports[tmp["silent.wav"].getFullPathName()];
    EXPECT_TRUE (silent["plr"].isVoid() || silent["plr"].isUndefined()) << r.out;
    EXPECT_TRUE (r.out.contains ("\"plr\": null, \"targets\": [{\"target\": -23.00, \"gain\": null, \"truePeakAfter\": null, \"exceedsMinus1\": null}"))
        << r.out;

    // The table says the same in a line per target, and only the one that
    // passes -1 dBTP says so; CSV has a column set per target.
    const auto table = run ({ "scan", "--target", "-14", "--target", "-12.5", tmp["known.wav"].getFullPathName() });
    const auto rows = lines (table.out);
    EXPECT_TRUE (rows.contains ("  PLR               " + juce::String (peak - integrated, 2) + " LU")) << table.out;
    EXPECT_EQ (rows.indexOf ("  to -14 LUFS       gain +" + juce::String (-14.0 - integrated, 2) + " dB, true peak "
                             + juce::String (peak - 14.0 - integrated, 2) + " dBTP"), rows.size() - 2) << table.out;
    EXPECT_TRUE (rows[rows.size() - 1].startsWith ("  to -12.5 LUFS     gain +")) << table.out;
    EXPECT_TRUE (rows[rows.size() - 1].endsWith ("dBTP  above -1 dBTP")) << table.out;

    const auto csv = run ({ "scan", "--csv", "--target", "-14", "--target", "-12.5", tmp["known.wav"].getFullPathName() });
    // The targets' columns follow the first ones; newer columns come after.
    EXPECT_TRUE (lines (csv.out)[0].contains (",correlation,plr,gain@-14,truePeakAfter@-14,exceedsMinus1@-14,"
                                              "gain@-12.5,truePeakAfter@-12.5,exceedsMinus1@-12.5,lufsMaxMTime,"))
        << csv.out;
    EXPECT_TRUE (lines (csv.out)[1].contains (",false," + juce::String (-12.5 - integrated, 2) + ","
                                              + juce::String (peak - 12.5 - integrated, 2) + ",true,"))
        << csv.out;
}

// Speed and time left appear once there is something to go by; the time
// left follows from the share done so far.
TEST (CliScanCatalogue, ProgressLineText)
{
    using varnolt::cli::ScanProgress;
    EXPECT_EQ (ScanProgress::line (0, 6, 0.0, 0.1, 0.0), "[....................] 0/6 files");
    EXPECT_EQ (ScanProgress::line (3, 6, 0.5, 2.0, 1000.0), "[##########..........] 3/6 files  1.5 files/s  500x real time  ETA 0:02.0");
    EXPECT_EQ (ScanProgress::line (1, 4, 0.8, 40.0, 98765.4), "[################....] 1/4 files  0.03 files/s  2469x real time  ETA 0:10.0");
}

// On a terminal the progress line shows files, speed and time left on
// stderr, while the JSON lines on stdout stay clean.
TEST (CliScanCatalogue, ProgressLineOnlyOnATerminal)
{
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "script (util-linux) is not installed";

    TempDir tmp;
    juce::StringArray files;
    writeCatalogue (tmp, files);
    const auto out = tmp["out.jsonl"], terminal = tmp["terminal.txt"];
    juce::String command (quoted (binDir().getChildFile ("varnolt").getFullPathName()) + " scan --jsonl --jobs 2");
    for (const auto& f : files)
        command << " " << quoted (f);
    command << " >" << quoted (out.getFullPathName());
    // script gives the command a terminal for stderr and records it.
    const auto shell = "/usr/bin/script -qec " + quoted (command) + " /dev/null >" + quoted (terminal.getFullPathName()) + " </dev/null";
    std::system (shell.toRawUTF8());

    const auto seen = terminal.loadFileAsString();
    EXPECT_TRUE (seen.contains ("/6 files")) << seen;
    EXPECT_TRUE (seen.contains ("varnolt: " + files[2] + ": is not a readable audio file")) << seen;
    for (const auto& line : lines (out.loadFileAsString()))
        EXPECT_TRUE (juce::JSON::parse (line).isObject()) << line;
    EXPECT_EQ (lines (out.loadFileAsString()).size(), files.size());
}
