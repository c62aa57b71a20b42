#include "AudioInput.h"
#include "CommandLine.h"
#include "Commands.h"
#include "Measurement.h"
#include "OrderedPool.h"
#include "ReportFormat.h"
#include "ScanProgress.h"
#include "Terminal.h"
#include "text/DecimalNumber.h"

#include <cstdlib>
#include <iostream>
#include <optional>

// varnolt scan: files are measured on a pool of worker threads, each file by
// its own processor, and reported in the order given as each one's turn comes.
namespace varnolt::cli
{
namespace
{
constexpr const char* kDescription =
    "Measures each file offline, as fast as the machine allows, and prints one\n"
    "report per file: integrated loudness, loudness range, maximum momentary and\n"
    "short-term loudness, true-peak maximum, sample peak and overs per channel,\n"
    "the last RMS window, DC offset and correlation over the whole file, the PLR\n"
    "(true-peak maximum minus integrated loudness) and, for each target, the gain\n"
    "that normalising to it would apply and the true peak after that gain.";

constexpr const char* kNotes =
    "Reports come in the order the files were given, whatever the number of\n"
    "jobs. Units: LUFS, LU, dB, dBTP, dBFS; dcL/dcR in percent of full scale;\n"
    "correlation -1 to +1. Numbers in JSON and CSV carry two decimals; -100\n"
    "means no signal, null a value that does not exist (PLR and gains without\n"
    "an integrated loudness). Files: WAV, AIFF, FLAC, Ogg Vorbis at any sample\n"
    "rate. A mono file is measured as the same signal on left and right; of a\n"
    "file with more than two channels the first two are measured as left and\n"
    "right. A file that cannot be measured gets a one-line error on stderr, the\n"
    "other files are still measured, and the exit status is 1. On a terminal a\n"
    "progress line on stderr shows files done, speed and time left.";

constexpr int kMaxJobs = 256;
constexpr double kLowestTarget = -70.0;

enum class Format { table, json, jsonl, csv };

struct ScanOptions
{
    Format format = Format::table;
    int jobs = 0; // 0: one per core
    std::vector<double> targets;
    juce::String plotName;
    juce::StringArray files;
};

// What one worker found for one file.
struct FileScan
{
    juce::String name;
    juce::String error; // empty when the file was measured
    juce::String note;
    Report report;
    std::optional<qvr::report::LoudnessTrace> trace; // with --plot only
};

bool parseNumber (const std::string& text, double& value)
{
    const auto number = qvr::text::readDecimal (text);
    value = number.value_or (0.0);
    return number.has_value();
}

// Returns -1 when the scan should run, else the exit status.
int parseOptions (const juce::StringArray& args, ScanOptions& o)
{
    bool json = false, jsonl = false, csv = false;
    const auto jobsNeed = "--jobs needs a whole number from 1 to " + std::to_string (kMaxJobs);
    const auto targetNeeds = "--target needs a loudness in LUFS from " + std::to_string ((int) kLowestTarget) + " to 0";
    CommandLine line ("scan", kDescription);
    line.arguments ("FILE...", 1, 0, "no file given", [&o] (const std::string& name)
                    {
                        o.files.add (juce::String::fromUTF8 (name.c_str()));
                        return true;
                    })
        .flag ("--json", json, "a JSON array, one object per file")
        .flag ("--jsonl", jsonl,
               "one JSON object per line, written as soon as the file and\n"
               "all before it are done; a file that fails gives\n"
               "{\"file\": ..., \"error\": ...}")
        .flag ("--csv", csv, "a header line and one row per file")
        .option ("--jobs,-j", "N", "measure N files at a time (default: one per core)", jobsNeed,
                 [&o] (const std::string& text)
                 {
                     double number = 0.0;
                     const bool whole = juce::String (text).containsOnly ("0123456789") && parseNumber (text, number);
                     o.jobs = (int) number;
                     return whole && number >= 1 && number <= kMaxJobs;
                 })
        .option ("--target", "LUFS", "a loudness to normalise to; repeat for more (default -14,\n-16 and -23)", targetNeeds,
                 [&o] (const std::string& text)
                 {
                     double number = 0.0;
                     if (! parseNumber (text, number) || number < kLowestTarget || number > 0.0)
                         return false;
                     o.targets.push_back (number);
                     return true;
                 }, true)
        .option ("--plot", "OUT.png",
                 "draw loudness over time (one FILE only): momentary and\n"
                 "short-term curves, integrated and target lines, the loudness\n"
                 "range band and the seconds whose true peak passes -1 dBTP",
                 "--plot needs an output file name",
                 [&o] (const std::string& name)
                 {
                     o.plotName = juce::String::fromUTF8 (name.c_str());
                     return o.plotName.isNotEmpty();
                 })
        .oneOf ({ "--json", "--jsonl", "--csv" })
        .notes (kNotes);
    if (const int status = line.parse (args); status >= 0)
        return status;
    o.format = json ? Format::json : jsonl ? Format::jsonl : csv ? Format::csv : Format::table;

    if (o.targets.empty())
        o.targets = defaultTargets();
    if (o.jobs == 0)
        o.jobs = juce::jlimit (1, kMaxJobs, juce::SystemStats::getNumCpus());
    if (o.plotName.isNotEmpty())
    {
        if (o.files.size() != 1)
            return usageError ("scan", "--plot draws one file; give exactly one FILE");
        // Checked before measuring, so an hour of audio is not measured for
        // a picture that cannot be written.
        const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (o.plotName);
        if (! out.hasFileExtension ("png"))
            return usageError ("scan", "the --plot file must end in .png");
        if (out.isDirectory() || ! out.getParentDirectory().isDirectory() || ! out.getParentDirectory().hasWriteAccess())
            return usageError ("scan", "cannot write the plot to " + o.plotName + " (no such folder, or not writable)");
    }
    return -1;
}

// Worker thread `worker`: opens and measures one file with its own processor.
FileScan measureFile (const juce::String& name, const ScanOptions& o, ScanProgress& progress, int worker)
{
    FileScan scan;
    scan.name = name;
    auto input = AudioInput::open (juce::File::getCurrentWorkingDirectory().getChildFile (name), scan.error);
    if (input == nullptr)
        return scan;

    Measurement m (input->getSampleRate(), false);
    // A core left over when fewer files run at once than there are cores
    // runs the meters while this thread decodes.
    const int atOnce = juce::jmin (o.jobs, o.files.size());
    if (atOnce < juce::SystemStats::getNumCpus())
        m.processInBackground();
    const auto length = input->getLengthInSamples();

    juce::AudioBuffer<float> block (2, m.getBlockSize());
    juce::int64 reported = 0;
    for (juce::int64 pos = 0; pos < length; pos += m.getBlockSize())
    {
        const int n = (int) juce::jmin ((juce::int64) m.getBlockSize(), length - pos);
        input->readStereo (block, pos, n);
        m.process (block, n);
        if ((pos / m.getBlockSize()) % 64 == 63)
        {
            progress.advance (worker, (double) (pos + n) / (double) length, (double) (pos + n - reported) / input->getSampleRate());
            reported = pos + n;
        }
    }
    progress.advance (worker, 1.0, (double) (length - reported) / input->getSampleRate());

    scan.report = m.makeReport();
    scan.report.file = name;
    scan.report.channels = input->getNumChannels();
    addLoudnessTargets (scan.report, o.targets);
    scan.note = input->getNote();
    // The picture draws the processor's own record of the session, as the
    // plug-in's report does.
    if (o.plotName.isNotEmpty())
        scan.trace = m.makeTrace();
    return scan;
}

// Writes each file's result at its turn, in the chosen format.
// Thread contract: the consumer thread only.
class ReportWriter
{
public:
    ReportWriter (Format f, const std::vector<double>& targets) : format (f)
    {
        if (format == Format::csv)
            std::cout << csvHeader (targets) << std::flush;
        else if (format == Format::json)
            std::cout << "[" << std::flush;
    }

    void write (const FileScan& scan)
    {
        if (scan.error.isNotEmpty())
        {
            printError (scan.name + ": " + scan.error);
            if (format == Format::jsonl)
                std::cout << errorToJson (scan.name, scan.error) << "\n" << std::flush;
            return;
        }
        if (scan.note.isNotEmpty() && format != Format::table)
            printError (scan.name + ": " + scan.note);

        if (format == Format::csv)
            std::cout << reportToCsvRow (scan.report);
        else if (format == Format::table)
            std::cout << (measured == 0 ? "" : "\n") << reportToTable (scan.report, scan.note);
        else if (format == Format::json)
            std::cout << jsonArrayItem (scan.report, measured == 0);
        else
            std::cout << reportToJson (scan.report) << "\n";
        std::cout << std::flush;
        ++measured;
    }

    void finish()
    {
        if (format == Format::json)
            std::cout << jsonArrayEnd (measured == 0) << std::flush;
    }

private:
    Format format;
    int measured = 0;
};

bool writePlot (const FileScan& scan, const ScanOptions& o)
{
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (o.plotName);
    const auto image = qvr::report::drawLoudnessPlot (*scan.trace, plotSummary (scan.report), o.targets);
    if (! qvr::report::writePng (image, out))
    {
        printError ("scan: cannot write the plot to " + o.plotName);
        return false;
    }
    if (o.format == Format::table)
        std::cout << "  " << juce::String ("plot").paddedRight (' ', 18) << o.plotName << " (" << image.getWidth()
                  << " x " << image.getHeight() << ")\n" << std::flush;
    return true;
}
} // namespace

int runScan (const juce::StringArray& args)
{
    ScanOptions options;
    if (const int status = parseOptions (args, options); status >= 0)
        return status;

    const int count = options.files.size();
    ScanProgress progress (count, juce::jmin (options.jobs, count), isTerminal (stderr));
    ReportWriter writer (options.format, options.targets);
    bool anyFailed = false;

    OrderedPool<FileScan> pool (count, options.jobs, [&] (int index, int worker) {
        FileScan scan;
        try
        {
            scan = measureFile (options.files[index], options, progress, worker);
        }
        catch (const std::exception& e) // out of memory for an enormous file: that file fails alone
        {
            scan = {};
            scan.name = options.files[index];
            scan.error = juce::String ("could not be measured (") + e.what() + ")";
        }
        progress.finish (worker);
        return scan;
    });

    for (int i = 0; i < count; ++i)
    {
        std::optional<FileScan> scan;
        while (! (scan = pool.take (i, std::chrono::milliseconds (100))))
            progress.draw();
        progress.clear();
        writer.write (*scan);
        anyFailed |= scan->error.isNotEmpty();
        if (scan->trace && ! writePlot (*scan, options))
            anyFailed = true;
        progress.draw();
    }
    progress.clear();
    writer.finish();
    return anyFailed ? 1 : 0;
}
} // namespace varnolt::cli
