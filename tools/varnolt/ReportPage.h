#pragma once

#include "CommandLine.h"
#include "Measurement.h"
#include "Profiles.h"
#include "report/LoudnessPlot.h"

#include <vector>

// The session report's page for a file the tool measured (scan --plot,
// play --report-png / --report-pdf). Main thread.
namespace varnolt::cli
{
// Why the page cannot go to `out` (`name` as given, and `what` the option
// calls it, for the message), or empty when it can. `formats` are the
// extensions the option takes.
juce::String pageProblem (const juce::String& option, const juce::String& what, const juce::String& name,
                          const std::vector<qvr::report::PageFormat>& formats);

// When the session was measured: now, or SOURCE_DATE_EPOCH (seconds since
// 1970) when it is set, so that a page can be made again exactly.
juce::String sessionTime();

// Where a damage text places its damage: every time it gives after "at" or
// "near" ("damaged near 0:20.170 (sample 968160)"), seconds from the start.
std::vector<double> damageTimes (const juce::String& damage);

// What the page shows of a file's report, with a verdict per profile.
qvr::report::PlotSummary pageSummary (const Report& report, const std::vector<Profile>& profiles);

// Draws the page in the format `out`'s extension names and writes it
// through a temporary file; false when it could not be made or written.
bool writeReportPage (const qvr::report::LoudnessTrace& trace, const qvr::report::PlotSummary& summary,
                      const std::vector<double>& targets, const juce::File& out);
// play's report page options: --report-png, --report-pdf and --profile,
// each page of the session as scan --plot draws a file (with the default
// targets). Main thread.
class ReportPages
{
public:
    void addOptions (CommandLine& line);
    // Why a page cannot be written where asked, or empty.
    juce::String problem() const;
    // The report's verdict against the --profile, when one was given.
    void check (Report& report) const;
    // The --profile, or nullptr.
    const Profile* chosenProfile() const { return profile ? &*profile : nullptr; }
    // Writes the pages asked for; false (said on stderr) when one failed.
    // `rows` gets a line of the report's table naming each page written.
    bool write (const Report& report, const qvr::report::LoudnessTrace& trace, juce::String& rows) const;

private:
    juce::String png, pdf;
    std::optional<Profile> profile;
};
} // namespace varnolt::cli
