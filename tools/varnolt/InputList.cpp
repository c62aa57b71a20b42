/*
 * Turns the names users give into a flat list of inputs. readNameList splits a stream of names,
 * and expandInputs keeps files and "-" as given while walking each directory through collect.
 * collect keys every directory by device and inode in a set shared across one walk, so a link back
 * up the tree is entered only once. It sorts each directory's entries, so the output order does
 * not depend on readdir. Files are picked by extension through looksLikeAudio.
 */
#include "InputList.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace varnolt::cli
{
namespace
{
using DirectoryId = std::pair<dev_t, ino_t>;

void collect (const std::string& dir, std::set<DirectoryId>& seen, std::vector<std::string>& found)
{
    struct stat info
    {};
    // insert() reports false for a device and inode already in the set, which ends the walk of
    // that branch.
    if (::stat (dir.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || ! seen.insert ({ info.st_dev, info.st_ino }).second)
        return; // gone, not a directory, or seen before (a link back up the tree)
    DIR* handle = ::opendir (dir.c_str());
    if (handle == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir (handle))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back (name);
    }
    ::closedir (handle);
    // readdir gives no set order. std::sort compares bytes, so "B.wav" comes before "a.wav".
    std::sort (names.begin(), names.end());
    for (const auto& name : names)
    {
        // A given name ending in '/' gets no second slash: "music/" and "a.wav" give
        // "music/a.wav".
        const auto path = dir + (dir.back() == '/' ? "" : "/") + name;
        struct stat entryInfo
        {};
        // stat follows links, so a link counts as the kind of thing it points to.
        if (::stat (path.c_str(), &entryInfo) != 0)
            continue; // a dangling link
        if (S_ISDIR (entryInfo.st_mode))
            collect (path, seen, found);
        else if (looksLikeAudio (juce::String::fromUTF8 (name.c_str())))
            found.push_back (path);
    }
}
} // namespace

bool looksLikeAudio (const juce::String& name)
{
    static const juce::StringArray extensions { "wav", "wave", "bwf",  "w64", "rf64", "aif",  "aiff", "aifc", "caf", "flac",
                                                "ogg", "oga",  "opus", "mp3", "mp2",  "m4a",  "m4b",  "mp4",  "m4v", "aac",
                                                "wv",  "ape",  "tta",  "wma", "ac3",  "eac3", "dts",  "mka",  "mkv", "webm",
                                                "mov", "au",   "snd",  "amr", "mpc",  "dsf",  "dff" };
    const auto dot = name.lastIndexOfChar ('.');
    // dot > 0 turns down names such as ".wav" that have nothing before the dot. The match ignores
    // case, so "A.FLAC" counts.
    return dot > 0 && extensions.contains (name.substring (dot + 1), true);
}

juce::StringArray readNameList (std::istream& list, bool nulSeparated)
{
    juce::StringArray names;
    std::string name;
    while (std::getline (list, name, nulSeparated ? '\0' : '\n'))
    {
        // This strips the CR of a CRLF list, so "a.wav\r" reads as "a.wav".
        if (! nulSeparated && ! name.empty() && name.back() == '\r')
            name.pop_back();
        if (! name.empty())
            names.add (juce::String::fromUTF8 (name.data(), (int) name.size()));
    }
    return names;
}

juce::StringArray expandInputs (const juce::StringArray& given)
{
    juce::StringArray out;
    for (const auto& name : given)
    {
        struct stat info
        {};
        // A name that cannot be statted is also passed on as given.
        if (name == "-" || ::stat (name.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        {
            out.add (name);
            continue;
        }
        // The set is fresh for each given directory, so a directory given twice is walked twice.
        std::set<DirectoryId> seen;
        std::vector<std::string> found;
        collect (name.toStdString(), seen, found);
        if (found.empty())
            out.add (name); // still gets its own record: it held nothing to measure
        for (const auto& path : found)
            out.add (juce::String::fromUTF8 (path.c_str()));
    }
    return out;
}
} // namespace varnolt::cli
