#include "report/SessionReport.h"

#include <cmath>
#include <cstdio>

namespace qvr::report
{
namespace
{
constexpr const char* kColumns[] = { "start", "end", "momentaryMax", "shortTerm", "integrated", "truePeakMax", "overs" };

void appendNumber (std::string& out, double value, const char* format = "%.2f")
{
    char text[48];
    if (! std::isfinite (value))
        std::snprintf (text, sizeof (text), "null");
    else
        std::snprintf (text, sizeof (text), format, value);
    out += text;
}

// The point's values in column order, separated by commas.
void appendPoint (std::string& out, const LoudnessTrace& t, size_t i)
{
    appendNumber (out, t.startOf (i), "%.3f");
    out += ',';
    appendNumber (out, t.endOf (i), "%.3f");
    for (const float v : { t.momentary[i], t.shortTerm[i], t.integrated[i], t.truePeak[i] })
    {
        out += ',';
        appendNumber (out, v);
    }
    out += ',';
    out += std::to_string (t.overs[i]);
}

void member (std::string& out, const char* key, double value, const char* format = "%.2f")
{
    out += '"';
    out += key;
    out += "\":";
    appendNumber (out, value, format);
    out += ',';
}
// A JSON string, escaped as JSON requires.
std::string quoted (const juce::String& text)
{
    return juce::JSON::toString (juce::var (text), true).toStdString();
}

// "profiles": the verdict of each chosen delivery profile, criterion by
// criterion, as the page shows it.
void appendProfiles (std::string& out, const PlotSummary& s)
{
    out += "\"profiles\":[";
    for (size_t i = 0; i < s.verdicts.size(); ++i)
    {
        const auto& v = s.verdicts[i];
        out += i == 0 ? "{" : ",{";
        out += "\"name\":" + quoted (v.name) + ",\"pass\":" + (v.passes() ? "true" : "false") + ",\"checks\":[";
        for (size_t j = 0; j < v.rows.size(); ++j)
        {
            const auto& row = v.rows[j];
            out += j == 0 ? "{" : ",{";
            out += "\"criterion\":" + quoted (row.key) + ",\"limit\":" + quoted (row.limit) + ",";
            member (out, "value", row.value);
            out += std::string ("\"pass\":") + (row.pass ? "true" : "false") + "}";
        }
        out += "]}";
    }
    out += "],";
}
} // namespace

Maxima findMaxima (const LoudnessTrace& t)
{
    Maxima m;
    for (size_t i = 0; i < t.size(); ++i)
    {
        if (t.momentary[i] > qvr::levels::kSilence && (m.momentary < 0 || t.momentary[i] > t.momentary[(size_t) m.momentary]))
            m.momentary = (long) i;
        if (t.truePeak[i] > qvr::levels::kSilence && (m.truePeak < 0 || t.truePeak[i] > t.truePeak[(size_t) m.truePeak]))
            m.truePeak = (long) i;
    }
    return m;
}

Delivery checkDelivery (const PlotSummary& s, double target)
{
    Delivery d;
    d.target = target;
    d.measured = s.lufsI > qvr::levels::kSilence && std::isfinite (s.lufsI);
    d.offBy = d.measured ? (double) s.lufsI - target : 0.0;
    d.peakOk = ! (s.tpMax > kTruePeakCeiling);
    return d;
}

juce::String deliveryText (const Delivery& d)
{
    juce::String text = targetText (d.target) + ": ";
    if (! d.measured)
        return text + "no reading";
    if (d.meets())
        return text + "meets";
    juce::StringArray faults;
    if (! d.loudnessOk())
        faults.add (juce::String (std::abs (d.offBy), 2) + (d.offBy > 0.0 ? " LU loud" : " LU quiet"));
    if (! d.peakOk)
        faults.add ("true peak over " + juce::String ((int) kTruePeakCeiling));
    return text + faults.joinIntoString (", ");
}

std::string reportCsv (const LoudnessTrace& t)
{
    std::string out;
    out.reserve (64 + t.size() * 48);
    for (const char* column : kColumns)
        out += std::string (column == kColumns[0] ? "" : ",") + column;
    out += '\n';
    for (size_t i = 0; i < t.size(); ++i)
    {
        appendPoint (out, t, i);
        out += '\n';
    }
    return out;
}

std::string reportJson (const PlotSummary& s, const LoudnessTrace& t, const std::vector<double>& targets)
{
    const auto maxima = findMaxima (t);
    const double nan = std::nan ("");
    int overs = 0;
    for (const int n : t.overs)
        overs += n;

    std::string out;
    out.reserve (512 + t.size() * 48);
    out += "{\"summary\":{";
    member (out, "seconds", t.seconds, "%.3f");
    member (out, "secondsPerPoint", t.secondsPerPoint, "%.0f");
    member (out, "lufsI", s.lufsI);
    member (out, "lra", s.lra);
    member (out, "rangeLow", t.rangeLow);
    member (out, "rangeHigh", t.rangeHigh);
    member (out, "lufsMaxM", s.lufsMaxM);
    member (out, "lufsMaxMAt", maxima.momentary < 0 ? nan : t.startOf ((size_t) maxima.momentary), "%.3f");
    member (out, "lufsMaxS", s.lufsMaxS);
    member (out, "tpMax", s.tpMax);
    member (out, "tpMaxAt", maxima.truePeak < 0 ? nan : t.startOf ((size_t) maxima.truePeak), "%.3f");
    member (out, "plr", s.plr);
    out += "\"overs\":" + std::to_string (overs) + ",\"delivery\":[";
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const auto d = checkDelivery (s, targets[i]);
        out += i == 0 ? "{" : ",{";
        member (out, "target", d.target);
        member (out, "offBy", d.measured ? d.offBy : nan);
        out += std::string ("\"peakOk\":") + (d.peakOk ? "true" : "false") + ",\"meets\":" + (d.meets() ? "true" : "false") + "}";
    }
    out += "],";
    appendProfiles (out, s);
    out += "\"layout\":" + quoted (s.layout) + "},\"columns\":[";
    for (const char* column : kColumns)
        out += std::string (column == kColumns[0] ? "\"" : ",\"") + column + "\"";
    out += "],\"points\":[";
    for (size_t i = 0; i < t.size(); ++i)
    {
        out += i == 0 ? "[" : ",[";
        appendPoint (out, t, i);
        out += ']';
    }
    out += "]}";
    return out;
}
} // namespace qvr::report
