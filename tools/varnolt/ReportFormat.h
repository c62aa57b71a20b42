#pragma once

#include "Measurement.h"
#include "report/LoudnessPlot.h"

#include <vector>

// File reports as JSON, CSV or a table for people. Numbers carry two decimals.
namespace varnolt::cli
{
// A JSON array, one object per report, as scan --json prints it.
juce::String reportsToJson (const std::vector<Report>& reports);
// The same array written piece by piece: "[", then one item per report
// (`first` for the first one), then the end.
juce::String jsonArrayItem (const Report& report, bool first);
juce::String jsonArrayEnd (bool empty);
// One report as a one-line JSON object; a file that failed as {"file", "error"}.
juce::String reportToJson (const Report& report);
juce::String errorToJson (const juce::String& file, const juce::String& error);
// The columns follow the targets every row carries.
juce::String csvHeader (const std::vector<double>& targets);
juce::String reportToCsvRow (const Report& report);
juce::String reportToTable (const Report& report, const juce::String& note);
// A target as people write it: "-14", "-16.5".
juce::String targetText (double lufs);
// What the programme picture's header shows of a report.
qvr::report::PlotSummary plotSummary (const Report& report);
} // namespace varnolt::cli
