#pragma once

#include "Measurement.h"
#include "report/LoudnessPlot.h"

#include <vector>

// File reports as JSON, CSV or a table for people. Numbers carry two decimals.
// Every input has a record, in its place: a file that could not be measured
// gives {"file", "error", "errorKind"} in JSON, a row with only its name and
// the error columns in CSV, and its name with the error in the table.
namespace varnolt::cli
{
// A JSON array, one object per report, as scan --json prints it.
juce::String reportsToJson (const std::vector<Report>& reports);
// The same array written piece by piece: "[", then one item per record
// (`first` for the first one), then the end.
juce::String jsonArrayItem (const Report& report, bool first);
juce::String jsonArrayItem (const juce::String& object, bool first);
juce::String jsonArrayEnd (bool empty);
// One report as a one-line JSON object; a file that failed as {"file", "error"}.
juce::String reportToJson (const Report& report);
juce::String errorToJson (const juce::String& file, const juce::String& error);
// What kind of failure an error line tells, for programs to act on:
// "not-found", "unreadable", "empty", "damaged", "unsupported-rate",
// "unsupported" (a codec or channel count this build cannot measure) or
// "failed" (the machine ran out of something).
juce::String errorKindOf (const juce::String& error);
// The error line of a damaged file: "is truncated: ...", "is damaged: ...".
juce::String damageError (const juce::String& damage);
// The columns follow the targets every row carries and the profile's
// criteria (none without a profile); the last two are the error and its
// kind. A reading that does not exist is an empty field.
juce::String csvHeader (const std::vector<double>& targets, const Profile* profile = nullptr);
juce::String reportToCsvRow (const Report& report, const Profile* profile = nullptr);
juce::String errorToCsvRow (const juce::String& file, const juce::String& error, const std::vector<double>& targets,
                            const Profile* profile = nullptr);
juce::String reportToTable (const Report& report, const juce::String& note, const Profile* profile = nullptr);
juce::String errorToTable (const juce::String& file, const juce::String& error);
// A target as people write it: "-14", "-16.5".
juce::String targetText (double lufs);
// What the programme picture's header shows of a report.
qvr::report::PlotSummary plotSummary (const Report& report);
} // namespace varnolt::cli
