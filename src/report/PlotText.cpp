// The words of the report page: its header (title, session, the numbers and
// the verdicts), the markers at the maxima, the damage marks and the legend.
#include "report/PlotParts.h"

#include <cmath>
#include <cstdio>

namespace qvr::report
{
// True only when no row fails, so a verdict with no rows passes.
bool ProfileVerdict::passes() const noexcept
{
    for (const auto& r : rows)
        if (! r.pass)
            return false;
    return true;
}

ProfileVerdict ProfileVerdict::of (const Profile& profile, const std::vector<CheckResult>& results)
{
    ProfileVerdict v;
    v.name = profile.name;
    v.title = profile.title;
    // Results without a criterion have no key or limit to show, and they are left out of the rows.
    for (const auto& r : results)
        if (r.criterion != nullptr)
            v.rows.push_back ({ r.criterion->key, r.criterion->text, r.value, unitOf (r.criterion->measure), r.pass });
    return v;
}

namespace parts
{
juce::String timeLabel (double seconds, bool hours)
{
    // Rounds to whole seconds before splitting. For example, 59.6 becomes 60 and reads "1:00";
    // with hours, 3725 reads "1:02:05".
    const int s = (int) std::lround (seconds);
    char text[32];
    if (hours)
        std::snprintf (text, sizeof (text), "%d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf (text, sizeof (text), "%d:%02d", s / 60, s % 60);
    return text;
}

MaximaTimes maximaTimes (const LoudnessTrace& trace, const PlotSummary& s)
{
    const auto maxima = findMaxima (trace);
    // findMaxima's -1 (nothing measured) becomes NaN.
    const auto start = [&trace] (long i) { return i < 0 ? std::nan ("") : trace.startOf ((size_t) i); };
    MaximaTimes t;
    // The summary's own times win. Momentary and true peak fall back to the start of the trace
    // point that holds their maximum; short-term has no trace fallback.
    t.momentary = std::isnan (s.lufsMaxMAt) ? start (maxima.momentary) : s.lufsMaxMAt;
    t.truePeak = std::isnan (s.tpMaxAt) ? start (maxima.truePeak) : s.tpMaxAt;
    t.shortTerm = s.lufsMaxSAt;
    // A maximum at or below the meter's floor was never measured, so its time is dropped even when
    // the summary gave one.
    if (s.lufsMaxM <= kNoSignal)
        t.momentary = std::nan ("");
    if (s.tpMax <= kNoSignal)
        t.truePeak = std::nan ("");
    if (s.lufsMaxS <= kNoSignal)
        t.shortTerm = std::nan ("");
    return t;
}

namespace
{
// Every number on the page has two decimals: the precision the verdicts
// are decided at, so a -0.96 never reads as "-1.0" beside "over -1".
juce::String number (double v)
{
    // NaN and both infinities read "-".
    return std::isfinite (v) ? juce::String (v, 2) : juce::String ("-");
}

// NaN: not known; the meter's floor: nothing measured.
juce::String level (float db)
{
    if (std::isnan (db))
        return "-";
    // This keeps "not known" ("-") apart from "silence" ("-inf"). For example, NaN gives "-", -100
    // gives "-inf", and -23.456 gives "-23.46".
    return db > kNoSignal ? number (db) : juce::String ("-inf");
}

juce::String at (double seconds)
{
    // Empty for an unknown time, which leaves the card's line beneath blank.
    return std::isnan (seconds) ? juce::String() : "at " + clockText (seconds);
}

juce::String layoutText (const PlotSummary& r)
{
    const auto channels = juce::String (r.channels) + " ch";
    // For example, "stereo (2 ch)", or "6 ch" when there is no layout name.
    return r.layout.isEmpty() ? channels : r.layout + " (" + channels + ")";
}

// A box of the numbers: what it is, the value with its unit, a line beneath.
void card (Canvas& g, juce::Rectangle<float> box, const juce::String& label, const juce::String& value, const juce::String& unit,
           const juce::String& below, const PlotColours& c)
{
    g.colour (c.panel);
    g.fillRect (box);
    const auto inner = box.reduced (12.0f, 8.0f);
    g.colour (c.textDim);
    g.font (Face::sans, 14.0f);
    g.text (label, inner.withHeight (16.0f), juce::Justification::centredLeft);
    g.colour (c.text);
    g.font (Face::monoBold, 26.0f);
    // The returned width is the width actually drawn, after any ellipsis. The unit starts 6 units
    // after it, on the value's line.
    const float w = g.text (value, inner.withTrimmedTop (24.0f).withHeight (28.0f), juce::Justification::centredLeft);
    g.colour (c.textDim);
    g.font (Face::mono, 14.0f);
    g.text (unit, inner.withTrimmedTop (24.0f).withHeight (28.0f).withTrimmedLeft (w + 6.0f), juce::Justification::centredLeft);
    g.font (Face::mono, 12.0f);
    g.text (below, inner.withTrimmedTop (58.0f).withHeight (16.0f), juce::Justification::centredLeft);
}

void drawNumbers (Canvas& g, const PlotSummary& r, const LoudnessTrace& trace, const PlotColours& c)
{
    const auto times = maximaTimes (trace, r);
    // The band's ends come from the trace, which keeps the meter's own values; the LU figure above
    // them comes from the summary.
    const juce::String range =
        trace.hasRange() ? number (trace.rangeLow) + " to " + number (trace.rangeHigh) + " LUFS" : juce::String ("no range yet");
    const struct
    {
        juce::String label, value, unit, below;
    } cards[] = {
        { "Integrated", level (r.lufsI), "LUFS", {} },
        { "Loudness range", number (r.lra), "LU", range },
        { "Max momentary", level (r.lufsMaxM), "LUFS", at (times.momentary) },
        { "Max short-term", level (r.lufsMaxS), "LUFS", at (times.shortTerm) },
        { "True peak max", level (r.tpMax), "dBTP", at (times.truePeak) },
        { "Sample peak", level (r.samplePeak), "dBFS", {} },
        { "Overs", r.overs < 0 ? juce::String ("-") : juce::String (r.overs), "", "samples at full scale" },
        { "PLR", number (r.plr), "LU", "true peak - integrated" },
    };
    // Cards are 190 wide with 8 between them, so four columns end at 40 + 3·198 + 190 = 824, left
    // of the verdicts at 856. Two rows fill 88 + 8 + 88 = 184, the verdict area's height.
    constexpr float kLeft = 40.0f, kTop = 128.0f, kWidth = 190.0f, kHeight = 88.0f, kGap = 8.0f;
    // 8 is the number of entries in cards[].
    for (int i = 0; i < 8; ++i)
    {
        const auto& k = cards[i];
        // Four to a row: card 5 lands in column 1 of row 1, at (238, 224).
        const juce::Rectangle<float> box (kLeft + (float) (i % 4) * (kWidth + kGap), kTop + (float) (i / 4) * (kHeight + kGap),
                                          kWidth, kHeight);
        card (g, box, k.label, k.value, k.unit, k.below, c);
    }
}

juce::String reading (const ProfileVerdict::Row& row)
{
    // A NaN value means the profile had no reading, which differs from a reading of the floor.
    return std::isnan (row.value) ? juce::String ("no reading") : number (row.value) + " " + row.unit;
}

// One profile: its title and verdict in large type, then a row per
// criterion. Returns the height used.
float drawVerdict (Canvas& g, const ProfileVerdict& v, juce::Rectangle<float> area, const PlotColours& c)
{
    const bool pass = v.passes();
    g.colour (pass ? c.pass : c.fail);
    g.font (Face::sansBold, 34.0f);
    // PASS or FAIL is drawn first, right-aligned, because its width decides how far the title may
    // run.
    const float w = g.text (pass ? "PASS" : "FAIL", area.withHeight (36.0f), juce::Justification::centredRight);
    g.colour (c.text);
    g.font (Face::sansBold, 18.0f);
    g.text (v.title, area.withHeight (36.0f).withTrimmedRight (w + 16.0f), juce::Justification::centredLeft);
    float y = area.getY() + 42.0f;
    g.font (Face::mono, 15.0f);
    for (const auto& row : v.rows)
    {
        // Only whole rows are drawn; a row that would cross the area's bottom stops the list.
        if (y + 20.0f > area.getBottom())
            break;
        const juce::Rectangle<float> line (area.getX(), y, area.getWidth(), 20.0f);
        g.colour (c.textDim);
        g.text (row.key, line.withWidth (44.0f), juce::Justification::centredLeft);
        g.text (row.limit, line.withTrimmedLeft (44.0f).withWidth (190.0f), juce::Justification::centredLeft);
        g.colour (c.text);
        g.text (reading (row), line.withTrimmedLeft (240.0f).withWidth (170.0f), juce::Justification::centredLeft);
        g.colour (row.pass ? c.pass : c.fail);
        // The pass word is bold; the next line returns to the regular face for the following row.
        g.font (Face::monoBold, 15.0f);
        g.text (row.pass ? "pass" : "FAIL", line, juce::Justification::centredRight);
        g.font (Face::mono, 15.0f);
        y += 22.0f;
    }
    // With three rows this returns 42 + 3·22 = 108.
    return y - area.getY();
}

// Without a profile, the targets' verdicts, each in its own line.
void drawTargets (Canvas& g, const PlotSummary& r, const std::vector<double>& targets, juce::Rectangle<float> area,
                  const PlotColours& c)
{
    g.colour (c.textDim);
    g.font (Face::sans, 15.0f);
    g.text ("Delivery target (no profile chosen)", area.withHeight (20.0f), juce::Justification::centredLeft);
    // Lines start 28 below the top and step 36. In the 184-high verdict area, lines at 28, 64, 100
    // and 136 fit, and one at 172 would end at 202, so at most four targets show.
    float y = area.getY() + 28.0f;
    for (const double target : targets)
    {
        if (y + 30.0f > area.getBottom())
            break;
        const auto d = checkDelivery (r, target);
        g.colour (d.meets() ? c.pass : c.fail);
        g.font (Face::sansBold, 24.0f);
        g.text (deliveryText (d), { area.getX(), y, area.getWidth(), 30.0f }, juce::Justification::centredLeft);
        y += 36.0f;
    }
}
} // namespace

void drawHeader (Canvas& g, const PlotSummary& r, const LoudnessTrace& trace, const std::vector<double>& targets,
                 const PlotColours& c)
{
    const float width = (float) kPlotWidth;
    g.colour (c.textDim);
    g.font (Face::sans, 15.0f);
    // The version is drawn first, right-aligned, so the title's width can be 1400 - 120 -
    // versionWidth.
    const float versionWidth =
        g.text ("Varnolt " + r.version, { width - 300.0f, 26.0f, 260.0f, 30.0f }, juce::Justification::centredRight);
    g.colour (c.text);
    g.font (Face::sansBold, 30.0f);
    g.text (r.title, { 40.0f, 24.0f, width - 120.0f - versionWidth, 34.0f }, juce::Justification::centredLeft);

    juce::StringArray session;
    if (r.session.isNotEmpty())
        session.add (r.session);
    // Rounded to whole hertz, so 44100.0 reads "44100 Hz".
    session.add (juce::String ((int) std::lround (r.sampleRate)) + " Hz");
    session.add (layoutText (r));
    session.add ("length " + clockText (r.seconds));
    g.colour (c.textDim);
    g.font (Face::mono, 15.0f);
    // The session parts are joined by a separator drawn with spaces on both sides; the session
    // text leads when present.
    g.text (session.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  ")), { 40.0f, 66.0f, width - 80.0f, 20.0f },
            juce::Justification::centredLeft);
    if (r.damage.isNotEmpty())
    {
        g.colour (c.damage);
        g.font (Face::sansBold, 15.0f);
        g.text ("DAMAGED, measured what decoded: " + r.damage, { 40.0f, 94.0f, width - 80.0f, 20.0f },
                juce::Justification::centredLeft);
    }

    drawNumbers (g, r, trace, c);
    const juce::Rectangle<float> verdicts (856.0f, 128.0f, width - 40.0f - 856.0f, 184.0f);
    // Without profile verdicts the same box shows the targets' delivery lines.
    if (r.verdicts.empty())
    {
        drawTargets (g, r, targets, verdicts, c);
        return;
    }
    auto area = verdicts;
    for (const auto& v : r.verdicts)
    {
        // Verdicts stack downward with 6 between them, and stop once less than 40 remains, too
        // little for a title line.
        if (area.getHeight() < 40.0f)
            break;
        area.removeFromTop (drawVerdict (g, v, area, c) + 6.0f);
    }
}

namespace
{
// A downward triangle with its tip on (x, y) and a word beside it, on the
// side where it stays inside `bounds`, on a backing of `backing` so the
// lines it crosses do not run through it.
void marker (Canvas& g, float x, float y, const juce::String& text, juce::Rectangle<float> bounds, juce::Colour colour,
             juce::Colour textColour, juce::Colour backing)
{
    g.colour (colour);
    // A 12-wide triangle whose tip is 1 above (x, y) and whose base is 11 above it.
    g.triangle (x - 6.0f, y - 11.0f, x + 6.0f, y - 11.0f, x, y - 1.0f);
    g.font (Face::mono, 13.0f);
    const float w = g.width (text);
    // The word goes right of the tip when it fits inside `bounds`; otherwise it goes to the left.
    const bool right = x + 8.0f + w <= bounds.getRight();
    const juce::Rectangle<float> box (right ? x + 8.0f : x - 8.0f - w, y - 20.0f, w + 2.0f, 16.0f);
    g.colour (backing);
    // The backing reaches 3 beyond the text on each side.
    g.fillRect (box.expanded (3.0f, 0.0f));
    g.colour (textColour);
    g.text (text, box, juce::Justification::centredLeft);
}
} // namespace

void drawMaxima (Canvas& g, const PlotFrame& f, const LoudnessTrace& trace, const PlotSummary& s, const PlotColours& c)
{
    juce::ignoreUnused (trace);
    const auto times = maximaTimes (trace, s);
    if (! std::isnan (times.momentary))
        marker (g, f.x (times.momentary), std::max (f.area.getY() + 22.0f, f.y (s.lufsMaxM)),
                "max M " + clockText (times.momentary), f.area, c.momentary.withAlpha (1.0f), c.text, c.panel.withAlpha (0.85f));
    // The tip sits on the lane's top edge, and the word stands above it.
    if (! std::isnan (times.truePeak))
        marker (g, f.x (times.truePeak), f.tpLane.getY(), "max TP " + clockText (times.truePeak), f.tpLane, c.nearOver, c.text,
                c.background);
}

void drawDamage (Canvas& g, const PlotFrame& f, const PlotSummary& s, const PlotColours& c)
{
    // Marks are drawn only for a damage description; damage times alone draw nothing.
    if (s.damage.isEmpty())
        return;
    g.colour (c.damage);
    g.font (Face::sans, 13.0f);
    g.text ("damage", { 6.0f, f.damageLane.getCentreY() - 9.0f, f.area.getX() - 14.0f, 18.0f },
            juce::Justification::centredRight);
    // The lane is tinted at 0.2. Damage with no place adds a second layer at 0.35 over it.
    g.colour (c.damage.withAlpha (0.2f));
    g.fillRect (f.damageLane);
    if (s.damageAt.empty())
    {
        // Damage without a place: the whole lane, said so.
        g.colour (c.damage.withAlpha (0.35f));
        g.fillRect (f.damageLane);
        g.colour (c.text);
        g.font (Face::sans, 12.0f);
        g.text ("somewhere in the file", f.damageLane, juce::Justification::centred);
        return;
    }
    for (const double t : s.damageAt)
    {
        // A mark of its own width inside the lane, even at the very end.
        const float x = std::round (f.x (t));
        // A 6-wide mark centred on the time, clamped into the lane. A time at the very end gives
        // x0 = right - 6, not a mark half outside.
        const float x0 = juce::jlimit (f.damageLane.getX(), f.damageLane.getRight() - 6.0f, x - 3.0f);
        g.colour (c.damage);
        g.fillRect (x0, f.damageLane.getY() - 3.0f, 6.0f, f.damageLane.getHeight() + 6.0f);
        g.font (Face::mono, 12.0f);
        const auto when = clockText (t);
        const float w = g.width (when);
        // The time reads right of the mark when it fits in the lane; otherwise it reads to its
        // left.
        const bool right = x0 + 10.0f + w <= f.damageLane.getRight();
        g.text (when, { right ? x0 + 10.0f : x0 - 4.0f - w, f.damageLane.getY() + 12.0f, w + 2.0f, 14.0f },
                juce::Justification::centredLeft);
        g.colour (c.damage.withAlpha (0.7f));
        // The dashed line uses the unclamped x, so it crosses the curves at the damage's own time.
        g.dashedLine (x, f.area.getY(), x, f.area.getBottom(), 1.5f, 4.0f, 4.0f);
    }
}

void drawLegend (Canvas& g, const PlotFrame& f, bool damaged, const PlotColours& c)
{
    enum class Swatch
    {
        line,
        dashes,
        band,
        mark
    };
    struct Entry
    {
        const char* text;
        juce::Colour colour;
        Swatch swatch;
    };
    std::vector<Entry> entries {
        { "momentary", c.momentary, Swatch::line },      { "short-term", c.shortTerm, Swatch::line },
        { "integrated", c.integrated, Swatch::line },    { "target", c.target, Swatch::dashes },
        { "loudness range", c.rangeEdge, Swatch::band }, { "true peak > -1 dBTP", c.nearOver, Swatch::mark },
        { "true peak > 0 dBTP", c.over, Swatch::mark },
    };
    if (damaged)
        entries.push_back ({ "damage", c.damage, Swatch::mark });
    g.font (Face::sans, 15.0f);
    float x = f.area.getX();
    // One row 24 above the page's bottom, starting at the curve area's left. Each entry advances
    // 30 plus its text's width plus 28, and nothing wraps the row.
    const float y = (float) kPlotHeight - 24.0f;
    for (const auto& e : entries)
    {
        g.colour (e.colour);
        if (e.swatch == Swatch::line)
            g.fillRect (x, y - 1.5f, 22.0f, 3.0f);
        else if (e.swatch == Swatch::dashes)
            for (float d = 0.0f; d < 22.0f; d += 8.0f)
                g.fillRect (x + d, y - 1.0f, 5.0f, 2.0f);
        else if (e.swatch == Swatch::band)
            g.fillRect (x, y - 7.0f, 22.0f, 14.0f);
        else
            g.fillRect (x + 8.0f, y - 7.0f, 6.0f, 14.0f);
        g.colour (c.text);
        const float w = g.text (e.text, { x + 30.0f, y - 9.0f, 400.0f, 18.0f }, juce::Justification::centredLeft);
        x += 30.0f + w + 28.0f;
    }
}
} // namespace parts
} // namespace qvr::report
