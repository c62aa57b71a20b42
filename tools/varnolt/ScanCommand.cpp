/*
 * Runs the scan command. measureFile measures the files on an OrderedPool of workers, while the
 * main thread takes the results strictly in input order. ReportWriter prints each result as a CSV
 * row, a table entry, a JSON array item or a one-line JSON object. The main thread then writes the
 * --plot page when a trace was made. Workers advance the shared ScanProgress, and the main thread
 * draws it and clears it around each piece of output. The exit status is 1 when any file failed or
 * was damaged, kProfileFailed when only profile checks failed, and 0 otherwise.
 */
#include "AudioInput.h"
#include "CommandLine.h"
#include "Commands.h"
#include "InputList.h"
#include "Measurement.h"
#include "OrderedPool.h"
#include "ReportFormat.h"
#include "ReportPage.h"
#include "ScanProgress.h"
#include "ScanOptions.h"
#include "Terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

// varnolt scan: files are measured on a pool of worker threads, each file by
// its own processor, and reported in the order given as each one's turn comes.
namespace varnolt::cli
{
namespace
{
// What one worker found for one file.
struct FileScan
{
    juce::String name;
    // Any failure, including damage refused without --allow-damaged, makes the writers print an
    // error record instead of the report.
    juce::String error; // empty when the file was measured
    juce::String note;
    Report report;
    // Present only when a --plot name was given, and only for a file that was measured.
    std::optional<qvr::report::LoudnessTrace> trace; // with --plot only
};

// Worker thread `worker`: opens and measures one file with its own processor.
FileScan measureFile (const juce::String& name, const ScanOptions& o, ScanProgress& progress, int worker)
{
    FileScan scan;
    scan.name = name;
    auto input = AudioInput::open (name, scan.error, o.dualMono);
    if (input == nullptr)
    {
        // The longer text still starts with "is a directory", so errorKindOf still classes it as
        // empty.
        if (scan.error == "is a directory")
            scan.error = "is a directory without audio files";
        return scan;
    }

    const double rate = input->getSampleRate();
    Measurement m (rate, false, input->getPlan());
    // A core left over when fewer files run at once than there are cores
    // runs the meters while this thread decodes.
    const int atOnce = juce::jmin (o.jobs, o.files.size());
    // atOnce is the smaller of the job count and the number of files. For example, 2 files with 8
    // jobs on 8 cores run the meters in the background.
    if (atOnce < juce::SystemStats::getNumCpus())
        m.processInBackground();
    const auto expected = input->getExpectedLength();

    const int channels = input->getNumChannels();
    juce::AudioBuffer<float> block (juce::jmax (2, channels), m.getBlockSize());
    juce::int64 done = 0, reported = 0;
    for (int blocks = 1;; ++blocks)
    {
        const int n = input->read (block, m.getBlockSize());
        if (n == 0)
            break;
        m.process (block, n);
        done += n;
        // Progress is sent every 64 blocks. The fraction is capped at 1 and is 0 when the length
        // is not known. The seconds sent cover only the audio since the last report.
        if (blocks % 64 == 0)
        {
            const double fraction = expected > 0 ? juce::jmin (1.0, (double) done / (double) expected) : 0.0;
            progress.advance (worker, fraction, (double) (done - reported) / rate);
            reported = done;
        }
    }
    // Sends the last stretch and a full fraction before any early return, so the worker's progress
    // always reaches its end.
    progress.advance (worker, 1.0, (double) (done - reported) / rate);

    // Damage is checked before emptiness, so a damaged file that decoded nothing reports its
    // damage rather than "holds no audio".
    const auto damage = input->getDamage();
    if (damage.isNotEmpty() && ! o.allowDamaged)
    {
        scan.error = damageError (damage);
        return scan;
    }
    if (done == 0)
    {
        scan.error = "holds no audio";
        return scan;
    }
    // makeReport's values are completed with what only the input knows: the name, the channel
    // count and the damage. The targets and the profile verdict come after that, because they read
    // the finished report.
    scan.report = m.makeReport();
    scan.report.file = name;
    scan.report.channels = channels;
    scan.report.damage = damage;
    addLoudnessTargets (scan.report, o.targets);
    if (o.profile)
        scan.report.checks = checkProfile (*o.profile, scan.report);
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
    // The header, or the opening "[", is printed at once, so output starts before the first file
    // finishes.
    ReportWriter (Format f, const std::vector<double>& t, const Profile* p) : format (f), targets (t), profile (p)
    {
        if (format == Format::csv)
            std::cout << csvHeader (targets, profile) << std::flush;
        else if (format == Format::json)
            std::cout << "[" << std::flush;
    }

    void write (const FileScan& scan)
    {
        // Messages go to stderr. A note is printed there only outside the table, because the table
        // already shows it in the file's header line.
        const bool failed = scan.error.isNotEmpty();
        if (failed)
            printError (scan.name + ": " + scan.error);
        else if (scan.note.isNotEmpty() && format != Format::table)
            printError (scan.name + ": " + scan.note);
        if (! failed && scan.report.damage.isNotEmpty())
            printError (scan.name + ": " + damageError (scan.report.damage) + " (measured what decoded: --allow-damaged)");

        // written counts the earlier records. The table puts a blank line before every entry but
        // the first, and the JSON array places its comma from it.
        if (format == Format::csv)
            std::cout << (failed ? errorToCsvRow (scan.name, scan.error, targets, profile)
                                 : reportToCsvRow (scan.report, profile));
        else if (format == Format::table)
            std::cout << (written == 0 ? "" : "\n")
                      << (failed ? errorToTable (scan.name, scan.error) : reportToTable (scan.report, scan.note, profile));
        else if (format == Format::json)
            std::cout << (failed ? jsonArrayItem (errorToJson (scan.name, scan.error), written == 0)
                                 : jsonArrayItem (scan.report, written == 0));
        else
            std::cout << (failed ? errorToJson (scan.name, scan.error) : reportToJson (scan.report)) << "\n";
        std::cout << std::flush;
        ++written;
    }

    void finish()
    {
        // The array is closed even when nothing was written, giving "[]".
        if (format == Format::json)
            std::cout << jsonArrayEnd (written == 0) << std::flush;
    }

private:
    Format format;
    std::vector<double> targets;
    const Profile* profile;
    int written = 0;
};

bool writePlot (const FileScan& scan, const ScanOptions& o)
{
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (o.plotName);
    // The plot's page carries the same single profile verdict as the file's report.
    const auto summary = pageSummary (scan.report, o.profile ? std::vector<Profile> { *o.profile } : std::vector<Profile> {});
    if (! writeReportPage (*scan.trace, summary, o.targets, out))
    {
        printError ("scan: cannot write the plot to " + o.plotName);
        return false;
    }
    // In table mode the plot's row follows the file's entry, with the same label width.
    if (o.format == Format::table)
        std::cout << "  " << juce::String ("plot").paddedRight (' ', 18) << o.plotName << " ("
                  << (out.hasFileExtension ("pdf")
                          ? juce::String ("A4 landscape")
                          : juce::String (qvr::report::kPlotWidth) + " x " + juce::String (qvr::report::kPlotHeight))
                  << ")\n"
                  << std::flush;
    return true;
}
} // namespace

int runScan (const juce::StringArray& args)
{
    ScanOptions options;
    // A status of 0 or more ends the run with that status before any file is opened.
    if (const int status = parseOptions (args, options); status >= 0)
        return status;

    const auto started = std::chrono::steady_clock::now();
    const int count = options.files.size();
    ScanProgress progress (count, juce::jmin (options.jobs, count), isTerminal (stderr));
    ReportWriter writer (options.format, options.targets, profileOf (options));
    bool anyFailed = false, anyRejected = false;

    // Each worker measures the file at its index. The pool hands results back by index, so output
    // keeps the input order whatever order the files finish in.
    OrderedPool<FileScan> pool (count, options.jobs, [&] (int index, int worker) {
        FileScan scan;
        try
        {
            scan = measureFile (options.files[index], options, progress, worker);
        }
        catch (const std::exception& e) // out of memory for an enormous file: that file fails alone
        {
            // The partial result is discarded and only the name and the error are kept, so the
            // file gets an error record like any other failure.
            scan = {};
            scan.name = options.files[index];
            scan.error = juce::String ("could not be measured (") + e.what() + ")";
        }
        // Called on both paths, so a worker's progress line is always closed.
        progress.finish (worker);
        return scan;
    });

    ScanSummary summary;
    for (int i = 0; i < count; ++i)
    {
        std::optional<FileScan> scan;
        // Waits in steps of 100 ms for file i, redrawing the progress while it waits.
        while (! (scan = pool.take (i, std::chrono::milliseconds (100))))
            progress.draw();
        // The progress line is cleared before the record is written, so it never mixes with the
        // output.
        progress.clear();
        writer.write (*scan);
        // Readings of a damaged file are given when asked for, and still
        // it is not whole.
        anyFailed |= scan->error.isNotEmpty() || scan->report.damage.isNotEmpty();
        // Only files that were measured count against the profile, and a failed file never counts
        // as rejected.
        anyRejected |= scan->error.isEmpty() && ! scan->report.passes();
        summary.add (scan->error.isNotEmpty(), scan->report.seconds, scan->report.damage.isNotEmpty(), scan->report.passes());
        // A failed plot also marks the run as failed.
        if (scan->trace && ! writePlot (*scan, options))
            anyFailed = true;
        progress.draw();
    }
    progress.clear();
    writer.finish();
    // The summary line is written only when more than one file was scanned.
    if (count > 1)
        std::cerr << summary.line (options.profile.has_value(), std::chrono::steady_clock::now() - started) << std::flush;
    // A failure or damage outranks a failed profile check.
    return anyFailed ? 1 : anyRejected ? kProfileFailed : 0;
}
} // namespace varnolt::cli
