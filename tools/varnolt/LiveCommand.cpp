#include "../common/DemoProgram.h"
#include "AudioInput.h"
#include "CommandLine.h"
#include "Commands.h"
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

// Where the audio comes from: the generated program or a file.
class Source
{
public:
    virtual ~Source() = default;
    virtual double getSampleRate() const = 0;
    virtual juce::int64 getLength() const = 0;
    virtual void read (juce::AudioBuffer<float>& buffer, juce::int64 start, int n) = 0;
};

class ProgramSource : public Source
{
public:
    explicit ProgramSource (varnolt::demo::StereoProgram p) : program (std::move (p)) {}
    double getSampleRate() const override { return program.sampleRate; }
    juce::int64 getLength() const override { return program.size(); }
    void read (juce::AudioBuffer<float>& buffer, juce::int64 start, int n) override
    {
        buffer.copyFrom (0, 0, program.left.data() + start, n);
        buffer.copyFrom (1, 0, program.right.data() + start, n);
    }

private:
    varnolt::demo::StereoProgram program;
};

class FileSource : public Source
{
public:
    explicit FileSource (std::unique_ptr<AudioInput> in) : input (std::move (in)) {}
    double getSampleRate() const override { return input->getSampleRate(); }
    juce::int64 getLength() const override { return input->getLengthInSamples(); }
    void read (juce::AudioBuffer<float>& buffer, juce::int64 start, int n) override { input->readStereo (buffer, start, n); }
    const AudioInput& getInput() const { return *input; }

private:
    std::unique_ptr<AudioInput> input;
};

struct LiveOptions
{
    bool loop = false;
    bool fast = false;       // no real-time pacing (for tests and quick checks)
    bool reportJson = false; // only the final report, as scan --json prints it
    ReportPages pages;       // play: the session's report page, and the profile it is checked against
};

// Feeds the source through the measurement block by block on its own thread.
class Player
{
public:
    Player (Source& s, Measurement& m, const LiveOptions& o) : source (s), measurement (m), options (o) {}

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
    juce::int64 getPosition() const { return position.load(); }
    int getPasses() const { return passes.load(); }

private:
    void run()
    {
        const int blockSize = measurement.getBlockSize();
        juce::AudioBuffer<float> block (2, blockSize);
        const auto length = source.getLength();
        const auto blockDuration = std::chrono::duration<double> ((double) blockSize / source.getSampleRate());
        auto next = std::chrono::steady_clock::now();
        juce::int64 pos = 0;

        while (! stopRequested.load())
        {
            if (pos >= length)
            {
                passes.fetch_add (1);
                if (! options.loop)
                    break;
                pos = 0;
            }
            const int n = (int) juce::jmin ((juce::int64) blockSize, length - pos);
            source.read (block, pos, n);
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

    Source& source;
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

int runLive (Source& source, const juce::String& name, int channels, const juce::String& note, const LiveOptions& options)
{
    Measurement measurement (source.getSampleRate(), true);
    auto& processor = measurement.getProcessor();
    // The page's /report.png and /report.pdf check the --profile too while
    // the file plays (a named one; a custom profile has no place there).
    if (const auto* profile = options.pages.chosenProfile())
        processor.deliveryProfile = qvr::processor::profileChoiceOf (profile->name);

    if (! options.reportJson)
    {
        std::printf ("%s (%s, %d Hz%s)\n", name.toRawUTF8(),
                     clockTime ((double) source.getLength() / source.getSampleRate()).toRawUTF8(),
                     (int) std::lround (source.getSampleRate()), note.isNotEmpty() ? (", " + note).toRawUTF8() : "");
        if (processor.isServerRunning())
        {
            const auto address = processor.getServerAddress();
            std::printf ("Remote meter page: %s\n", address.toRawUTF8());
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

    auto report = measurement.makeReport();
    report.file = name;
    report.channels = channels;
    addLoudnessTargets (report, defaultTargets());
    options.pages.check (report);
    const bool pictureFailed = ! options.pages.write (report, measurement.makeTrace());
    if (options.reportJson)
    {
        std::cout << reportsToJson ({ report }) << std::flush;
    }
    else
    {
        std::cout << "\n" << reportToTable (report, note, options.pages.chosenProfile()) << std::flush;
    }
    if (interrupted.load() && ! options.loop)
        return 130;
    return pictureFailed ? 1 : report.passes() ? 0 : 3;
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
    return runLive (source, "demo program", 2, {}, options);
}

int runPlay (const juce::StringArray& args)
{
    LiveOptions options;
    juce::String name;
    CommandLine line ("play",
                      "Plays an audio file (any format FFmpeg's libraries read) through the\n"
                      "Varnolt meter at real-time pace, with the remote meter page running, a\n"
                      "live status line and a report at the end (as varnolt scan prints it). The\n"
                      "plug-in is stereo: a mono file is measured on both sides, of more channels\n"
                      "the front left and right. Nothing is played to a sound card.");
    line.arguments ("FILE", 1, 1, "no file given", [&name] (const std::string& text)
                    {
                        name = juce::String::fromUTF8 (text.c_str());
                        return true;
                    });
    addLiveOptions (line, options);
    options.pages.addOptions (line);
    if (const int status = line.parse (args); status >= 0)
        return status;
    // Checked before playing, so a long file is not played for nothing.
    if (const auto problem = options.pages.problem(); problem.isNotEmpty())
        return usageError ("play", problem);

    juce::String error;
    auto input = AudioInput::open (name, error);
    if (input == nullptr)
    {
        printError (name + ": " + error);
        return 1;
    }
    // The plug-in hears a stereo pair, whatever the file holds.
    const int channels = input->getNumChannels();
    const auto note = channels == 1 ? juce::String ("mono, measured on both sides")
        : channels > 2              ? juce::String (channels) + " channels, measured the front left and right"
                                    : input->getNote();
    FileSource source (std::move (input));
    return runLive (source, name, channels, note, options);
}
} // namespace varnolt::cli
