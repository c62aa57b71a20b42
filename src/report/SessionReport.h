#pragma once

#include "report/LoudnessPlot.h"

#include <string>
#include <vector>

// The report's data, for programs: the points as CSV, and the summary with
// the points as JSON. Pure functions: safe on any thread.
namespace qvr::report
{
// A header line, then one row per point: start,end (seconds), the highest
// momentary loudness, the short-term and integrated loudness at the end
// (LUFS), the highest true peak (dBTP) and the overs. -100 is no reading.
std::string reportCsv (const LoudnessTrace& trace);

// {"summary": {...}, "columns": [...], "points": [[...], ...]}, the points'
// columns as in the CSV.
std::string reportJson (const PlotSummary& summary, const LoudnessTrace& trace, const std::vector<double>& targets);
} // namespace qvr::report
