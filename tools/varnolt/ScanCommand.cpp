#include "AudioInput.h"
#include "Commands.h"
#include "Measurement.h"
#include "ReportFormat.h"
#include "Terminal.h"

#include <iostream>

namespace varnolt::cli
{
namespace
{
constexpr const char* kHelp =
    "usage: varnolt scan FILE... [--json | --csv]\n"
    "\n"
    "Measures each file offline, as fast as the machine allows, and prints one\n"
    "report per file: integrated loudness, loudness range, maximum momentary and\n"
    "short-term loudness, true-peak maximum, sample peak and overs per channel,\n"
    "the last RMS window, DC offset and correlation over the whole file.\n"
    "\n"
    "  --json   a JSON array, one object per file\n"
    "  --csv    a header line and one row per file\n"
    "\n"
    "Units: LUFS, LU, dBTP, dBFS; dcL/dcR in percent of full scale; correlation\n"
    "-1 to +1. Numbers in JSON and CSV carry two decimals; -100 means no signal.\n"
    "Files: WAV, AIFF, FLAC, Ogg Vorbis at any sample rate. A mono file is\n"
    "measured as the same signal on left and right; of a file with more than\n"
    "two channels the first two are measured as left and right.\n"
    "A file that cannot be measured gets a one-line error on stderr, the other\n"
    "files are still measured, and the exit status is 1.\n";

enum class Format { table, json, csv };

class ProgressLine
{
public:
    explicit ProgressLine (bool toTerminal) : enabled (toTerminal) {}

    void show (const juce::String& name, double fraction)
    {
        if (! enabled)
            return;
        const int percent = (int) (fraction * 100.0);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        std::fprintf (stderr, "\r%s %3d%%  %s\x1b[K", progressBar (fraction, 30).toRawUTF8(), percent,
                      name.toRawUTF8());
        std::fflush (stderr);
    }

    void clear()
    {
        if (enabled && lastPercent >= 0)
            std::fprintf (stderr, "\r\x1b[K");
        lastPercent = -1;
    }

private:
    bool enabled;
    int lastPercent = -1;
};

bool measureFile (const juce::String& name, Report& report, juce::String& note, ProgressLine& progress)
{
    juce::String error;
    auto input = AudioInput::open (juce::File::getCurrentWorkingDirectory().getChildFile (name), error);
    if (input == nullptr)
    {
        progress.clear();
        printError (name + ": " + error);
        return false;
    }

    Measurement m (input->getSampleRate(), false);
    // One file at a time: a second core, if there is one, runs the meters
    // while this thread decodes.
    if (juce::SystemStats::getNumCpus() > 1)
        m.processInBackground();
    juce::AudioBuffer<float> block (2, m.getBlockSize());
    const auto length = input->getLengthInSamples();
    for (juce::int64 pos = 0; pos < length; pos += m.getBlockSize())
    {
        const int n = (int) juce::jmin ((juce::int64) m.getBlockSize(), length - pos);
        input->readStereo (block, pos, n);
        m.process (block, n);
        if ((pos / m.getBlockSize()) % 64 == 0)
            progress.show (name, (double) pos / (double) length);
    }
    progress.clear();

    report = m.makeReport();
    report.file = name;
    report.channels = input->getNumChannels();
    note = input->getNote();
    return true;
}
} // namespace

int runScan (const juce::StringArray& args)
{
    Format format = Format::table;
    juce::StringArray files;
    for (const auto& a : args)
    {
        if (a == "--help" || a == "-h")
        {
            std::fputs (kHelp, stdout);
            return 0;
        }
        if (a == "--json")
            format = Format::json;
        else if (a == "--csv")
            format = Format::csv;
        else if (a.startsWith ("-") && a != "-")
        {
            printError ("scan: unknown option " + a + " (see varnolt scan --help)");
            return kUsageError;
        }
        else
            files.add (a);
    }
    if (files.isEmpty())
    {
        printError ("scan: no file given (see varnolt scan --help)");
        return kUsageError;
    }

    ProgressLine progress (isTerminal (stderr));
    std::vector<Report> reports;
    bool anyFailed = false;
    if (format == Format::csv)
        std::cout << csvHeader() << std::flush;

    for (const auto& name : files)
    {
        Report report;
        juce::String note;
        if (! measureFile (name, report, note, progress))
        {
            anyFailed = true;
            continue;
        }
        if (note.isNotEmpty() && format != Format::table)
            printError (name + ": " + note);

        // Rows and tables go out as each file finishes; JSON needs the whole array.
        if (format == Format::csv)
            std::cout << reportToCsvRow (report) << std::flush;
        else if (format == Format::table)
            std::cout << (reports.empty() ? "" : "\n") << reportToTable (report, note) << std::flush;
        reports.push_back (report);
    }

    if (format == Format::json)
        std::cout << reportsToJson (reports) << std::flush;
    return anyFailed ? 1 : 0;
}
} // namespace varnolt::cli
