// varnolt scan's inputs as users give them (standard input, pipes,
// directories, lists of names), a record for every input in every format,
// and delivery profiles with their exit status.
#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

using namespace cli_support;

namespace
{
// Sample rate for every generated file, also used to turn seconds into frame counts: 2.0 s gives
// 96000 frames and 3.5 s gives 168000.
constexpr double kRate = 48000.0;

// Reads one numeric field of a parsed JSON record by casting the var to double, so results can be
// compared with EXPECT_EQ and EXPECT_NEAR.
double num (const juce::var& report, const char* key)
{
    return (double) report[key];
}

// Runs a shell command line with the tool as $V; stdout and exit status.
Result runShell (const juce::String& line)
{
    // The temporary directory holds the captured standard output and is removed when this function
    // returns, after the file has been read.
    TempDir tmp;
    const auto out = tmp["out"];
    // $V holds the quoted path of the built tool, so each case can name it. The redirection binds
    // to the last command of the line, which is varnolt itself in "a | $V …" and "a & $V …".
    // Standard error is discarded.
    const auto script = "V=" + quoted (binDir().getChildFile ("varnolt").getFullPathName()) + "; " + line + " >"
        + quoted (out.getFullPathName()) + " 2>/dev/null";
    Result r;
    // The whole script is quoted into one argument for sh -c, so the pipes, the & and the
    // redirection are interpreted by that shell.
    const int status = std::system (("sh -c " + quoted (script)).toRawUTF8());
    // A child killed by a signal has no exit status, so it reports -1, which fails every exit-code
    // expectation.
    r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    // std::system waits for the shell, so the output file is complete before it is read.
    r.out = out.loadFileAsString();
    return r;
}

// Writes a stereo 16-bit 1 kHz sine at the given dBFS level. The lambda ignores the channel index,
// so both channels are identical.
void writeTone (const juce::File& file, double dbfs, double seconds = 1.0)
{
    writeWav (
        file, kRate, 2, (int) (seconds * kRate), [=] (int, int i) { return sine (1000.0, kRate, i, dbfs); }, 16);
}

// Extra options go before the path. The output is parsed as a JSON array, and only its first
// record is returned.
juce::var scanFile (const juce::File& file, const juce::StringArray& extra = {})
{
    juce::StringArray args { "scan", "--json" };
    args.addArray (extra);
    args.add (file.getFullPathName());
    return juce::JSON::parse (run (args).out)[0];
}

// trimEnd drops the final newline, so the count of lines equals the count of records with no
// trailing empty entry.
juce::StringArray lines (const juce::String& text)
{
    juce::StringArray result;
    result.addLines (text.trimEnd());
    return result;
}

// Audio that arrives through a pipe is read as a stream, to its end.
TEST (CliScanInputs, StandardInputAndNamedPipes)
{
    // Scanning the file directly gives the reference loudness that each streamed variant must
    // match within 0.01 LU.
    TempDir tmp;
    writeTone (tmp["tone.wav"], -12.0, 2.0);
    const auto file = scanFile (tmp["tone.wav"]);
    const auto wav = quoted (tmp["tone.wav"].getFullPathName());
    const auto fifo = tmp["pipe"].getFullPathName();
    // The named pipe is created with mode 0600. ASSERT stops the test if it cannot be made,
    // because the third case depends on it.
    ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);

    // The three cases are WAV through "-", FLAC through /dev/stdin, and WAV written by a
    // background ffmpeg into the FIFO while varnolt reads it. -y lets ffmpeg open the existing
    // FIFO path without asking.
    const juce::String cases[] = {
        "ffmpeg -nostdin -v error -i " + wav + " -f wav - | $V scan --json -",
        "ffmpeg -nostdin -v error -i " + wav + " -f flac - | $V scan --json /dev/stdin",
        "ffmpeg -nostdin -v error -y -i " + wav + " -f wav " + quoted (fifo) + " & $V scan --json " + quoted (fifo),
    };
    for (const auto& c : cases)
    {
        const auto r = runShell (c);
        EXPECT_EQ (r.exitCode, 0) << c;
        const auto report = juce::JSON::parse (r.out)[0];
        // An exact 2.0 s shows the stream was read to its end: all 96000 frames, not a partial
        // buffer.
        EXPECT_EQ (num (report, "seconds"), 2.0) << c << r.out;
        EXPECT_NEAR (num (report, "lufsI"), num (file, "lufsI"), 0.01) << c;
    }
}

// A directory gives its audio files, recursively and sorted; a link back up
// the tree is followed once, not forever.
TEST (CliScanInputs, DirectoriesAreScannedRecursively)
{
    TempDir tmp;
    const auto root = tmp["music"];
    // The tree holds three tones at different depths, two non-audio files, and b/inner/loop, a
    // symbolic link back to the root.
    root.getChildFile ("b/inner").createDirectory();
    writeTone (root.getChildFile ("b/inner/z.wav"), -20.0);
    writeTone (root.getChildFile ("a.wav"), -20.0);
    writeTone (root.getChildFile ("b/c.flac.wav"), -20.0);
    root.getChildFile ("notes.txt").replaceWithText ("not audio");
    root.getChildFile ("cover.jpg").replaceWithText ("not audio either");
    // The link points at root itself, so a walk that follows links without remembering visited
    // directories would never finish.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("b/inner/loop"), true));

    const auto r = run ({ "scan", "--jsonl", root.getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    juce::StringArray names;
    for (const auto& line : lines (r.out))
        names.add (juce::JSON::parse (line)["file"].toString());
    const auto base = root.getFullPathName();
    juce::StringArray expected;
    // The expected order is lexical by full path, with the "c.flac.wav" double extension taken as
    // audio. Exactly three names means the loop added no duplicates and the .txt and .jpg files
    // were skipped.
    for (auto relative : { "/a.wav", "/b/c.flac.wav", "/b/inner/z.wav" })
        expected.add (base + relative);
    EXPECT_EQ (names, expected) << r.out;

    // A directory without audio is a failed input, not a silent success.
    tmp["empty"].createDirectory();
    const auto empty = run ({ "scan", "--jsonl", tmp["empty"].getFullPathName() });
    // Exit status 1 marks a failed input, as opposed to 2 for a usage error.
    EXPECT_EQ (empty.exitCode, 1);
    EXPECT_TRUE (empty.out.contains ("is a directory without audio files")) << empty.out;
}

// Names from a list, one per line or NUL-separated, keep spaces, quotes and
// (with -0) line breaks; the list may come from standard input.
TEST (CliScanInputs, FilesFromLists)
{
    TempDir tmp;
    // The names cover a space, both quote kinds, a line break, and a leading dash that could be
    // mistaken for an option.
    const juce::String odd[] = { "with space.wav", "quote'and\"double.wav", "line\nbreak.wav", "-dash.wav" };
    for (const auto& name : odd)
        writeTone (tmp[name], -20.0);

    juce::String newlineList, nulList;
    for (const auto& name : odd)
    {
        // A name containing a line break cannot appear in a newline-separated list, so list.txt
        // holds three names. Each ends in "\r\n" to exercise CRLF lists.
        if (! name.containsChar ('\n'))
            newlineList << tmp[name].getFullPathName() << "\r\n";
        nulList << tmp[name].getFullPathName() << juce::String::charToString (0);
    }
    tmp["list.txt"].replaceWithText (newlineList);
    {
        // Rewinding and truncating leaves the list holding only the names written below.
        juce::FileOutputStream out (tmp["list0"]);
        out.setPosition (0);
        out.truncate();
        for (const auto& name : odd)
        {
            // The text is written as UTF-8 without a byte order mark, with a single 0 byte after
            // each name, including the last.
            out.writeText (tmp[name].getFullPathName(), false, false, nullptr);
            out.writeByte (0);
        }
    }

    const auto byLines = run ({ "scan", "--jsonl", "--files-from", tmp["list.txt"].getFullPathName() });
    EXPECT_EQ (byLines.exitCode, 0) << byLines.err;
    // Three records, one for each name the newline list could hold.
    EXPECT_EQ (lines (byLines.out).size(), 3) << byLines.out;

    const auto byNul = run ({ "scan", "--jsonl", "-0", "--files-from", tmp["list0"].getFullPathName() });
    EXPECT_EQ (byNul.exitCode, 0) << byNul.err;
    const auto records = lines (byNul.out);
    ASSERT_EQ (records.size(), 4) << byNul.out;
    // Records must come back in list order, so a record's index maps directly to odd[].
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (juce::JSON::parse (records[i])["file"].toString(), tmp[odd[i]].getFullPathName());

    // --null is given as the long spelling of -0, and "-" takes the NUL list from the redirected
    // standard input.
    const auto fromStdin = runShell ("$V scan --jsonl --null --files-from - < " + quoted (tmp["list0"].getFullPathName()));
    EXPECT_EQ (fromStdin.exitCode, 0);
    EXPECT_EQ (lines (fromStdin.out).size(), 4) << fromStdin.out;

    // A list file that does not exist, and -0 without --files-from, are both usage errors with
    // status 2.
    EXPECT_EQ (run ({ "scan", "--files-from", tmp["missing-list"].getFullPathName() }).exitCode, 2);
    EXPECT_EQ (run ({ "scan", "-0", tmp[odd[0]].getFullPathName() }).exitCode, 2);
}

// A file that fails keeps its place in every format, with its error, and the
// output is the same whatever the number of jobs.
TEST (CliScanInputs, EveryInputHasARecordInItsPlace)
{
    TempDir tmp;
    // Inputs 1 (text named .wav) and 2 (absent) fail; inputs 0 and 3 are valid tones.
    writeTone (tmp["good.wav"], -20.0);
    tmp["bad.wav"].replaceWithText ("not audio\n");
    writeTone (tmp["also-good.wav"], -14.0);
    const juce::StringArray files { tmp["good.wav"].getFullPathName(), tmp["bad.wav"].getFullPathName(),
                                    tmp["missing.wav"].getFullPathName(), tmp["also-good.wav"].getFullPathName() };

    // The empty string stands for the default table format, so no format flag is added for it.
    for (auto format : { "--json", "--jsonl", "--csv", "" })
    {
        juce::String first;
        // The output from one job is kept, and the run with three jobs must match it byte for
        // byte, so parallel work cannot reorder or change records.
        for (auto jobs : { "1", "3" })
        {
            juce::StringArray args { "scan", "--jobs", jobs };
            if (*format != 0)
                args.add (format);
            args.addArray (files);
            const auto r = run (args);
            EXPECT_EQ (r.exitCode, 1);
            if (first.isEmpty())
                first = r.out;
            EXPECT_EQ (r.out, first) << format << " --jobs " << jobs;
        }
        const juce::String f (format);
        if (f == "--json" || f == "--jsonl")
        {
            // JSON lines are reparsed one line at a time into an array, so both JSON formats go
            // through the same index checks.
            juce::var records = juce::JSON::parse (first);
            if (f == "--jsonl")
            {
                juce::Array<juce::var> parsed;
                for (const auto& line : lines (first))
                    parsed.add (juce::JSON::parse (line));
                records = parsed;
            }
            ASSERT_EQ (records.size(), 4) << first;
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_EQ (records[i]["file"].toString(), files[i]);
                EXPECT_EQ (records[i].hasProperty ("error"), i == 1 || i == 2) << first;
            }
            EXPECT_EQ (records[2]["error"].toString(), "no such file");
        }
        else if (f == "--csv")
        {
            const auto rows = lines (first);
            // Five rows are expected: the header plus one row for each of the four inputs.
            ASSERT_EQ (rows.size(), 5) << first;
            // The error and, added later, its kind are the last columns.
            EXPECT_TRUE (rows[0].endsWith (",error,errorKind"));
            // Passing '"' as the quote character keeps a quoted cell containing commas as one
            // token, so every row can be compared with the header's column count.
            const int columns = juce::StringArray::fromTokens (rows[0], ",", "\"").size();
            for (int i = 1; i < 5; ++i)
            {
                const auto cells = juce::StringArray::fromTokens (rows[i], ",", "\"");
                EXPECT_EQ (cells.size(), columns) << rows[i];
                EXPECT_EQ (cells[0], files[i - 1]);
                // Row i holds files[i - 1], so the failing inputs sit at rows 2 and 3.
                EXPECT_EQ (cells[columns - 2].isNotEmpty(), i == 2 || i == 3) << rows[i];
                EXPECT_EQ (cells[columns - 1].isNotEmpty(), i == 2 || i == 3) << rows[i];
            }
            EXPECT_TRUE (rows[3].endsWith (",no such file,not-found"));
        }
        else
        {
            // The table is checked only for order: each failing path is directly followed by an
            // indented "error" line.
            EXPECT_LT (first.indexOf (files[0]), first.indexOf (files[1]));
            EXPECT_LT (first.indexOf (files[1] + "\n  error"), first.indexOf (files[2] + "\n  error"));
            EXPECT_LT (first.indexOf (files[2]), first.indexOf (files[3]));
        }
    }
}

// Each limit of each profile with a file on either side of it: 1 kHz tones
// (a stereo tone reads its peak level as loudness) for the loudness limits, a click on a quiet
// tone for the true peak.
TEST (CliScanInputs, ProfilesJudgeEachLimit)
{
    TempDir tmp;
    // Each value lies 0.1 from a limit; `pass` says on which side.
    const struct
    {
        // Profile argument passed to --profile, either a named profile or a "custom:"
        // specification.
        const char* profile;
        // Criterion name as it appears in the "criterion" field of each check.
        const char* criterion;
        double value;
        bool pass;
    } cases[] = {
        { "ebu-r128", "I", -23.6, false },
        { "ebu-r128", "I", -23.4, true },
        { "ebu-r128", "I", -22.6, true },
        { "ebu-r128", "I", -22.4, false },
        { "ebu-r128", "TP", -1.1, true },
        { "ebu-r128", "TP", -0.9, false },
        { "ebu-r128-s1", "S", -18.1, true },
        { "ebu-r128-s1", "S", -17.9, false },
        { "ebu-r128-s1", "TP", -1.1, true },
        { "ebu-r128-s1", "TP", -0.9, false },
        { "atsc-a85", "I", -26.1, false },
        { "atsc-a85", "I", -25.9, true },
        { "atsc-a85", "I", -22.1, true },
        { "atsc-a85", "I", -21.9, false },
        { "atsc-a85", "TP", -2.1, true },
        { "atsc-a85", "TP", -1.9, false },
        { "streaming", "I", -15.1, false },
        { "streaming", "I", -14.9, true },
        { "streaming", "I", -13.1, true },
        { "streaming", "I", -12.9, false },
        { "streaming", "TP", -1.1, true },
        { "streaming", "TP", -0.9, false },
        { "podcast", "I", -17.1, false },
        { "podcast", "I", -16.9, true },
        { "podcast", "I", -15.1, true },
        { "podcast", "I", -14.9, false },
        { "podcast", "TP", -1.1, true },
        { "podcast", "TP", -0.9, false },
        { "custom:I=-16+-1,TP<=-1,LRA<=12", "I", -17.1, false },
        { "custom:I=-16+-1,TP<=-1,LRA<=12", "I", -16.9, true },
        { "custom:I=-16+-1,TP<=-1,LRA<=12", "TP", -0.9, false },
        { "custom:M<=-20", "M", -20.1, true },
        { "custom:M<=-20", "M", -19.9, false },
    };
    // Each case gets its own file f0, f1, …; f0 is reused after the loop.
    int index = 0;
    for (const auto& c : cases)
    {
        const auto file = tmp["f" + juce::String (index++) + ".wav"];
        const double value = c.value;
        const bool peak = juce::String (c.criterion) == "TP";
        // A click at a zero crossing of the tone stands alone as the true peak.
        const float click = (float) std::pow (10.0, value / 20.0);
        // At 48 kHz a 1 kHz period is 48 samples, so sample 48000 falls after exactly 1000 cycles.
        // The -30 dBFS tone around it lies far below every true-peak value tested.
        writeWav (file, kRate, 2, (int) (3.5 * kRate), [&] (int, int i) {
            if (peak)
                return i == 48000 ? click : sine (1000.0, kRate, i, -30.0);
            return sine (1000.0, kRate, i, value);
        });

        const auto r = run ({ "scan", "--json", "--profile", c.profile, file.getFullPathName() });
        const auto report = juce::JSON::parse (r.out)[0];
        const auto checks = report["profile"]["checks"];
        const auto label = juce::String (c.profile) + " " + c.criterion + " at " + juce::String (value);
        bool found = false, allPass = true;
        // allPass combines every check, including those for other criteria, while only the
        // matching criterion is checked against the expected side.
        for (int k = 0; k < checks.size(); ++k)
        {
            allPass = allPass && (bool) checks[k]["pass"];
            if (checks[k]["criterion"].toString() != c.criterion)
                continue;
            found = true;
            EXPECT_EQ ((bool) checks[k]["pass"], c.pass) << label << " " << juce::JSON::toString (checks[k]);
            EXPECT_NEAR (num (checks[k], "value"), value, 0.02) << label;
        }
        EXPECT_TRUE (found) << label << r.out;
        EXPECT_EQ ((bool) report["profile"]["pass"], allPass) << label;
        // A profile failure exits with status 3, distinct from 1 for a failed input and 2 for a
        // usage error.
        EXPECT_EQ (r.exitCode, allPass ? 0 : 3) << label;
    }

    const auto table = run ({ "scan", "--profile", "ebu-r128", tmp["f0.wav"].getFullPathName() });
    EXPECT_TRUE (table.out.contains ("profile ebu-r128")) << table.out;
    // An unknown profile name and a custom limit with a non-numeric value are both rejected as
    // usage errors.
    EXPECT_EQ (run ({ "scan", "--profile", "nonsense", tmp["f0.wav"].getFullPathName() }).exitCode, 2);
    EXPECT_EQ (run ({ "scan", "--profile", "custom:I=loud", tmp["f0.wav"].getFullPathName() }).exitCode, 2);
    EXPECT_TRUE (run ({ "scan", "--help" }).out.contains ("EBU R 128"));
}
} // namespace
