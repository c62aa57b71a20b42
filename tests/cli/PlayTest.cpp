// varnolt play against varnolt scan: the same input gives the same report,
// whichever command reads it (standard input, damage, mono, 5.1), and a
// reset during a looping session starts the report again.
#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

using namespace cli_support;

namespace
{
constexpr double kRate = 48000.0;

// Runs a shell command line with the tool as $V.
Result runShell (const juce::String& line)
{
    TempDir tmp;
    const auto out = tmp["out"], err = tmp["err"];
    const auto script = "V=" + quoted (binDir().getChildFile ("varnolt").getFullPathName()) + "; " + line + " >"
        + quoted (out.getFullPathName()) + " 2>" + quoted (err.getFullPathName());
    Result r;
    const int status = std::system (("sh -c " + quoted (script)).toRawUTF8());
    r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    r.out = out.loadFileAsString();
    r.err = err.loadFileAsString();
    return r;
}

// A 5.1 WAV (its channel mask says so): a tone in the front pair, louder
// ones in the centre and the surrounds, full scale in the LFE, which the
// loudness leaves out.
void writeFivePointOne (const juce::File& file)
{
    file.deleteFile();
    juce::AudioBuffer<float> audio (6, (int) kRate * 3);
    const float dbfs[] = { -20.0f, -20.0f, -14.0f, 0.0f, -16.0f, -16.0f };
    for (int ch = 0; ch < 6; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, sine (ch == 3 ? 60.0 : 1000.0 + 100.0 * ch, kRate, i, dbfs[ch]));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), kRate, juce::AudioChannelSet::create5point1(), 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// A FLAC cut off at two thirds, made by FFmpeg from a tone.
void writeTruncatedFlac (const juce::File& file, const TempDir& tmp)
{
    writeWav (
        tmp["whole.wav"], kRate, 2, (int) kRate * 3, [] (int, int i) { return sine (1000.0, kRate, i, -18.0); }, 16);
    const auto flac = tmp["whole.flac"];
    const auto command = "ffmpeg -nostdin -v error -y -i " + quoted (tmp["whole.wav"].getFullPathName()) + " -c:a flac "
        + quoted (flac.getFullPathName());
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);
    juce::MemoryBlock data;
    ASSERT_TRUE (flac.loadFileAsData (data));
    file.replaceWithData (data.getData(), data.getSize() * 2 / 3);
}

// Each input read by scan and by play: the same record, byte for byte, and
// the same exit status. A file read twice (scan, then play) must not change
// in between, so standard input is given the same bytes each time.
TEST (CliPlay, ReadsEveryInputAsScanDoes)
{
    TempDir tmp;
    writeWav (tmp["stereo.wav"], kRate, 2, (int) kRate * 3,
              [] (int ch, int i) { return sine (ch == 0 ? 1000.0 : 500.0, kRate, i, ch == 0 ? -12.0 : -20.0); });
    writeWav (tmp["mono.wav"], kRate, 1, (int) kRate * 3, [] (int, int i) { return sine (1000.0, kRate, i, -20.0); });
    writeFivePointOne (tmp["surround.wav"]);
    writeTruncatedFlac (tmp["truncated.flac"], tmp);
    tmp["empty.wav"].create();
    const auto path = [&tmp] (const char* name) { return quoted (tmp[name].getFullPathName()); };

    const struct
    {
        const char* name;
        juce::String input; // how $V reads it: "{} ARGS" where {} is the command
        int exitCode;
        const char* has; // a text the record holds
    } cases[] = {
        { "stereo from a pipe", "cat " + path ("stereo.wav") + " | $V {} -", 0, "\"lufsI\"" },
        { "stereo redirected", "$V {} - < " + path ("stereo.wav"), 0, "\"lufsI\"" },
        { "mono", "$V {} " + path ("mono.wav"), 0, "\"layout\": \"mono\", \"weights\": [1]" },
        { "5.1", "$V {} " + path ("surround.wav"), 0, "\"weights\": [1, 1, 1, 0, 1.41, 1.41]" },
        { "truncated", "$V {} " + path ("truncated.flac"), 1, "\"errorKind\": \"damaged\"" },
        { "truncated, allowed", "$V {} --allow-damaged " + path ("truncated.flac"), 1, "\"damaged\": true" },
        { "empty file", "$V {} " + path ("empty.wav"), 1, "\"error\": \"is empty\"" },
        { "empty stdin", "$V {} - < /dev/null", 1, "\"error\": \"is empty\"" },
        { "missing", "$V {} " + path ("missing.wav"), 1, "\"errorKind\": \"not-found\"" },
    };
    for (const auto& c : cases)
    {
        const auto scan = runShell (c.input.replace ("{}", "scan --json"));
        const auto play = runShell (c.input.replace ("{}", "play --fast --report-json"));
        EXPECT_EQ (scan.exitCode, c.exitCode) << c.name << "\n" << scan.err;
        EXPECT_EQ (play.exitCode, c.exitCode) << c.name << "\n" << play.err;
        EXPECT_TRUE (scan.out.contains (c.has)) << c.name << "\n" << scan.out;
        EXPECT_EQ (play.out, scan.out) << c.name;
        // The error line on stderr, too, is the same.
        EXPECT_EQ (play.errLines()[0], scan.errLines()[0]) << c.name;
    }
}

// A program in the background whose output is read as it comes.
class Running
{
public:
    explicit Running (const juce::StringArray& args)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        const auto program = binDir().getChildFile ("varnolt").getFullPathName().toStdString();
        std::vector<std::string> strings { program };
        for (const auto& a : args)
            strings.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[0]);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);
        out = fds[0];
    }

    ~Running()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (out >= 0)
            ::close (out);
    }

    // Reads until the output holds `text` or `ms` have passed.
    bool waitFor (const juce::String& text, int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! output.contains (text) && juce::Time::getMillisecondCounter() < end)
            readSome (50);
        return output.contains (text);
    }

    // Ctrl-C, then everything it writes until it exits; its exit status.
    int interrupt()
    {
        ::kill (pid, SIGINT);
        while (readSome (10000))
        {}
        int status = 0;
        ::waitpid (pid, &status, 0);
        pid = -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    juce::String output;

private:
    bool readSome (int ms)
    {
        pollfd p { out, POLLIN, 0 };
        if (::poll (&p, 1, ms) <= 0)
            return false;
        char buffer[4096];
        const auto n = ::read (out, buffer, sizeof (buffer));
        if (n <= 0)
            return false;
        output += juce::String::fromUTF8 (buffer, (int) n);
        return true;
    }

    pid_t pid = -1;
    int out = -1;
};

// Asks the meter on `port` of this machine for a reset, as the page's RESET
// button does.
bool requestReset (int port, const juce::String& key)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 2000))
        return false;
    const auto request = "GET /reset HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\nX-Varnolt-Key: " + key
        + "\r\nConnection: close\r\n\r\n";
    if (socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8()) < 0)
        return false;
    char answer[256] = {};
    return socket.waitUntilReady (true, 2000) == 1 && socket.read (answer, sizeof (answer) - 1, false) > 0
        && juce::String (answer).startsWith ("HTTP/1.1 200");
}

// The value of a row of the table report: "  overs L/R         0 / 0" gives "0 / 0".
juce::String row (const juce::String& table, const juce::String& name)
{
    juce::StringArray lines;
    lines.addLines (table);
    for (const auto& line : lines)
        if (line.startsWith ("  " + name + " "))
            return line.substring (2 + name.length()).trim();
    return {};
}

// A file that is loud and clipped for its first second, then a quiet tone.
// A reset in the quiet part leaves a report of the quiet tone alone: no
// overs, its own peaks, the time since the reset.
TEST (CliPlay, ResetDuringALoopStartsTheReportAgain)
{
    TempDir tmp;
    const auto file = tmp["burst.wav"];
    writeWav (file, kRate, 2, (int) kRate * 8, [] (int, int i) {
        return i < (int) kRate ? juce::jlimit (-1.0f, 1.0f, 4.0f * sine (997.0, kRate, i, 0.0)) : sine (1000.0, kRate, i, -30.0);
    });

    Running play ({ "play", "--loop", file.getFullPathName() });
    ASSERT_TRUE (play.waitFor ("Looping", 10000)) << play.output;
    const auto address = play.output.fromFirstOccurrenceOf ("Remote meter page: http://", false, false);
    const int port = address.fromFirstOccurrenceOf (":", false, false).getIntValue();
    const auto key = address.fromFirstOccurrenceOf ("#k=", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    ASSERT_GT (port, 0) << play.output;

    // Well into the quiet tone, then a little more of it.
    juce::Thread::sleep (3000);
    ASSERT_TRUE (requestReset (port, key));
    juce::Thread::sleep (2000);
    EXPECT_EQ (play.interrupt(), 0);
    const auto report = play.output.fromLastOccurrenceOf ("\n" + file.getFullPathName() + "  (", true, false);

    EXPECT_EQ (row (report, "overs L/R"), "0 / 0") << report;
    EXPECT_EQ (row (report, "sample peak L/R"), "-30.00 / -30.00 dBFS") << report;
    // The true peak may pass the sample peak where Ctrl-C cut the tone off
    // (the ringing after an abrupt end counts), never fall below it.
    const auto truePeak = row (report, "true peak max").getDoubleValue();
    EXPECT_GE (truePeak, -30.0) << report;
    EXPECT_LT (truePeak, -25.0) << report;
    EXPECT_LT (row (report, "max momentary").getDoubleValue(), -25.0) << report;
    EXPECT_TRUE (row (report, "report covers").contains ("since the last reset, at 0:0")) << report;
    EXPECT_TRUE (row (report, "played").startsWith ("0 loops, ")) << report;
}

// A looping session without a reset covers everything played, and says how
// many times the file went round.
TEST (CliPlay, LoopsAreCounted)
{
    TempDir tmp;
    const auto file = tmp["short.wav"];
    writeWav (file, kRate, 2, (int) kRate / 2, [] (int, int i) { return sine (1000.0, kRate, i, -20.0); });

    Running play ({ "play", "--loop", "--fast", file.getFullPathName() });
    ASSERT_TRUE (play.waitFor ("Looping", 10000)) << play.output;
    juce::Thread::sleep (1000);
    EXPECT_EQ (play.interrupt(), 0);
    const auto report = play.output.fromLastOccurrenceOf ("\n" + file.getFullPathName() + "  (", true, false);

    const auto played = row (report, "played");
    const int loops = played.getIntValue();
    EXPECT_GT (loops, 2) << report;
    EXPECT_TRUE (played.contains (" loops, ")) << report;
    EXPECT_EQ (row (report, "report covers"), "the whole session") << report;
    EXPECT_EQ (row (report, "overs L/R"), "0 / 0") << report;
}
} // namespace
