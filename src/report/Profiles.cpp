#include "report/Profiles.h"

#include "engines/MeterConstants.h"
#include "text/DecimalNumber.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qvr::report
{
using Measure = Criterion::Measure;

namespace
{

juce::String number (double v)
{
    auto s = juce::String (v, 2);
    if (s.containsChar ('.'))
        s = s.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return s;
}

// A criterion on one measure: the inclusive range it must lie in, and how
// the range reads, before the measure's unit.
Criterion bounded (Measure m, const char* key, double low, double high, const juce::String& range)
{
    Criterion c;
    c.measure = m;
    c.key = key;
    c.low = low;
    c.high = high;
    c.text = range + " " + unitOf (m);
    return c;
}

// A literal with characters beyond ASCII: juce::String reads a plain char
// pointer as Latin-1, which would write each of their UTF-8 bytes as a
// character of its own ("Â±" for "±").
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

Criterion around (Measure m, const char* key, double centre, double tolerance)
{
    return bounded (m, key, centre - tolerance, centre + tolerance, number (centre) + utf8 (" ±") + number (tolerance));
}

Criterion atMost (Measure m, const char* key, double limit)
{
    return bounded (m, key, Criterion().low, limit, "<= " + number (limit));
}

Criterion atLeast (Measure m, const char* key, double limit)
{
    return bounded (m, key, limit, Criterion().high, ">= " + number (limit));
}

std::optional<Measure> measureNamed (const juce::String& key)
{
    if (key == "I")
        return Measure::integrated;
    if (key == "TP")
        return Measure::truePeak;
    if (key == "S")
        return Measure::maxShortTerm;
    if (key == "M")
        return Measure::maxMomentary;
    if (key == "LRA")
        return Measure::range;
    return std::nullopt;
}

std::optional<double> decimal (const juce::String& text)
{
    return qvr::text::readDecimal (text.trim().toStdString());
}

// "I=-16±1" (or "+-1"), "TP<=-1", "LRA>=3", "S<=-18".
std::optional<Criterion> readTerm (const juce::String& term)
{
    for (const char* op : { "<=", ">=", "=" })
    {
        const int at = term.indexOf (op);
        if (at <= 0)
            continue;
        const auto key = term.substring (0, at).trim().toUpperCase();
        const auto rest = term.substring (at + (int) std::strlen (op)).replace ("+-", juce::String::fromUTF8 ("\xc2\xb1"));
        const auto measure = measureNamed (key);
        if (! measure)
            return std::nullopt;
        if (std::strcmp (op, "=") != 0)
        {
            const auto v = decimal (rest);
            if (! v)
                return std::nullopt;
            return op[0] == '<' ? atMost (*measure, key.toRawUTF8(), *v) : atLeast (*measure, key.toRawUTF8(), *v);
        }
        const auto pm = rest.indexOf (juce::String::fromUTF8 ("\xc2\xb1"));
        const auto centre = decimal (pm < 0 ? rest : rest.substring (0, pm));
        const auto tolerance = pm < 0 ? std::optional<double> (0.0) : decimal (rest.substring (pm + 1));
        if (! centre || ! tolerance || *tolerance < 0.0)
            return std::nullopt;
        return around (*measure, key.toRawUTF8(), *centre, *tolerance);
    }
    return std::nullopt;
}

double readingOf (Measure m, const Readings& r)
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    const auto level = [] (float v) { return v <= qvr::levels::kNoReading ? none : (double) v; };
    switch (m)
    {
        case Measure::integrated: return level (r.lufsI);
        case Measure::truePeak: return level (r.tpMax);
        case Measure::maxShortTerm: return level (r.lufsMaxS);
        case Measure::maxMomentary: return level (r.lufsMaxM);
        case Measure::range: return (double) r.lra;
    }
    return none;
}
} // namespace

const char* unitOf (Measure m)
{
    if (m == Measure::truePeak)
        return "dBTP";
    return m == Measure::range ? "LU" : "LUFS";
}

const std::vector<Profile>& namedProfiles()
{
    static const std::vector<Profile> table {
        { "ebu-r128",
          "EBU R 128",
          utf8 ("EBU R 128 (2020): -23 LUFS, ±0.5 LU for programmes that are not live; EBU Tech 3343: true peak at most -1 dBTP"),
          { around (Measure::integrated, "I", -23.0, 0.5), atMost (Measure::truePeak, "TP", -1.0) } },
        { "ebu-r128-s1",
          "EBU R 128 s1 (short-form)",
          "EBU R 128 s1 (2016): advertisements and other short programmes also keep their maximum short-term loudness at -18 "
          "LUFS or below",
          { around (Measure::integrated, "I", -23.0, 0.5), atMost (Measure::truePeak, "TP", -1.0),
            atMost (Measure::maxShortTerm, "S", -18.0) } },
        { "atsc-a85",
          "ATSC A/85",
          utf8 ("ATSC A/85:2013: -24 LKFS with a tolerance of ±2 dB, true peak at most -2 dBTP"),
          { around (Measure::integrated, "I", -24.0, 2.0), atMost (Measure::truePeak, "TP", -2.0) } },
        { "streaming",
          "Streaming",
          utf8 ("the common level of music streaming services: -14 LUFS (±1 LU here), true peak at most -1 dBTP"),
          { around (Measure::integrated, "I", -14.0, 1.0), atMost (Measure::truePeak, "TP", -1.0) } },
        { "podcast",
          "Podcast",
          utf8 ("the common level of spoken-word platforms: -16 LUFS (±1 LU here), true peak at most -1 dBTP"),
          { around (Measure::integrated, "I", -16.0, 1.0), atMost (Measure::truePeak, "TP", -1.0) } },
    };
    return table;
}

juce::String profilesHelp()
{
    juce::String out;
    for (const auto& p : namedProfiles())
    {
        juce::StringArray limits;
        for (const auto& c : p.criteria)
            limits.add (c.key + " " + c.text);
        out << "  " << p.name.paddedRight (' ', 13) << limits.joinIntoString (", ") << "\n"
            << "  " << juce::String().paddedRight (' ', 13) << "(" << p.source << ")\n";
    }
    return out;
}

std::optional<Profile> findProfile (const juce::String& name)
{
    for (const auto& p : namedProfiles())
        if (p.name.equalsIgnoreCase (name))
            return p;
    if (! name.startsWithIgnoreCase ("custom:"))
        return std::nullopt;

    Profile p;
    p.name = name;
    p.title = "Custom";
    p.source = "given on the command line";
    juce::StringArray terms;
    terms.addTokens (name.fromFirstOccurrenceOf (":", false, false), ",", "");
    for (const auto& term : terms)
    {
        const auto c = readTerm (term);
        if (! c)
            return std::nullopt;
        p.criteria.push_back (*c);
    }
    if (p.criteria.empty())
        return std::nullopt;
    return p;
}

std::vector<CheckResult> checkProfile (const Profile& profile, const Readings& report)
{
    std::vector<CheckResult> results;
    for (const auto& c : profile.criteria)
    {
        CheckResult r;
        r.criterion = &c;
        r.value = readingOf (c.measure, report);
        if (std::isnan (r.value))
            // No true peak or maximum at all is below any limit; no
            // integrated loudness meets no target.
            r.pass = c.low < -1.0e8 && c.measure != Measure::integrated;
        else
        {
            const double shown = std::round (r.value * 100.0) / 100.0;
            r.pass = shown >= c.low - 1e-9 && shown <= c.high + 1e-9;
        }
        results.push_back (r);
    }
    return results;
}
} // namespace qvr::report
