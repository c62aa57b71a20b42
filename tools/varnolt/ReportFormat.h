#pragma once

#include "Measurement.h"

#include <vector>

// File reports as JSON, CSV or a table for people. Numbers carry two decimals.
namespace varnolt::cli
{
juce::String reportsToJson (const std::vector<Report>& reports);
juce::String csvHeader();
juce::String reportToCsvRow (const Report& report);
juce::String reportToTable (const Report& report, const juce::String& note);
} // namespace varnolt::cli
