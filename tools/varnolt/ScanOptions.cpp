#include "ScanOptions.h"

#include "CommandLine.h"
#include "InputList.h"
#include "ReportFormat.h"
#include "ReportPage.h"
#include "Terminal.h"
#include "text/DecimalNumber.h"

#include <fstream>
#include <iostream>

namespace varnolt::cli
{
namespace
{
constexpr const char* kDescription = "Measures each file offline, as fast as the machine allows, and prints one\n"
                                     "report per file: integrated loudness, loudness range, maximum momentary and\n"
                                     "short-term loudness and true-peak maximum with where each lies, sample peak\n"
                                     "and overs per channel, RMS of the last window and of the whole file, DC\n"
                                     "offset and correlation over the whole file, the PLR (true-peak maximum minus\n"
                                     "integrated loudness) and, for each target, the gain that normalising to it\n"
                                     "would apply and the true peak after that gain. FILE may be a directory (its\n"
                                     "audio files, recursively) or - for standard input.";

constexpr const char* kNotes = "Reports come in the order the inputs were given, whatever the number of\n"
                               "jobs; a file that cannot be measured keeps its place, with its error and\n"
                               "its errorKind (not-found, unreadable, empty, damaged, unsupported-rate,\n"
                               "unsupported, failed). Several files end with a summary line on standard\n"
                               "error. Units: LUFS, LU, dB, dBTP, dBFS; times in seconds from the start;\n"
                               "dcL/dcR in percent of full scale; correlation -1 to +1. Numbers in JSON\n"
                               "and CSV carry two decimals; in JSON -100 means no signal and null a value\n"
                               "that does not exist, in CSV both are an empty field.\n"
                               "Files: every format FFmpeg's libraries read (WAV, AIFF, FLAC, Ogg, Opus,\n"
                               "MP3, AAC/M4A, W64, CAF, WavPack, the first audio stream of a video...).\n"
                               "Loudness weighs the channels by their layout: left, right and centre 1,\n"
                               "surrounds 1.41, LFE not at all; a mono file is one channel. L and R are the\n"
                               "front pair. A file that is damaged (a decode error, shorter or longer than\n"
                               "its header says, float samples that are not a number, infinite or beyond\n"
                               "+60 dBFS) fails unless --allow-damaged. Exit status: 1 when any file\n"
                               "failed, else 3 when any file fails the --profile, else 0.\n"
                               "Profiles:\n";

constexpr int kMaxJobs = 256;
constexpr double kLowestTarget = -70.0;

bool parseNumber (const std::string& text, double& value)
{
    const auto number = qvr::text::readDecimal (text);
    value = number.value_or (0.0);
    return number.has_value();
}

// The flags that pick the output format, and the list of names to read.
struct ParsedFlags
{
    bool json = false, jsonl = false, csv = false, nulSeparated = false;
    juce::String filesFrom;
};

void defineOptions (CommandLine& line, ScanOptions& o, ParsedFlags& f)
{
    const auto jobsNeed = "--jobs needs a whole number from 1 to " + std::to_string (kMaxJobs);
    const auto targetNeeds = "--target needs a loudness in LUFS from " + std::to_string ((int) kLowestTarget) + " to 0";
    line.arguments ("FILE...", 0, 0, "no file given",
                    [&o] (const std::string& name) {
                        o.files.add (juce::String::fromUTF8 (name.c_str()));
                        return true;
                    })
        .flag ("--json", f.json, "a JSON array, one object per file")
        .flag ("--jsonl", f.jsonl,
               "one JSON object per line, written as soon as the file and\n"
               "all before it are done; a file that fails gives\n"
               "{\"file\": ..., \"error\": ..., \"errorKind\": ...}")
        .flag ("--csv", f.csv, "a header line and one row per file")
        .option ("--jobs,-j", "N", "measure N files at a time (default: one per core)", jobsNeed,
                 [&o] (const std::string& text) {
                     double number = 0.0;
                     const bool whole = juce::String (text).containsOnly ("0123456789") && parseNumber (text, number);
                     o.jobs = (int) number;
                     return whole && number >= 1 && number <= kMaxJobs;
                 })
        .option (
            "--target", "LUFS", "a loudness to normalise to; repeat for more (default -14,\n-16 and -23)", targetNeeds,
            [&o] (const std::string& text) {
                double number = 0.0;
                if (! parseNumber (text, number) || number < kLowestTarget || number > 0.0)
                    return false;
                // A target given twice is one target: one set of columns.
                if (std::find (o.targets.begin(), o.targets.end(), number) == o.targets.end())
                    o.targets.push_back (number);
                return true;
            },
            true)
        .option ("--plot", "OUT.png|OUT.pdf",
                 "write the report page (one FILE only): title, the delivery\n"
                 "numbers, the --profile verdict, and loudness over time\n"
                 "(momentary and short-term curves, integrated and target\n"
                 "lines, the loudness range band, the seconds whose true peak\n"
                 "passes -1 dBTP, damage); PNG, or an A4 landscape PDF",
                 "--plot needs an output file name",
                 [&o] (const std::string& name) {
                     o.plotName = juce::String::fromUTF8 (name.c_str());
                     return o.plotName.isNotEmpty();
                 })
        .flag ("--allow-damaged", o.allowDamaged,
               "measure what decodes of a damaged file, marked \"damaged\"\n"
               "with what was found, instead of failing it")
        .flag ("--dual-mono", o.dualMono, "measure a mono file as the same signal left and right")
        .option ("--files-from", "LIST",
                 "also measure the files named in LIST, one per line\n"
                 "(- reads the names from standard input)",
                 "--files-from needs a file name (or -)",
                 [&f] (const std::string& name) {
                     f.filesFrom = juce::String::fromUTF8 (name.c_str());
                     return f.filesFrom.isNotEmpty();
                 })
        .flag ("--null,-0", f.nulSeparated, "the names in LIST end with NUL bytes, not line breaks")
        .option ("--profile", "NAME",
                 "check each file against a delivery profile (below) or\n"
                 "custom:I=-16+-1,TP<=-1,LRA<=12 (I, TP, S, M, LRA)",
                 "--profile needs a profile the help lists, or custom:KEY=VALUE,...",
                 [&o] (const std::string& name) {
                     o.profile = findProfile (juce::String::fromUTF8 (name.c_str()));
                     return o.profile.has_value();
                 })
        .oneOf ({ "--json", "--jsonl", "--csv" })
        .notes (kNotes + profilesHelp().trimEnd().toStdString());
}

// Adds the names of --files-from; returns -1, or the exit status of a usage error.
int readFilesFrom (const ParsedFlags& f, ScanOptions& o)
{
    if (f.nulSeparated && f.filesFrom.isEmpty())
        return usageError ("scan", "-0 reads the names of --files-from; give --files-from too");
    if (f.filesFrom.isEmpty())
        return -1;
    if (f.filesFrom == "-" && o.files.contains ("-"))
        return usageError ("scan", "standard input cannot be both the list of names and audio");
    if (f.filesFrom == "-")
    {
        o.files.addArray (readNameList (std::cin, f.nulSeparated));
        return -1;
    }
    std::ifstream list (juce::File::getCurrentWorkingDirectory().getChildFile (f.filesFrom).getFullPathName().toStdString(),
                        std::ios::binary);
    if (! list)
        return usageError ("scan", "cannot read the list of files " + f.filesFrom);
    o.files.addArray (readNameList (list, f.nulSeparated));
    return -1;
}

// Checked before measuring, so an hour of audio is not measured for a
// picture that cannot be written. Returns -1, or the exit status.
int checkPlot (const ScanOptions& o)
{
    if (o.plotName.isEmpty())
        return -1;
    if (o.files.size() != 1)
        return usageError ("scan", "--plot draws one file; give exactly one FILE");
    // Checked before measuring, so an hour of audio is not measured for a
    // picture that cannot be written.
    const auto problem =
        pageProblem ("--plot", "plot", o.plotName, { qvr::report::PageFormat::png, qvr::report::PageFormat::pdf });
    if (problem.isNotEmpty())
        return usageError ("scan", problem);
    return -1;
}

} // namespace

const Profile* profileOf (const ScanOptions& o)
{
    return o.profile ? &*o.profile : nullptr;
}

// Returns -1 when the scan should run, else the exit status.
int parseOptions (const juce::StringArray& args, ScanOptions& o)
{
    ParsedFlags f;
    CommandLine line ("scan", kDescription);
    defineOptions (line, o, f);
    if (const int status = line.parse (args); status >= 0)
        return status;
    o.format = f.json ? Format::json : f.jsonl ? Format::jsonl : f.csv ? Format::csv : Format::table;

    if (const int status = readFilesFrom (f, o); status >= 0)
        return status;
    if (std::count (o.files.begin(), o.files.end(), juce::String ("-")) > 1)
        return usageError ("scan", "standard input can be read once");
    o.files = expandInputs (o.files);
    if (o.files.isEmpty())
        return usageError ("scan", f.filesFrom.isNotEmpty() ? "the list of files names none" : "no file given");

    if (o.targets.empty())
        o.targets = defaultTargets();
    if (o.jobs == 0)
        o.jobs = juce::jlimit (1, kMaxJobs, juce::SystemStats::getNumCpus());
    return checkPlot (o);
}

} // namespace varnolt::cli
