#pragma once

#include "Measurement.h"
#include "report/LoudnessPlot.h"

#include <vector>

// File reports as JSON, CSV or a table for people. Numbers carry two decimals.
// Every input has a record, in its place: a file that could not be measured
// gives {"file", "error"} in JSON, a row with only its name and the error
// column in CSV, and its name with the error in the table.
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
// The columns follow the targets every row carries and the profile's
// criteria (none without a profile); the last column is the error.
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
