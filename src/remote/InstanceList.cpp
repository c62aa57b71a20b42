/*
 * Turns port-registry entries into the list of live instances that the page shows, puts the
 * running instance into that list, and renders it as JSON. liveInstances filters entries by tag,
 * parses pid and port through wholeNumber, asks the liveness check, cleans label and format, and
 * sorts by port. withOwn relies on that port order to insert its own entry by binary search.
 * buildInstancesJson then writes the list, marking the own port as "self" and adding keys only
 * when asked.
 */
#include "remote/InstanceList.h"

#include "remote/DataWire.h"
#include "remote/InstanceLabel.h"
#include "remote/PairingKey.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace qvr::remote
{
namespace
{
// Only whole JSON numbers in range count; anything else reads as `fallback`.
std::int64_t wholeNumber (const juce::var& v, std::int64_t low, std::int64_t high, std::int64_t fallback)
{
    double d = 0.0;
    // JSON integers and doubles both go through a double, so one range check covers them: 3.0
    // reads as 3, while 3.5, NaN or infinity reads as fallback.
    if (v.isInt() || v.isInt64())
        d = (double) (juce::int64) v;
    else if (v.isDouble())
        d = (double) v;
    else
        return fallback;
    if (! std::isfinite (d) || d != std::floor (d) || d < (double) low || d > (double) high)
        return fallback;
    return (std::int64_t) d;
}

std::string textMember (const juce::var& entry, const char* member)
{
    const auto& v = entry[member];
    return v.isString() ? v.toString().toStdString() : std::string();
}

std::string cleanFormat (const std::string& text)
{
    auto format = cleanLabel (text);
    // Cut on a character boundary: never inside a UTF-8 sequence.
    std::size_t chars = 0, at = 0;
    // cleanLabel already caps at kMaxLabelChars; this walks lead bytes, skipping continuation
    // bytes (10xxxxxx), so `at` stops after kMaxFormatChars whole characters.
    while (at < format.size() && chars < kMaxFormatChars)
    {
        ++at;
        while (at < format.size() && ((unsigned char) format[at] & 0xc0) == 0x80)
            ++at;
        ++chars;
    }
    format.resize (at);
    // The cut can end on a space cleanLabel kept inside the text: "Audio Unit Plug in" cut to 16
    // characters is "Audio Unit Plug ", trimmed to "Audio Unit Plug".
    while (! format.empty() && format.back() == ' ')
        format.pop_back();
    return format;
}
} // namespace

std::vector<InstanceInfo> liveInstances (const registry::Entries& entries, const LivenessCheck& isLive)
{
    std::vector<InstanceInfo> list;
    std::set<int> ports;
    std::size_t checked = 0;
    for (const auto& e : entries)
    {
        // checked counts only entries that reach isLive, so malformed, foreign or duplicate
        // entries cost parsing but never a liveness lookup.
        if (list.size() >= kMaxListed || checked >= kMaxChecked)
            break;
        if (! e.value.isObject() || textMember (e.value, "plugin") != kRegistryTag)
            continue;
        InstanceInfo info;
        info.pid = wholeNumber (e.value["pid"], 1, INT32_MAX, 0);
        info.port = (int) wholeNumber (e.value["port"], 1, 65535, 0);
        // A zero means the value was missing, out of range or not whole; a port already listed
        // keeps its earlier entry.
        if (info.pid == 0 || info.port == 0 || ports.count (info.port) != 0)
            continue;
        // The count rises before the call, so a failed liveness check still uses up one of
        // kMaxChecked.
        if (++checked, ! isLive (info.pid, info.port))
            continue;
        info.label = cleanLabel (textMember (e.value, "label"));
        if (info.label.empty())
            info.label = instanceLabel ({}, {}, info.port);
        info.format = cleanFormat (textMember (e.value, "format"));
        // A key not in the shape makePairingKey produces is left empty, which buildInstancesJson
        // treats as unknown.
        if (const auto key = textMember (e.value, "key"); looksLikePairingKey (key))
            info.key = key;
        ports.insert (info.port);
        list.push_back (std::move (info));
    }
    // Sorting here gives withOwn the port order its lower_bound needs.
    std::sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a.port < b.port; });
    return list;
}

std::vector<InstanceInfo> withOwn (std::vector<InstanceInfo> list, const InstanceInfo& own)
{
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const auto& i) { return i.port == own.port; }), list.end());
    const auto place =
        std::lower_bound (list.begin(), list.end(), own.port, [] (const auto& i, int port) { return i.port < port; });
    list.insert (place, own);
    // The input holds at most kMaxListed, so insertion overflows by one at most; if own is last,
    // the entry before it goes instead.
    if (list.size() > kMaxListed)
    {
        // Keep ourselves: drop the last other one.
        const auto last = list.back().port == own.port ? list.end() - 2 : list.end() - 1;
        list.erase (last);
    }
    return list;
}

std::string buildInstancesJson (const std::vector<InstanceInfo>& list, int ownPort, bool withKeys)
{
    std::string out = "{\"instances\":[";
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const auto& info = list[i];
        if (i > 0)
            out += ',';
        out += "{\"port\":" + std::to_string (info.port) + ",\"label\":";
        appendJsonString (out, info.label);
        out += ",\"format\":";
        appendJsonString (out, info.format);
        out += info.port == ownPort ? ",\"self\":true" : ",\"self\":false";
        if (withKeys && ! info.key.empty())
        {
            out += ",\"key\":";
            appendJsonString (out, info.key);
        }
        out += '}';
    }
    out += "]}";
    return out;
}
} // namespace qvr::remote
