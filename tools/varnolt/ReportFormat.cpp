#include "ReportFormat.h"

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
    return db <= -100.0f ? juce::String ("-inf") : fixed2 (db);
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
};
} // namespace

juce::String reportsToJson (const std::vector<Report>& reports)
{
    juce::String out ("[");
    for (size_t i = 0; i < reports.size(); ++i)
    {
        out << (i == 0 ? "\n  {" : ",\n  {") << "\"file\": " << jsonString (reports[i].file);
        for (const auto& f : kFields)
            out << ", \"" << f.key << "\": " << f.value (reports[i]);
        out << "}";
    }
    out << (reports.empty() ? "]\n" : "\n]\n");
    return out;
}

juce::String csvHeader()
{
    juce::String out ("file");
    for (const auto& f : kFields)
        out << "," << f.key;
    return out + "\n";
}

juce::String reportToCsvRow (const Report& r)
{
    juce::String out (csvField (r.file));
    for (const auto& f : kFields)
        out << "," << f.value (r);
    return out + "\n";
}

juce::String reportToTable (const Report& r, const juce::String& note)
{
    auto row = [] (const juce::String& name, const juce::String& value)
    {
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
    return out;
}
} // namespace varnolt::cli
