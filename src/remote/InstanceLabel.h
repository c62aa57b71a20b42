#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

// The name a person tells instances apart by: the host's track name when the
// host gives one, else the host program's name with the instance's port.
// Track names come from whoever named the track (or from a hostile session
// file), so the text is cleaned before it goes anywhere: the data JSON, the
// instance list, the registry file and the page.
namespace qvr::remote
{
// Characters of a label at most; longer names are cut.
constexpr std::size_t kMaxLabelChars = 64;

// Combining marks kept on one character; more are dropped (a stack of them
// smears the label over the page).
constexpr std::size_t kMaxStackedMarks = 3;

// `text` made fit to show: bytes that are not UTF-8 become U+FFFD; control
// characters, line and paragraph separators, the other kinds of space and
// the marks that reorder text (a name that shows reversed could pose as
// another) become spaces; characters that show as nothing or as a blank
// (zero-width ones, fillers, the blank Braille pattern, variation
// selectors, tags...) are dropped, and so are combining marks beyond
// kMaxStackedMarks on one character; runs of spaces are folded and the ends
// trimmed; at most kMaxLabelChars characters. Pure; any thread.
std::string cleanLabel (std::string_view text);

// The cleaned track name if it has any text, else "HOST · PORT" (the host
// name cleaned too; "Varnolt" when it has no text, as in our standalone
// program). Pure; any thread.
std::string instanceLabel (std::string_view trackName, std::string_view hostName, int port);

// The track name as the host last gave it. Written on whichever thread the
// host renames the track on (never the audio thread: processBlock does not
// touch it), read on the server and message threads. A short lock guards it;
// the audio thread never takes it.
class TrackName
{
public:
    // Stores the cleaned name; returns whether it changed. Any thread but the
    // audio thread.
    bool set (std::string_view name);
    // A copy of the cleaned name (empty when the host gave none). Any thread
    // but the audio thread.
    std::string get() const;

private:
    mutable std::mutex lock;
    std::string name;
};
} // namespace qvr::remote
