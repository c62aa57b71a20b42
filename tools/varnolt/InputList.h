#pragma once

#include <juce_core/juce_core.h>

#include <istream>

// The inputs of a scan as users give them: files, "-" for standard input,
// directories (their audio files, recursively), and lists of names.
// Main thread, before the scan starts.
namespace varnolt::cli
{
// The names of `list`, one per line (or, with `nulSeparated`, ended by NUL
// bytes, so names may hold line breaks). Empty names are skipped; a CR
// before a line break belongs to the line break.
juce::StringArray readNameList (std::istream& list, bool nulSeparated);

// Each given name in order, a directory replaced by the audio files under
// it (by file extension, sorted by path, each directory once however many
// links lead to it). Anything else, and a directory without audio files,
// stays as given, so that it still gets its own record.
juce::StringArray expandInputs (const juce::StringArray& given);

// Whether a file name's extension is one of the audio and video formats
// that a directory scan picks up.
bool looksLikeAudio (const juce::String& name);
} // namespace varnolt::cli
