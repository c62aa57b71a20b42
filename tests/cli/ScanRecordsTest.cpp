// What the records of varnolt scan say to programs and people: the kind of
// each failure in every format, empty CSV fields where there is no reading,
// one summary line after several files, and help and verdicts that read as
// written.
#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cli_support;

namespace
{
constexpr double kRate = 48000.0;

// Splits a CSV line; a quoted field (an error with a comma) stays one.
juce::StringArray fields (const juce::String& line)
{
    return juce::StringArray::fromTokens (line, ",", "\"");
}

// Every failed input carries a kind a program can act on, the same in JSON,
// JSON lines and CSV, where it is the last column.
TEST (CliScanRecords, EveryFailureHasItsKindInEveryFormat)
{
    TempDir tmp;
    writeWav (tmp["good.wav"], kRate, 2, 4800, [] (int, int i) { return sine (1000.0, kRate, i, -12.0); });
    tmp["empty.wav"].create();
    tmp["text.wav"].replaceWithText ("this is not audio, only a note with a .wav name\n");
    tmp["folder"].createDirectory();
    writeWav (tmp["low-rate.wav"], 4000.0, 2, 4000, [] (int, int i) { return sine (100.0, 4000.0, i, -20.0); });
    {
        writeWav (
            tmp["full.wav"], kRate, 2, 48000, [] (int, int i) { return sine (1000.0, kRate, i, -12.0); }, 16);
        juce::MemoryBlock data;
        tmp["full.wav"].loadFileAsData (data);
        tmp["truncated.wav"].replaceWithData (data.getData(), data.getSize() / 2);
    }
    const struct
    {
        const char* name;
        const char* kind;
    } failing[] = {
        { "missing.wav", "not-found" },         { "empty.wav", "empty" },
        { "text.wav", "unreadable" },           { "folder", "empty" },
        { "low-rate.wav", "unsupported-rate" }, { "truncated.wav", "damaged" },
    };
    juce::StringArray files { tmp["good.wav"].getFullPathName() };
    for (const auto& f : failing)
        files.add (tmp[f.name].getFullPathName());

    juce::StringArray json { "scan", "--json" }, jsonl { "scan", "--jsonl" }, csv { "scan", "--csv" };
    json.addArray (files);
    jsonl.addArray (files);
    csv.addArray (files);
    const auto byJson = reportsByFile (run (json).out);
    juce::StringArray lines;
    lines.addLines (run (jsonl).out.trimEnd());
    juce::StringArray rows;
    rows.addLines (run (csv).out.trimEnd());
    ASSERT_EQ (lines.size(), files.size());
    ASSERT_EQ (rows.size(), files.size() + 1);
    const auto header = fields (rows[0]);
    EXPECT_EQ (header[header.size() - 2], "error");
    EXPECT_EQ (header[header.size() - 1], "errorKind");

    EXPECT_FALSE (byJson.at (files[0]).hasProperty ("errorKind"));
    EXPECT_TRUE (fields (rows[1]).size() == header.size() && rows[1].endsWith (",,")) << rows[1];
    for (int i = 0; i < (int) std::size (failing); ++i)
    {
        const auto& f = failing[i];
        const auto path = files[i + 1];
        EXPECT_EQ (byJson.at (path)["errorKind"].toString(), f.kind) << f.name;
        EXPECT_EQ (juce::JSON::parse (lines[i + 1])["errorKind"].toString(), f.kind) << f.name;
        const auto row = fields (rows[i + 2]);
        EXPECT_EQ (row.size(), header.size()) << rows[i + 2];
        EXPECT_EQ (row[row.size() - 1], f.kind) << rows[i + 2];
        EXPECT_EQ (row[0], path);
    }
}

// Where there is no reading (silence has no loudness, no peak), a CSV field
// is empty: a spreadsheet reads neither the -100 floor nor the word null as
// a number. A target given twice is one target, one set of columns.
TEST (CliScanRecords, CsvLeavesMissingReadingsEmptyAndTargetsOnce)
{
    TempDir tmp;
    writeWav (tmp["silence.wav"], kRate, 2, 48000, [] (int, int) { return 0.0f; });
    const auto r = run ({ "scan", "--csv", "--target", "-14", "--target", "-14", tmp["silence.wav"].getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    juce::StringArray rows;
    rows.addLines (r.out.trimEnd());
    ASSERT_EQ (rows.size(), 2) << r.out;
    const auto header = fields (rows[0]), row = fields (rows[1]);
    ASSERT_EQ (row.size(), header.size()) << r.out;
    EXPECT_EQ (std::count (header.begin(), header.end(), juce::String ("gain@-14")), 1) << rows[0];
    EXPECT_FALSE (rows[1].contains ("-100.00")) << rows[1];
    EXPECT_FALSE (rows[1].contains ("null")) << rows[1];
    for (auto column : { "lufsI", "tpMax", "samplePeakL", "plr", "gain@-14", "exceedsMinus1@-14", "tpMaxTime" })
        EXPECT_EQ (row[header.indexOf (column)], "") << column << "\n" << r.out;
    // Readings that exist stay numbers.
    EXPECT_EQ (row[header.indexOf ("seconds")], "1.00");
    EXPECT_EQ (row[header.indexOf ("dcL")], "0.00");
}

// A scan of several files ends with one line on stderr: how many were
// measured, failed and failed the profile, the audio's length and the time
// it took. One file needs no summary.
TEST (CliScanRecords, SeveralFilesEndWithASummaryLine)
{
    TempDir tmp;
    writeWav (tmp["loud.wav"], kRate, 2, 96000, [] (int, int i) { return sine (1000.0, kRate, i, -3.0); });
    writeWav (tmp["quiet.wav"], kRate, 2, 48000, [] (int, int i) { return sine (1000.0, kRate, i, -23.0); });
    const juce::StringArray files { tmp["loud.wav"].getFullPathName(), tmp["quiet.wav"].getFullPathName(),
                                    tmp["missing.wav"].getFullPathName() };
    const struct
    {
        juce::StringArray args;
        const char* summary;
    } cases[] = {
        { { "scan" }, "varnolt: scan: 3 files: 2 measured, 1 failed; 0:03.0 of audio in " },
        { { "scan", "--json", "--profile", "ebu-r128" },
          "varnolt: scan: 3 files: 2 measured, 1 failed, 1 failing the profile; 0:03.0 of audio in " },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.addArray (files);
        const auto r = run (args);
        const auto lines = r.errLines();
        ASSERT_EQ (lines.size(), 2) << r.err;
        EXPECT_TRUE (lines[1].startsWith (c.summary)) << lines[1];
        EXPECT_TRUE (lines[1].endsWith (" s")) << lines[1];
    }
    EXPECT_TRUE (run ({ "scan", files[0] }).err.isEmpty());
}

// Help and the table read as written: "±" once encoded, and a verdict apart
// from a profile name as long as the column.
TEST (CliScanRecords, HelpAndVerdictsReadAsWritten)
{
    const auto help = run ({ "help", "scan" });
    EXPECT_TRUE (help.out.contains (juce::String::fromUTF8 ("-23 \xc2\xb1"
                                                            "0.5 LUFS")))
        << help.out;
    EXPECT_FALSE (help.out.contains (juce::String::fromUTF8 ("\xc3\x82"))) << help.out;

    TempDir tmp;
    writeWav (tmp["tone.wav"], kRate, 2, 48000, [] (int, int i) { return sine (1000.0, kRate, i, -3.0); });
    for (auto profile : { "ebu-r128", "ebu-r128-s1", "custom:I=-16+-1,TP<=-1,LRA<=12" })
    {
        const auto r = run ({ "scan", "--profile", profile, tmp["tone.wav"].getFullPathName() });
        EXPECT_TRUE (r.out.contains ("profile " + juce::String (profile) + "  FAIL")
                     || r.out.contains (juce::String ("profile ") + profile + " "))
            << r.out;
        EXPECT_FALSE (r.out.contains (juce::String (profile) + "FAIL")) << r.out;
        const auto json = run ({ "scan", "--json", "--profile", profile, tmp["tone.wav"].getFullPathName() });
        EXPECT_FALSE (json.out.contains (juce::String::fromUTF8 ("\xc3\x82"))) << json.out;
    }
}

// An output that cannot be written is refused before any work, as a usage
// error; a picture that was written is named, and a session without real-
// time pacing prints no code for a phone it would end before.
TEST (CliScanRecords, OutputsAreCheckedFirstAndNamedAfter)
{
    TempDir tmp;
    writeWav (tmp["tone.wav"], kRate, 2, 48000, [] (int, int i) { return sine (1000.0, kRate, i, -20.0); });
    const auto nowhere = tmp["no-such-folder"].getChildFile ("a.png").getFullPathName();
    const juce::StringArray refused[] = {
        { "screenshot", nowhere },
        { "scan", "--plot", nowhere, tmp["tone.wav"].getFullPathName() },
        { "play", "--fast", "--report-png", nowhere, tmp["tone.wav"].getFullPathName() },
    };
    for (const auto& args : refused)
    {
        const auto r = run (args);
        EXPECT_EQ (r.exitCode, 2) << args[0] << ": " << r.err;
        EXPECT_TRUE (r.err.contains ("cannot write")) << r.err;
        EXPECT_TRUE (r.out.isEmpty()) << r.out;
    }

    const auto picture = tmp["session.png"];
    const auto r = run ({ "play", "--fast", "--report-png", picture.getFullPathName(), tmp["tone.wav"].getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (picture.existsAsFile());
    EXPECT_TRUE (r.out.contains ("  picture           " + picture.getFullPathName() + " (")) << r.out;
    // The code's blocks are drawn with the half-block characters.
    EXPECT_FALSE (r.out.contains (juce::String::fromUTF8 ("\xe2\x96\x80"))) << r.out;
    EXPECT_FALSE (r.out.contains (juce::String::fromUTF8 ("\xe2\x96\x88"))) << r.out;
}
} // namespace

namespace
{
// A damaged FLAC's error leads with the first cause in its audio and its
// time; one only cut off leads with the cut.
TEST (CliScanRecords, DamageNamesItsFirstCause)
{
    TempDir tmp;
    writeWav (
        tmp["tone.wav"], kRate, 2, (int) kRate * 6, [] (int, int i) { return sine (1000.0, kRate, i, -18.0); }, 16);
    const auto flac = tmp["tone.flac"];
    ASSERT_EQ (std::system (("ffmpeg -nostdin -v error -y -i " + quoted (tmp["tone.wav"].getFullPathName()) + " -c:a flac "
                             + quoted (flac.getFullPathName()))
                                .toRawUTF8()),
               0);
    juce::MemoryBlock data;
    ASSERT_TRUE (flac.loadFileAsData (data));
    juce::MemoryBlock flipped (data);
    auto* bytes = static_cast<uint8_t*> (flipped.getData());
    for (size_t k = 2; k < 6; ++k)
        bytes[flipped.getSize() / 2 + k] ^= 0xff;
    tmp["flipped.flac"].replaceWithData (flipped.getData(), flipped.getSize());
    tmp["cut.flac"].replaceWithData (data.getData(), data.getSize() / 2);

    const struct
    {
        const char* name;
        const char* starts;
    } cases[] = {
        // The decoder's complaint at 0:02.69 first, then the stream it cut short.
        { "flipped.flac", "is damaged: invalid subframe padding at 0:02.69 (sample 129024); is truncated" },
        { "cut.flac", "is truncated: the header promises 288000 samples" },
    };
    for (const auto& c : cases)
    {
        const auto r = run ({ "scan", "--json", tmp[c.name].getFullPathName() });
        const auto error = juce::JSON::parse (r.out)[0]["error"].toString();
        EXPECT_TRUE (error.startsWith (c.starts)) << c.name << ": " << error;
        EXPECT_EQ (juce::JSON::parse (r.out)[0]["errorKind"].toString(), "damaged") << c.name;
    }
}
} // namespace
