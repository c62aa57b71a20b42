#pragma once

#include "engines/MeterConstants.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Delivery standards a programme can be checked against: a table of named
// ones and a custom one written as text ("custom:I=-16±1,TP<=-1"). Pure; any thread.
namespace qvr::report
{
// The readings a profile is checked against, LUFS, dBTP and LU; the meter's
// kNoReading where there is none (the range is always a number).
struct Readings
{
    float lufsI = qvr::levels::kNoReading, tpMax = qvr::levels::kNoReading;
    float lufsMaxS = qvr::levels::kNoReading, lufsMaxM = qvr::levels::kNoReading, lra = 0.0f;
};

struct Criterion
{
    enum class Measure
    {
        integrated,
        truePeak,
        maxShortTerm,
        maxMomentary,
        range
    };
    Measure measure = Measure::integrated;
    double low = -1.0e9, high = 1.0e9; // inclusive, in the measure's unit
    juce::String key;                  // "I", "TP", "S", "M", "LRA": the CSV column
    juce::String text;                 // "-23 ±0.5 LUFS", "<= -1 dBTP"
};

struct Profile
{
    juce::String name;   // as given: "ebu-r128", "custom:I=-16±1,TP<=-1"
    juce::String title;  // "EBU R 128"
    juce::String source; // where its numbers come from
    std::vector<Criterion> criteria;
};

struct CheckResult
{
    const Criterion* criterion = nullptr;
    double value = 0.0; // NaN when the file has no such reading
    bool pass = false;
};

// "LUFS", "dBTP" or "LU".
const char* unitOf (Criterion::Measure measure);

// The named profile, or a custom one ("custom:I=-16±1,TP<=-1,LRA<=12");
// nothing when the name is unknown or the custom text unreadable.
std::optional<Profile> findProfile (const juce::String& name);
// The table of named profiles, for the help.
const std::vector<Profile>& namedProfiles();
juce::String profilesHelp();

// Each criterion against the report's readings, as the report prints them
// (two decimals), limits included.
std::vector<CheckResult> checkProfile (const Profile& profile, const Readings& readings);
} // namespace qvr::report
