#pragma once

#include "Profiles.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// varnolt scan's command line: what it asks for, read and checked before
// anything is measured. Main thread.
namespace varnolt::cli
{
enum class Format
{
    table,
    json,
    jsonl,
    csv
};

struct ScanOptions
{
    Format format = Format::table;
    int jobs = 0; // 0: one per core
    std::vector<double> targets;
    juce::String plotName;
    juce::StringArray files;
    bool allowDamaged = false, dualMono = false;
    std::optional<Profile> profile;
};

// The --profile, or nullptr.
const Profile* profileOf (const ScanOptions& o);

// Reads and checks scan's arguments (the names expanded, the defaults
// filled in, the plot's path checked). Returns -1 when the scan should run,
// else the exit status (help printed, or a usage error said on stderr).
int parseOptions (const juce::StringArray& args, ScanOptions& o);
} // namespace varnolt::cli
