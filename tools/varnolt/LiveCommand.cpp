#include "CommandLine.h"
#include "Commands.h"
#include "LiveSource.h"
#include "Measurement.h"
#include "ReportFormat.h"
#include "ReportPage.h"
#include "Terminal.h"
#include "processor/DeliveryProfile.h"
#include "text/DecimalNumber.h"
#include "engines/MeterConstants.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

// demo and play: audio runs on its own thread at real-time pace, as a host's
// audio device would run it, while the main thread runs the message loop the
// processor's remote server posts its changes to, and draws the status line.
namespace varnolt::cli
{
namespace
{
std::atomic<bool> interrupted { false };

extern "C" void onInterrupt (int)
{
    interrupted.store (true);
}

struct LiveOptions
{
    bool loop = false;
    bool fast = false;         // no real-time pacing (for tests and quick checks)
    bool reportJson = false;   // only the final report, as scan --json prints it
    bool allowDamaged = false; // play: report what a damaged file decoded to
    ReportPages pages;         // play: the session's report pages, and the profile they are checked against
};

// Feeds the source through the measurement block by block on its own thread.
class Player
{
public:
    Player (LiveSource& s, Measurement& m, const LiveOptions& o) : source (s), measurement (m), options (o) {}

    ~Player() { stop(); }

    void start()
    {
        thread = std::thread ([this] { run(); });
    }

    void stop()
    {
        stopRequested.store (true);
        if (thread.joinable())
            thread.join();
    }

    bool isFinished() const { return finished.load(); }
    // Samples into the current pass.
    juce::int64 getPosition() const { return position.load(); }
    // Whole passes played.
    int getPasses() const { return passes.load(); }

private:
    void run()
    {
        const int blockSize = measurement.getBlockSize();
        juce::AudioBuffer<float> block (source.getNumChannels(), blockSize);
        const auto blockDuration = std::chrono::duration<double> ((double) blockSize / source.getSampleRate());
        auto next = std::chrono::steady_clock::now();
        juce::int64 pos = 0;

        while (! stopRequested.load())
        {
            const int n = source.read (block, blockSize);
            if (n == 0)
            {
                passes.fetch_add (1);
                // A pass that held nothing would loop without end.
                if (! options.loop || pos == 0 || ! source.rewind())
                    break;
                pos = 0;
                position.store (0);
                continue;
            }
            measurement.process (block, n);
            pos += n;
            position.store (pos);

            if (! options.fast)
            {
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration * ((double) n / blockSize));
                std::this_thread::sleep_until (next);
            }
        }
        finished.store (true);
    }

    LiveSource& source;
    Measurement& measurement;
    LiveOptions options;
    std::thread thread;
    std::atomic<bool> stopRequested { false }, finished { false };
    std::atomic<juce::int64> position { 0 };
    std::atomic<int> passes { 0 };
};

juce::String meterValue (float db, int width)
{
    const auto text = db <= qvr::levels::kNoReading || ! std::isfinite (db) ? juce::String ("-inf") : juce::String (db, 1);
    return text.paddedLeft (' ', width);
}

// Fits an 80-column terminal: peaks in dBFS, loudness in LUFS, true peak in dBTP.
juce::String statusLine (VelkMorvikProcessor& p, double position, double length)
{
    const float corr = p.phase.load();
    juce::String s;
    s << clockTime (position) << " " << progressBar (length > 0 ? position / length : 0.0, 10)
      << " pk" << meterValue (p.peakL.load(), 6) << meterValue (p.peakR.load(), 6)
      << " | M" << meterValue (p.lufs.load(), 6) << " S" << meterValue (p.lufsS.load(), 6)
      << " I" << meterValue (p.lufsI.load(), 6)
      << " | TP" << meterValue (p.tpMax.load(), 6)
      << " | " << (corr >= 0 ? "+" : "") << juce::String (corr, 2);
    return s;
}

// Ticks on the message thread: draws the status line and ends the message
// loop once the audio has finished or the user pressed Ctrl-C.
class StatusTicker : private juce::Timer
{
public:
    StatusTicker (Player& pl, VelkMorvikProcessor& pr, double rate, juce::int64 len, bool draw)
        : player (pl), processor (pr), sampleRate (rate), length (len), drawing (draw), terminal (isTerminal (stdout))
    {
        startTimerHz (8);
    }

    ~StatusTicker() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (drawing)
        {
            const auto line = statusLine (processor, (double) player.getPosition() / sampleRate, (double) length / sampleRate);
            if (terminal)
                std::printf ("\r%s\x1b[K", line.toRawUTF8());
            else if (++ticks % 8 == 0) // a pipe or a log gets one line a second
                std::printf ("%s\n", line.toRawUTF8());
            std::fflush (stdout);
        }

        if (player.isFinished() || interrupted.load())
        {
            stopTimer();
            if (drawing && terminal)
                std::printf ("\n");
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    Player& player;
    VelkMorvikProcessor& processor;
    double sampleRate;
    juce::int64 length;
    bool drawing, terminal;
    int ticks = 0;
};

// What stands above the status line: the programme, the remote page and how
// to stop.
void printIntro (const LiveSource& source, Measurement& measurement, const juce::String& name, const juce::String& note,
                 const juce::String& pairNote, const LiveOptions& options)
{
    auto& processor = measurement.getProcessor();
    const double rate = source.getSampleRate();
    const auto length = source.getLength() >= 0 ? clockTime ((double) source.getLength() / rate) : juce::String ("a stream");
    std::printf ("%s (%s, %d Hz%s)\n", name.toRawUTF8(), length.toRawUTF8(), (int) std::lround (rate),
                 note.isNotEmpty() ? (", " + note).toRawUTF8() : "");
    if (pairNote.isNotEmpty())
        std::printf ("%s\n", pairNote.toRawUTF8());
    if (processor.isServerRunning())
    {
        const auto address = processor.getServerAddress();
        std::printf ("Remote meter page: %s\n", address.toRawUTF8());
        // Without real-time pacing the session is over before a phone
        // could open the page: the code would only fill the screen.
        if (! options.fast)
            for (const auto& line : qrLines (address, isTerminal (stdout)))
                std::printf ("%s\n", line.toRawUTF8());
    }
    else
    {
        std::printf ("Remote meter page: not available (no free port)\n");
    }
    std::printf ("%s\n", options.loop ? "Looping; press Ctrl-C to stop." : "Press Ctrl-C to stop.");
    std::fflush (stdout);
}

// The file failed as scan fails it: its error record, in the format asked for.
int reportFailure (const juce::String& name, const juce::String& error, const LiveOptions& options)
{
    printError (name + ": " + error);
    if (options.reportJson)
        std::cout << "[" << jsonArrayItem (errorToJson (name, error), true) << jsonArrayEnd (false) << std::flush;
    else
        std::cout << "\n" << errorToTable (name, error) << std::flush;
    return 1;
}

// `pairNote` says how the plug-in's stereo pair differs from what the report
// measures, or is empty.
int runLive (LiveSource& source, Measurement& measurement, const juce::String& name, int channels, const juce::String& note,
             const juce::String& pairNote, const LiveOptions& options)
{
    auto& processor = measurement.getProcessor();
    // The page's /report.png and /report.pdf check the --profile too while
    // the file plays (a named one; a custom profile has no place there).
    if (const auto* profile = options.pages.chosenProfile())
        processor.deliveryProfile = qvr::processor::profileChoiceOf (profile->name);
    if (! options.reportJson)
        printIntro (source, measurement, name, note, pairNote, options);

    interrupted.store (false);
    auto previousHandler = std::signal (SIGINT, onInterrupt);

    Player player (source, measurement, options);
    {
        StatusTicker ticker (player, processor, source.getSampleRate(), source.getLength(), ! options.reportJson);
        player.start();
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    player.stop();
    std::signal (SIGINT, previousHandler);

    // A damaged file fails as scan fails it, unless asked to be measured.
    const auto damage = source.getDamage();
    if (damage.isNotEmpty() && ! options.allowDamaged)
        return reportFailure (name, damageError (damage), options);
    if (measurement.getSamplesInAll() == 0)
        return reportFailure (name, "holds no audio", options);

    auto report = measurement.makeReport();
    report.file = name;
    report.channels = channels;
    report.damage = damage;
    // A file played once to its end gets the report scan gives it; a loop
    // or a reset says what was played and what the report covers.
    if (options.loop || report.resets > 0)
    {
        report.loops = player.getPasses();
        report.playedSeconds = (double) measurement.getSamplesInAll() / source.getSampleRate();
    }
    addLoudnessTargets (report, defaultTargets());
    options.pages.check (report);
    // What scan says on stderr beside a JSON record, play says too.
    if (note.isNotEmpty() && options.reportJson)
        printError (name + ": " + note);
    if (damage.isNotEmpty())
        printError (name + ": " + damageError (damage) + " (measured what decoded: --allow-damaged)");

    // The pages draw the record of the meter the report reads (the
    // processor's for a stereo pair, else the file's own channels').
    juce::String pageRows;
    const bool pictureFailed = ! options.pages.write (report, measurement.makeTrace(), pageRows);
    if (options.reportJson)
        std::cout << reportsToJson ({ report }) << std::flush;
    else
        std::cout << "\n" << reportToTable (report, note, options.pages.chosenProfile()) << pageRows << std::flush;
    if (interrupted.load() && ! options.loop)
        return 130;
    return pictureFailed || damage.isNotEmpty() ? 1 : report.passes() ? 0 : 3;
}

// The options demo and play share.
void addLiveOptions (CommandLine& line, LiveOptions& options)
{
    line.flag ("--loop", options.loop, "play until Ctrl-C")
        .flag ("--fast", options.fast, "no real-time pacing")
        .flag ("--report-json", options.reportJson, "print only the final report, as scan --json does");
}
} // namespace

int runDemo (const juce::StringArray& args)
{
    LiveOptions options;
    double seconds = 30.0;
    CommandLine line ("demo",
                      "Plays a built-in stereo program (about 30 s: quiet intro, loud section with\n"
                      "a few overs, a stereo image that widens and collapses to mono, a short\n"
                      "out-of-phase passage) through the Varnolt meter at real-time pace. Prints\n"
                      "the remote meter page's address with a QR code for a phone, a live status\n"
                      "line (peaks, momentary/short-term/integrated loudness, true peak,\n"
                      "correlation) and a report at the end.");
    line.option ("--seconds", "N", "length of the program (default 30)", "--seconds needs a number from 1 to 3600",
                 [&seconds] (const std::string& text)
                 {
                     // Plain digits and a point only: no sign, no exponent.
                     const auto number = qvr::text::readDecimal (text);
                     seconds = number.value_or (0.0);
                     return juce::String (text).containsOnly ("0123456789.") && number && seconds >= 1.0 && seconds <= 3600.0;
                 });
    addLiveOptions (line, options);
    if (const int status = line.parse (args); status >= 0)
        return status;

    ProgramSource source (varnolt::demo::makeDemoProgram (48000.0, seconds));
    Measurement measurement (source.getSampleRate(), true);
    return runLive (source, measurement, "demo program", 2, {}, {}, options);
}

int runPlay (const juce::StringArray& args)
{
    LiveOptions options;
    juce::String name;
    CommandLine line ("play",
                      "Plays an audio file (any format FFmpeg's libraries read, or - for standard\n"
                      "input) through the Varnolt meter at real-time pace, with the remote meter\n"
                      "page running, a live status line and a report at the end that reads the\n"
                      "file as varnolt scan reads it: its loudness weighs the file's channels by\n"
                      "their layout, and a damaged file fails. The plug-in, the page and the\n"
                      "status line hear a stereo pair (a mono file on both sides, of more\n"
                      "channels the front left and right). A reset from the page starts the\n"
                      "report again. Nothing is played to a sound card.");
    line.arguments ("FILE", 1, 1, "no file given", [&name] (const std::string& text)
                    {
                        name = juce::String::fromUTF8 (text.c_str());
                        return true;
                    });
    addLiveOptions (line, options);
    line.flag ("--allow-damaged", options.allowDamaged,
               "report what a damaged file decoded to, marked \"damaged\",\n"
               "instead of failing it (as scan does)");
    options.pages.addOptions (line);
    if (const int status = line.parse (args); status >= 0)
        return status;
    // Checked before playing, so a long file is not played for nothing.
    if (const auto problem = options.pages.problem(); problem.isNotEmpty())
        return usageError ("play", problem);

    if (name == "-" && options.loop)
        return usageError ("play", "standard input is read once; --loop plays a file");

    juce::String error;
    auto input = AudioInput::open (name, error);
    if (input == nullptr)
        return reportFailure (name, error, options);
    // The meter page and the status line show the plug-in's stereo pair;
    // the report weighs the file's own channels, as scan does.
    const int channels = input->getNumChannels();
    const auto& plan = input->getPlan();
    const auto note = input->getNote();
    juce::String pairNote;
    if (! plan.isPlainPair())
        pairNote << "The meter page shows the plug-in's stereo pair ("
                 << (channels == 1 ? "the mono channel on both sides" : "the front left and right")
                 << "); the report weighs the file's channels (" << plan.layout << ").";
    Measurement measurement (input->getSampleRate(), true, plan);
    // The plug-in's own report (/report.*) says which pair it heard.
    if (! plan.isPlainPair())
        measurement.getProcessor().setReportLayout (
            channels == 1 ? "stereo: the mono channel on both sides" : "stereo: the front left and right of " + plan.layout.toStdString());
    FileSource source (name, std::move (input));
    return runLive (source, measurement, name, channels, note, pairNote, options);
}
} // namespace varnolt::cli
