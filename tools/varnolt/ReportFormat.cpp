/*
 * Turns a measured Report into JSON objects, CSV rows or a table for people, and gives each file
 * that failed a matching error record. Two field lists, kFields and kLaterFields, supply both the
 * JSON keys and the CSV columns. Each target's three readings sit between the two lists, so
 * csvColumns, reportToCsvRow and reportToJson all follow the same order. errorKindOf sorts an
 * error line into a short kind by its opening words, and both JSON and CSV error records carry
 * that kind. reportsToJson builds a whole array at once, and jsonArrayItem with jsonArrayEnd
 * stream the same text piece by piece.
 */
#include "ReportFormat.h"
#include "engines/MeterConstants.h"

namespace varnolt::cli
{
namespace
{
// juce::JSON serialises a string var, so the result comes back quoted and escaped.
juce::String jsonString (const juce::String& s)
{
    return juce::JSON::toString (juce::var (s));
}

// A field is quoted only when it holds a comma, a quote or a line break, and inner quotes are
// doubled: a"b,c becomes "a""b,c".
juce::String csvField (const juce::String& s)
{
    if (s.containsAnyOf (",\"\n\r"))
        return "\"" + s.replace ("\"", "\"\"") + "\"";
    return s;
}

// People read "-inf" more easily than the meters' -100 floor.
juce::String level (float db)
{
    // The test is <= rather than ==, so any value at or below the floor also reads -inf.
    return db <= qvr::levels::kNoReading ? juce::String ("-inf") : fixed2 (db);
}

juce::String signedLevel (double db)
{
    // The plus sign depends on the rounded text, so a positive value that rounds to zero gets
    // none: 0.004 prints 0.00, while 0.5 prints +0.50.
    return (db > 0.0 && fixed2 (db) != "0.00" ? "+" : "") + fixed2 (db);
}

juce::String verdict (const TargetOutcome& t)
{
    // Gives a JSON literal. An outcome that is not known gives null, which csvNumber then turns
    // into an empty CSV field.
    return t.known ? juce::String (t.exceedsMinus1 ? "true" : "false") : juce::String ("null");
}

juce::String duration (double seconds)
{
    // The minutes are truncated and the rest goes into the seconds part.
    const int minutes = (int) (seconds / 60.0);
    char text[32];
    // %05.2f pads the seconds to five characters, so 75.5 s gives 1:15.50 and 5.25 s gives
    // 0:05.25.
    std::snprintf (text, sizeof (text), "%d:%05.2f", minutes, seconds - 60.0 * minutes);
    return text;
}

// CSV leaves a field empty where JSON says null, or where a level reads the
// meters' -100 floor (no signal): a spreadsheet then sees no number.
juce::String csvNumber (const juce::String& text)
{
    // This works on text because every field function already returns a formatted string. The
    // floor is matched by formatting kNoReading the same way.
    return text == "null" || text == fixed2 (qvr::levels::kNoReading) ? juce::String() : text;
}

// Pairs a JSON key, which is also the CSV column name, with a function that formats that reading
// from a report. The lambdas in the lists capture nothing, so they convert to the plain function
// pointer.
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

// Columns added later stand after the targets, so the columns before keep
// their places.
const Field kLaterFields[] = {
    { "lufsMaxMTime", [] (const Report& r) { return fixed2 (r.lufsMaxMTime); } },
    { "lufsMaxSTime", [] (const Report& r) { return fixed2 (r.lufsMaxSTime); } },
    { "tpMaxTime", [] (const Report& r) { return fixed2 (r.tpMaxTime); } },
    { "rmsFileL", [] (const Report& r) { return fixed2 (r.rmsFileL); } },
    { "rmsFileR", [] (const Report& r) { return fixed2 (r.rmsFileR); } },
};

// Whole weights print as integers and the others with two decimals, so {1, 1, 1.41} gives "1, 1,
// 1.41". CSV passes a space as the separator, so the list stays one field that needs no quoting.
juce::String weightsList (const std::vector<double>& weights, const char* separator)
{
    juce::StringArray parts;
    for (const double w : weights)
        parts.add (w == std::floor (w) ? juce::String ((int) w) : fixed2 (w));
    return parts.joinIntoString (separator);
}

juce::String jsonOrNull (const juce::String& s)
{
    // Empty text becomes JSON null rather than an empty string, for layoutWarning and damage.
    return s.isEmpty() ? juce::String ("null") : jsonString (s);
}

juce::String checksToJson (const std::vector<CheckResult>& checks, const Report& r)
{
    juce::String out ("{\"pass\": ");
    // The top-level pass is the report's overall verdict from passes(). Each item below carries
    // only its own criterion's result.
    out << (r.passes() ? "true" : "false") << ", \"checks\": [";
    for (size_t i = 0; i < checks.size(); ++i)
    {
        const auto& c = checks[i];
        // The limit is written as the criterion's text, not as a number. Only the measured value
        // is numeric.
        out << (i == 0 ? "" : ", ") << "{\"criterion\": " << jsonString (c.criterion->key)
            << ", \"limit\": " << jsonString (c.criterion->text) << ", \"value\": " << fixed2 (c.value)
            << ", \"pass\": " << (c.pass ? "true" : "false") << "}";
    }
    return out + "]}";
}

juce::String checkText (const CheckResult& c)
{
    // FAIL is written in capitals so a failing criterion stands out among the table rows.
    return c.pass ? juce::String ("pass") : juce::String ("FAIL");
}

juce::String targetsToJson (const std::vector<TargetOutcome>& targets)
{
    // Writes one object per target in the report's order. exceedsMinus1 goes through verdict, so
    // it is null when the outcome is not known.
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
    // Forwards to the shared report library, so the table, the CSV column names and the pages all
    // write a target the same way.
    return qvr::report::targetText (lufs);
}

qvr::report::PlotSummary plotSummary (const Report& r)
{
    qvr::report::PlotSummary s;
    // Only the name without folders is kept for the title. createFileWithoutCheckingPath takes a
    // relative or unusual path as it stands.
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
    // The keys follow the CSV order: file, kFields, the targets, kLaterFields, then layout and
    // damage.
    out << "{\"file\": " << jsonString (r.file);
    for (const auto& f : kFields)
        out << ", \"" << f.key << "\": " << f.value (r);
    out << ", \"targets\": " << targetsToJson (r.targets);
    for (const auto& f : kLaterFields)
        out << ", \"" << f.key << "\": " << f.value (r);
    out << ", \"layout\": " << jsonString (r.layout) << ", \"weights\": [" << weightsList (r.weights, ", ") << "]"
        << ", \"layoutWarning\": " << jsonOrNull (r.layoutWarning) << ", \"damaged\": " << (r.damage.isEmpty() ? "false" : "true")
        << ", \"damage\": " << jsonOrNull (r.damage);
    // The profile object appears only when checks were made. Without a profile, the key is absent
    // rather than null.
    if (! r.checks.empty())
        out << ", \"profile\": " << checksToJson (r.checks, r);
    // The session keys appear only when the report has played time, so a scanned file's object
    // does not carry them.
    if (r.playedSeconds > 0.0)
        out << ", \"loops\": " << r.loops << ", \"playedSeconds\": " << fixed2 (r.playedSeconds) << ", \"resets\": " << r.resets
            << ", \"spanStart\": " << fixed2 (r.spanStart);
    return out << "}";
}

juce::String errorToJson (const juce::String& file, const juce::String& error)
{
    // errorKind is derived from the same error text, so JSON and CSV classify a failure alike.
    return "{\"file\": " + jsonString (file) + ", \"error\": " + jsonString (error)
        + ", \"errorKind\": " + jsonString (errorKindOf (error)) + "}";
}

juce::String errorKindOf (const juce::String& error)
{
    // Every error line this program writes begins with one of these.
    static const std::pair<const char*, const char*> kinds[] = {
        { "no such file", "not-found" },
        { "is a directory", "empty" }, // one without audio files
        { "is empty", "empty" },
        { "holds no audio", "empty" },
        { "is truncated", "damaged" },
        { "is damaged", "damaged" },
        { "has an unusable sample rate", "unsupported-rate" },
        { "has a sample rate of", "unsupported-rate" },
        { "holds audio this build cannot decode", "unsupported" },
        { "has no audio channels", "unsupported" },
        { "could not be", "failed" },
    };
    // The first matching prefix in table order wins. For example, "is a directory without audio
    // files" matches "is a directory" and gives empty.
    for (const auto& [start, kind] : kinds)
        if (error.startsWith (start))
            return kind;
    // The channel-limit line has a count in its middle, so a prefix cannot match it: "has 12
    // channels; at most 8" gives unsupported. This test runs after the table, so "has no audio
    // channels" and "has a sample rate of" are caught first.
    if (error.startsWith ("has ") && error.contains (" channels; at most "))
        return "unsupported";
    return "unreadable"; // cannot be opened, or not a readable audio file
}

juce::String damageError (const juce::String& damage)
{
    // A text that already starts with "is ", such as "is truncated ...", stands as it is. Any
    // other text gets "is damaged: " in front, so errorKindOf reads every result as damaged.
    return damage.startsWith ("is ") ? damage : "is damaged: " + damage;
}

juce::String jsonArrayItem (const Report& report, bool first)
{
    return jsonArrayItem (reportToJson (report), first);
}

juce::String jsonArrayItem (const juce::String& object, bool first)
{
    // Each item starts on its own line, indented two spaces, with a comma before every item but
    // the first.
    return (first ? "\n  " : ",\n  ") + object;
}

juce::String jsonArrayEnd (bool empty)
{
    // Two items give "[\n  {a},\n  {b}\n]\n", and no items give "[]\n".
    return empty ? "]\n" : "\n]\n";
}

juce::String reportsToJson (const std::vector<Report>& reports)
{
    juce::String out ("[");
    // Streaming with jsonArrayItem and jsonArrayEnd gives the same text as this.
    for (size_t i = 0; i < reports.size(); ++i)
        out << jsonArrayItem (reports[i], i == 0);
    return out << jsonArrayEnd (reports.empty());
}

namespace
{
juce::StringArray csvColumns (const std::vector<double>& targets, const Profile* profile)
{
    // Both csvHeader and errorToCsvRow use this list, so the header and the width of an error row
    // always agree.
    juce::StringArray columns ("file");
    for (const auto& f : kFields)
        columns.add (f.key);
    // Each target adds three columns named with its text, for example gain@-14, truePeakAfter@-14
    // and exceedsMinus1@-14.
    for (const double t : targets)
        for (auto key : { "gain@", "truePeakAfter@", "exceedsMinus1@" })
            columns.add (key + targetText (t));
    for (const auto& f : kLaterFields)
        columns.add (f.key);
    columns.addArray ({ "layout", "weights", "layoutWarning", "damaged", "damage" });
    if (profile != nullptr)
    {
        columns.add ("profilePass");
        // Adds one column per criterion of the profile, in the profile's order, named "pass" plus
        // the criterion's key.
        for (const auto& c : profile->criteria)
            columns.add ("pass" + c.key);
    }
    columns.add ("error");
    columns.add ("errorKind"); // added later: last, so the columns before keep their places
    return columns;
}
} // namespace

juce::String csvHeader (const std::vector<double>& targets, const Profile* profile)
{
    // The names are joined without csvField, so none of them is quoted.
    return csvColumns (targets, profile).joinIntoString (",") + "\n";
}

juce::String reportToCsvRow (const Report& r, const Profile* profile)
{
    // The columns line up with the header only when r.targets follows the header's targets and
    // r.checks was made against the same profile, one result per criterion.
    juce::String out (csvField (r.file));
    for (const auto& f : kFields)
        out << "," << csvNumber (f.value (r));
    for (const auto& t : r.targets)
        out << "," << csvNumber (fixed2 (t.gain)) << "," << csvNumber (fixed2 (t.truePeakAfter)) << ","
            << csvNumber (verdict (t));
    for (const auto& f : kLaterFields)
        out << "," << csvNumber (f.value (r));
    out << "," << csvField (r.layout) << "," << weightsList (r.weights, " ") << "," << csvField (r.layoutWarning) << ","
        << (r.damage.isEmpty() ? "false" : "true") << "," << csvField (r.damage);
    if (profile != nullptr)
    {
        out << "," << (r.passes() ? "true" : "false");
        for (const auto& c : r.checks)
            out << "," << (c.pass ? "true" : "false");
    }
    // The two trailing empty fields fill the error and errorKind columns of a report that was
    // measured.
    return out + ",,\n";
}

juce::String errorToCsvRow (const juce::String& file, const juce::String& error, const std::vector<double>& targets,
                            const Profile* profile)
{
    // Every column but the first and the last two stays empty.
    const int empty = csvColumns (targets, profile).size() - 3;
    return csvField (file) + juce::String::repeatedString (",", empty + 1) + csvField (error) + "," + errorKindOf (error) + "\n";
}

juce::String errorToTable (const juce::String& file, const juce::String& error)
{
    // The label uses the same width of 18 as reportToTable's rows, so error and report entries
    // align.
    return file + "\n  " + juce::String ("error").paddedRight (' ', 18) + error + "\n";
}

juce::String reportToTable (const Report& r, const juce::String& note, const Profile* profile)
{
    // A name as long as the column still stands apart from its value.
    auto row = [] (const juce::String& name, const juce::String& value) {
        return "  " + (name.length() < 18 ? name.paddedRight (' ', 18) : name + "  ") + value + "\n";
    };
    // A time that is not finite adds no suffix, leaving only the level.
    auto at = [] (double seconds) { return std::isfinite (seconds) ? "  at " + duration (seconds) : juce::String(); };
    juce::String out;
    // The header line gives the rounded rate in Hz, the channel count and the duration, followed
    // by the note when there is one.
    out << r.file << "  (" << juce::String ((int) std::lround (r.sampleRate)) << " Hz, " << r.channels << " ch, "
        << duration (r.seconds) << (note.isNotEmpty() ? ", " + note : juce::String()) << ")\n";
    if (r.damage.isNotEmpty())
        out << row ("DAMAGED", r.damage + " (readings of what decoded)");
    if (r.playedSeconds > 0.0)
    {
        out << row ("played",
                    juce::String (r.loops) + (r.loops == 1 ? " loop" : " loops") + ", " + duration (r.playedSeconds) + " in all");
        out << row ("report covers",
                    r.resets == 0 ? juce::String ("the whole session")
                                  : "the " + duration (r.seconds) + " since the last reset, at " + duration (r.spanStart));
    }
    // The layout row is left out only for plain stereo with two weights.
    if (! (r.layout == "stereo" && r.weights.size() == 2))
        out << row ("layout", r.layout + ", loudness weights " + weightsList (r.weights, ", "));
    out << row ("integrated", level (r.lufsI) + " LUFS");
    out << row ("loudness range", fixed2 (r.lra) + " LU");
    out << row ("max momentary", level (r.lufsMaxM) + " LUFS" + at (r.lufsMaxMTime));
    out << row ("max short-term", level (r.lufsMaxS) + " LUFS" + at (r.lufsMaxSTime));
    out << row ("true peak max", level (r.tpMax) + " dBTP" + at (r.tpMaxTime));
    out << row ("sample peak L/R", level (r.samplePeakL) + " / " + level (r.samplePeakR) + " dBFS");
    out << row ("overs L/R", juce::String (r.overL) + " / " + juce::String (r.overR));
    out << row ("RMS (last) L/R", level (r.rmsL) + " / " + level (r.rmsR) + " dBFS");
    out << row ("RMS (file) L/R", level (r.rmsFileL) + " / " + level (r.rmsFileR) + " dBFS");
    out << row ("DC offset L/R", fixed2 (r.dcL) + " / " + fixed2 (r.dcR) + " %FS");
    out << row ("correlation", fixed2 (r.correlation));
    // PLR reads n/a when it is not finite.
    out << row ("PLR", std::isfinite (r.plr) ? fixed2 (r.plr) + " LU" : juce::String ("n/a"));
    for (const auto& t : r.targets)
    {
        // This default stands when the gain is not finite. The true-peak part is added only when
        // the outcome is known.
        juce::String outcome ("n/a (no integrated loudness)");
        if (std::isfinite (t.gain))
            outcome = "gain " + signedLevel (t.gain) + " dB";
        if (t.known)
            outcome << ", true peak " << signedLevel (t.truePeakAfter) << " dBTP" << (t.exceedsMinus1 ? "  above -1 dBTP" : "");
        out << row ("to " + targetText (t.target) + " LUFS", outcome);
    }
    // Each criterion row is indented under the verdict line. A value that is not finite reads
    // none.
    if (profile != nullptr)
    {
        out << row ("profile " + profile->name, r.passes() ? "pass" : "FAIL");
        for (const auto& c : r.checks)
            out << row ("  " + c.criterion->key + " " + c.criterion->text,
                        (std::isfinite (c.value) ? fixed2 (c.value) : juce::String ("none")) + "  " + checkText (c));
    }
    return out;
}
} // namespace varnolt::cli
