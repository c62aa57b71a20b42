/*
 * Links file reports to the shared report library. Profile checks read the library's Readings,
 * built from the same summary that a page header shows. pageSummary extends that summary with the
 * session time, the version, when each maximum occurred, the damage times and one verdict per
 * profile. writeReportPage then draws the page and writes it. ReportPages holds play's page and
 * profile options: problem() is meant to be checked before the session, check() attaches the
 * verdict, and write() produces the pages along with a table row for each one.
 */
#include "ReportPage.h"

#include "ReportFormat.h"
#include "Terminal.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace varnolt::cli
{
qvr::report::Readings readingsOf (const Report& r)
{
    // The readings come from plotSummary, so a profile is judged on the values that the page
    // header shows.
    return qvr::report::readingsOf (plotSummary (r));
}

std::vector<CheckResult> checkProfile (const Profile& profile, const Report& report)
{
    return qvr::report::checkProfile (profile, readingsOf (report));
}

juce::String pageProblem (const juce::String& option, const juce::String& what, const juce::String& name,
                          const std::vector<qvr::report::PageFormat>& formats)
{
    // The name is resolved against the working directory, as writeReportPage's callers do.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    const auto format = qvr::report::pageFormatOf (out);
    // The extension is checked first. A wrong or missing one names the allowed endings, for
    // example "the --report-pdf file must end in .pdf".
    if (! format || std::find (formats.begin(), formats.end(), *format) == formats.end())
    {
        juce::StringArray endings;
        for (const auto f : formats)
            endings.add (f == qvr::report::PageFormat::pdf ? ".pdf" : ".png");
        return "the " + option + " file must end in " + endings.joinIntoString (" or ");
    }
    // This refuses a path that is an existing folder, a parent folder that does not exist, or a
    // parent folder without write access.
    if (out.isDirectory() || ! out.getParentDirectory().isDirectory() || ! out.getParentDirectory().hasWriteAccess())
        return "cannot write the " + what + " to " + name + " (no such folder, or not writable)";
    return {};
}

juce::String sessionTime()
{
    auto when = juce::Time::getCurrentTime();
    // The variable is used only when it is all digits. Anything else falls back to the current
    // time. Its seconds are multiplied by 1000 because juce::Time counts milliseconds.
    if (const char* epoch = std::getenv ("SOURCE_DATE_EPOCH"))
    {
        const juce::String text (epoch);
        if (text.isNotEmpty() && text.containsOnly ("0123456789"))
            when = juce::Time (text.getLargeIntValue() * 1000);
    }
    return "measured " + qvr::report::dateText (when);
}

std::vector<double> damageTimes (const juce::String& damage)
{
    // Captures the minutes and the seconds, with an optional fraction. "near 0:20.170" gives 0 *
    // 60 + 20.17 = 20.17 s, and "at 1:05" gives 65 s.
    static const std::regex clock ("\\b(?:at|near) ([0-9]+):([0-9]{2}(?:\\.[0-9]+)?)");
    std::vector<double> times;
    const auto text = damage.toStdString();
    for (auto it = std::sregex_iterator (text.begin(), text.end(), clock); it != std::sregex_iterator(); ++it)
        times.push_back (std::stod ((*it)[1].str()) * 60.0 + std::stod ((*it)[2].str()));
    return times;
}

qvr::report::PlotSummary pageSummary (const Report& r, const std::vector<Profile>& profiles)
{
    auto s = plotSummary (r);
    s.session = sessionTime();
    s.version = JucePlugin_VersionString;
    s.layout = r.layout;
    s.lufsMaxMAt = r.lufsMaxMTime;
    s.lufsMaxSAt = r.lufsMaxSTime;
    s.tpMaxAt = r.tpMaxTime;
    // The page shows one sample peak and one count of overs: the louder of the two channels and
    // the sum of both channels' overs.
    s.samplePeak = std::max (r.samplePeakL, r.samplePeakR);
    s.overs = r.overL + r.overR;
    s.damage = r.damage;
    s.damageAt = damageTimes (r.damage);
    // Adds one verdict per profile passed in, in the order given.
    for (const auto& p : profiles)
        s.verdicts.push_back (qvr::report::ProfileVerdict::of (p, checkProfile (p, r)));
    return s;
}

bool writeReportPage (const qvr::report::LoudnessTrace& trace, const qvr::report::PlotSummary& summary,
                      const std::vector<double>& targets, const juce::File& out)
{
    // An extension that is not recognised returns false before anything is drawn.
    const auto format = qvr::report::pageFormatOf (out);
    if (! format)
        return false;
    return qvr::report::writeFileSafely (qvr::report::drawReportPage (trace, summary, targets, *format), out);
}
void ReportPages::addOptions (CommandLine& line)
{
    // Each callback stores its value and returns false for an empty name or, for --profile, a name
    // that findProfile does not know.
    line.option ("--report-png", "OUT.png",
                 "at the end, write the session's report page as\n"
                 "scan --plot draws the file",
                 "--report-png needs an output file name",
                 [this] (const std::string& text) {
                     png = juce::String::fromUTF8 (text.c_str());
                     return png.isNotEmpty();
                 })
        .option ("--report-pdf", "OUT.pdf", "the same page as an A4 landscape PDF", "--report-pdf needs an output file name",
                 [this] (const std::string& text) {
                     pdf = juce::String::fromUTF8 (text.c_str());
                     return pdf.isNotEmpty();
                 })
        .option ("--profile", "NAME",
                 "check the session against a delivery profile (as scan\n"
                 "--profile); exit status 3 when it fails",
                 "--profile needs a profile scan's help lists, or custom:KEY=VALUE,...", [this] (const std::string& name) {
                     profile = findProfile (juce::String::fromUTF8 (name.c_str()));
                     return profile.has_value();
                 });
}

juce::String ReportPages::problem() const
{
    using qvr::report::PageFormat;
    // Only the first problem is returned, and the PNG is checked before the PDF.
    if (png.isNotEmpty())
        if (const auto p = pageProblem ("--report-png", "picture", png, { PageFormat::png }); p.isNotEmpty())
            return p;
    if (pdf.isNotEmpty())
        return pageProblem ("--report-pdf", "page", pdf, { PageFormat::pdf });
    return {};
}

void ReportPages::check (Report& report) const
{
    // Without --profile, report.checks is left as it was.
    if (profile)
        report.checks = checkProfile (*profile, report);
}

bool ReportPages::write (const Report& report, const qvr::report::LoudnessTrace& trace, juce::String& rows) const
{
    if (png.isEmpty() && pdf.isEmpty())
        return true;
    // The summary is built once and shared by both pages.
    const auto summary = pageSummary (report, profile ? std::vector<Profile> { *profile } : std::vector<Profile> {});
    bool ok = true;
    // A failed page does not stop the other one. The result is false when any page failed.
    for (const auto& name : { png, pdf })
    {
        if (name.isEmpty())
            continue;
        const auto what = juce::String (name == png ? "picture" : "page");
        const auto size = name == png ? juce::String (qvr::report::kPlotWidth) + " x " + juce::String (qvr::report::kPlotHeight)
                                      : juce::String ("A4 landscape");
        // The page always uses defaultTargets(), whatever targets the session itself reported.
        if (writeReportPage (trace, summary, defaultTargets(), juce::File::getCurrentWorkingDirectory().getChildFile (name)))
            rows << "  " << what.paddedRight (' ', 18) << name << " (" << size << ")\n";
        else
        {
            printError ("play: cannot write the " + what + " to " + name);
            ok = false;
        }
    }
    return ok;
}
} // namespace varnolt::cli
