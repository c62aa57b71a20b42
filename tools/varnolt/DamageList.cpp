/*
 * Gathers what is wrong with a file in the order it is found, and turns it into one headline line.
 * Findings with `at` -1 are lengths and the rest lie in the audio. describe puts the earliest
 * finding in the audio first only when there is no length finding or that finding comes before
 * decoding ended. libraryCause trims a library message down to a short cause.
 */
#include "DamageList.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace varnolt::cli
{
namespace
{
// "0:20.06"
juce::String shortClock (juce::int64 sample, double sampleRate)
{
    // Sample 963072 at 48000 Hz is 20.064 s, so 0 minutes; "%05.2f" pads the seconds to "20.06"
    // (or "09.50"), giving "0:20.06".
    const double seconds = (double) sample / sampleRate;
    const int minutes = (int) (seconds / 60.0);
    char text[64];
    std::snprintf (text, sizeof (text), "%d:%05.2f", minutes, seconds - 60.0 * minutes);
    return text;
}
} // namespace

void DamageList::add (juce::int64 at, const juce::String& cause, const juce::String& text)
{
    found.push_back ({ at, cause, text });
}

void DamageList::addTruncation (const juce::String& text)
{
    // The cut goes in front, so it reads before any length added with add().
    found.insert (found.begin(), { -1, {}, text });
}

juce::String DamageList::describe (juce::int64 decoded, double sampleRate) const
{
    if (found.empty())
        return {};
    std::vector<const Found*> lengths, inAudio;
    for (const auto& f : found)
        (f.at < 0 ? lengths : inAudio).push_back (&f);
    const auto first =
        std::min_element (inAudio.begin(), inAudio.end(), [] (const Found* a, const Found* b) { return a->at < b->at; });
    // A decoder complaint at or past `decoded`, where a cut stream ends, gives way to the length
    // finding.
    const bool audioLeads = first != inAudio.end() && (lengths.empty() || (*first)->at < decoded);

    juce::StringArray parts;
    if (audioLeads && (*first)->cause.isEmpty())
        parts.add ((*first)->text);
    else if (audioLeads)
        parts.add ((*first)->cause + " at " + shortClock ((*first)->at, sampleRate) + " (sample " + juce::String ((*first)->at)
                   + ")");
    for (const auto* f : lengths)
        parts.add (f->text);
    for (auto f = inAudio.begin(); f != inAudio.end(); ++f)
        if (! (audioLeads && f == first))
            parts.add ((*f)->text);

    // The list is not empty here, since `found` held at least one finding and each one lands in
    // `parts`.
    auto line = parts[0];
    if (parts.size() > 1)
        line << "; " << parts[1];
    // Four parts read "A; B (and 2 more)".
    if (parts.size() > 2)
        line << " (and " << (parts.size() - 2) << " more)";
    return line;
}

juce::String libraryCause (const juce::String& message)
{
    auto cause = message.trim();
    const auto colon = cause.indexOf (": ");
    // The text before ": " is dropped only if it holds no space, so "flac: CRC error at PTS
    // 963072" becomes "CRC error at PTS 963072" and then "CRC error".
    if (colon > 0 && ! cause.substring (0, colon).containsChar (' '))
        cause = cause.substring (colon + 2);
    if (const auto pts = cause.indexOf (" at PTS "); pts > 0)
        cause = cause.substring (0, pts);
    return cause.isNotEmpty() ? cause : juce::String ("a decode error");
}
} // namespace varnolt::cli
