#include "ReportFormat.h"
#include "engines/MeterConstants.h"

namespace varnolt::cli
{
namespace
{
juce::String jsonString (const juce::String& s)
{
    return juce::JSON::toString (juce::var (s));
}

juce::String csvField (const juce::String& s)
{
    if (s.containsAnyOf (",\"\n\r"))
        return "\"" + s.replace ("\"", "\"\"") + "\"";
    return s;
}

// People read "-inf" more easily than the meters' -100 floor.
juce::String level (float db)
{
    return db <= qvr::levels::kNoReading ? juce::String ("-inf") : fixed2 (db);
}

juce::String signedLevel (double db)
{
    return (db > 0.0 && fixed2 (db) != "0.00" ? "+" : "") + fixed2 (db);
}

juce::String verdict (const TargetOutcome& t)
{
    return t.known ? juce::String (t.exceedsMinus1 ? "true" : "false") : juce::String ("null");
}

juce::String duration (double seconds)
{
    const int minutes = (int) (seconds / 60.0);
    char text[32];
    std::snprintf (text, sizeof (text), "%d:%05.2f", minutes, seconds - 60.0 * minutes);
    return text;
}

struct Field
{
    const char* key;
    juce::String (*value) (const Report&);
};

// One list drives both JSON and CSV, so the two never disagree.
const Field kFields[] = {
    { "sampleRate", [] (const Report& r) { return juce::String ((int) std::lround (r.sampleRate)); } },
    { "channels", [] (const Report& r) { return juce::String (r.channels); } },
    { "seconds", [] (const Report& r) { return fixed2 (r.seconds); } },
    { "lufsI", [] (const Report& r) { return fixed2 (r.lufsI); } },
    { "lra", [] (const Report& r) { return fixed2 (r.lra); } },
    { "lufsMaxM", [] (const Report& r) { return fixed2 (r.lufsMaxM); } },
    { "lufsMaxS", [] (const Report& r) { return fixed2 (r.lufsMaxS); } },
    { "tpMax", [] (const Report& r) { return fixed2 (r.tpMax); } },
    { "samplePeakL", [] (const Report& r) { return fixed2 (r.samplePeakL); } },
    { "samplePeakR", [] (const Report& r) { return fixed2 (r.samplePeakR); } },
    { "overL", [] (const Report& r) { return juce::String (r.overL); } },
    { "overR", [] (const Report& r) { return juce::String (r.overR); } },
    { "rmsL", [] (const Report& r) { return fixed2 (r.rmsL); } },
    { "rmsR", [] (const Report& r) { return fixed2 (r.rmsR); } },
    { "dcL", [] (const Report& r) { return fixed2 (r.dcL); } },
    { "dcR", [] (const Report& r) { return fixed2 (r.dcR); } },
    { "correlation", [] (const Report& r) { return fixed2 (r.correlation); } },
    { "plr", [] (const Report& r) { return fixed2 (r.plr); } },
};

juce::String targetsToJson (const std::vector<TargetOutcome>& targets)
{
    juce::String out ("[");
    for (size_t i = 0; i < targets.size(); ++i)
    {
        const auto& t = targets[i];
        out << (i == 0 ? "" : ", ") << "{\"target\": " << fixed2 (t.target) << ", \"gain\": " << fixed2 (t.gain)
            << ", \"truePeakAfter\": " << fixed2 (t.truePeakAfter) << ", \"exceedsMinus1\": " << verdict (t) << "}";
    }
    return out + "]";
}
} // namespace

juce::String targetText (double lufs)
{
    return qvr::report::targetText (lufs);
}

qvr::report::PlotSummary plotSummary (const Report& r)
{
    qvr::report::PlotSummary s;
    s.title = juce::File::createFileWithoutCheckingPath (r.file).getFileName();
    s.sampleRate = r.sampleRate;
    s.channels = r.channels;
    s.seconds = r.seconds;
    s.lufsI = r.lufsI;
    s.lra = r.lra;
    s.lufsMaxM = r.lufsMaxM;
    s.lufsMaxS = r.lufsMaxS;
    s.tpMax = r.tpMax;
    s.plr = r.plr;
    return s;
}

juce::String reportToJson (const Report& r)
{
    juce::String out;
    out << "{\"file\": " << jsonString (r.file);
    for (const auto& f : kFields)
        out << ", \"" << f.key << "\": " << f.value (r);
    return out << ", \"targets\": " << targetsToJson (r.targets) << "}";
}

juce::String errorToJson (const juce::String& file, const juce::String& error)
{
    return "{\"file\": " + jsonString (file) + ", \"error\": " + jsonString (error) + "}";
}

juce::String jsonArrayItem (const Report& report, bool first)
{
    return (first ? "\n  " : ",\n  ") + reportToJson (report);
}

juce::String jsonArrayEnd (bool empty)
{
    return empty ? "]\n" : "\n]\n";
}

juce::String reportsToJson (const std::vector<Report>& reports)
{
    juce::String out ("[");
    for (size_t i = 0; i < reports.size(); ++i)
        out << jsonArrayItem (reports[i], i == 0);
    return out << jsonArrayEnd (reports.empty());
}

juce::String csvHeader (const std::vector<double>& targets)
{
    juce::String out ("file");
    for (const auto& f : kFields)
        out << "," << f.key;
    for (const double t : targets)
        for (auto key : { "gain@", "truePeakAfter@", "exceedsMinus1@" })
            out << "," << key << targetText (t);
    return out + "\n";
}

juce::String reportToCsvRow (const Report& r)
{
    juce::String out (csvField (r.file));
    for (const auto& f : kFields)
        out << "," << f.value (r);
    for (const auto& t : r.targets)
        out << "," << fixed2 (t.gain) << "," << fixed2 (t.truePeakAfter) << "," << verdict (t);
    return out + "\n";
}

juce::String reportToTable (const Report& r, const juce::String& note)
{
    auto row = [] (const juce::String& name, const juce::String& value) {
        return "  " + name.paddedRight (' ', 18) + value + "\n";
    };
    juce::String out;
    out << r.file << "  (" << juce::String ((int) std::lround (r.sampleRate)) << " Hz, " << r.channels << " ch, "
        << duration (r.seconds) << (note.isNotEmpty() ? ", " + note : juce::String()) << ")\n";
    out << row ("integrated", level (r.lufsI) + " LUFS");
    out << row ("loudness range", fixed2 (r.lra) + " LU");
    out << row ("max momentary", level (r.lufsMaxM) + " LUFS");
    out << row ("max short-term", level (r.lufsMaxS) + " LUFS");
    out << row ("true peak max", level (r.tpMax) + " dBTP");
    out << row ("sample peak L/R", level (r.samplePeakL) + " / " + level (r.samplePeakR) + " dBFS");
    out << row ("overs L/R", juce::String (r.overL) + " / " + juce::String (r.overR));
    out << row ("RMS (last) L/R", level (r.rmsL) + " / " + level (r.rmsR) + " dBFS");
    out << row ("DC offset L/R", fixed2 (r.dcL) + " / " + fixed2 (r.dcR) + " %FS");
    out << row ("correlation", fixed2 (r.correlation));
    out << row ("PLR", std::isfinite (r.plr) ? fixed2 (r.plr) + " LU" : juce::String ("n/a"));
    for (const auto& t : r.targets)
    {
        juce::String outcome ("n/a (no integrated loudness)");
        if (std::isfinite (t.gain))
            outcome = "gain " + signedLevel (t.gain) + " dB";
        if (t.known)
            outcome << ", true peak " << signedLevel (t.truePeakAfter) << " dBTP" << (t.exceedsMinus1 ? "  above -1 dBTP" : "");
        out << row ("to " + targetText (t.target) + " LUFS", outcome);
    }
    return out;
}
} // namespace varnolt::cli
