#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The port registry's file and lock, hardened against whatever may stand at
// the file's path: a damaged or hostile file, a FIFO, a device, a huge file.
// Any of these reads as an empty registry, in time linear in the bytes read,
// with no recursion deeper than the registry's own shape.
namespace qvr::registry
{
// The registry's own entries are a few hundred bytes each; a file larger than
// this is no registry.
constexpr std::size_t kMaxFileBytes = 256 * 1024;
// An object of entries, each a flat object: no deeper nesting is read.
constexpr int kMaxDepth = 2;

// One property of the registry object, in file order.
struct Entry
{
    juce::String name;
    juce::var value;
};
using Entries = std::vector<Entry>;

// The entries of a registry text; none for a text that is not one JSON
// object of at most kMaxDepth levels, not valid UTF-8, or holds a number too
// long to read safely. A name given twice keeps its first place and its last
// value. Pure; any thread.
Entries parse (std::string_view text);

// The entries as one JSON object on a single line. Pure; any thread. Our
// own entries take about a hundred bytes each, one per live instance's
// process, far below kMaxFileBytes.
std::string format (const Entries& entries);

// The file's bytes, or nothing when it is missing, is not a regular file
// (a FIFO, a device, a folder: opened without blocking, then refused), is
// larger than kMaxFileBytes, or belongs to another user (its entries are
// not ours to show). Any thread.
std::string readFileText (const juce::File& file);

// Replaces the file with `text`: written to a new file beside it that only
// the user may read or write, then moved into place, so no reader ever sees
// half of it and no other user sees it at all. Errors leave the old file.
// Any thread.
void writeFileText (const juce::File& file, std::string_view text);

// Whether a registry folder may be trusted: it is a folder, it belongs to
// this user and nobody else may write to it. Anyone who can write there can
// plant entries (labels, ports, keys the page would follow), or swap the
// file we are about to read. A folder of ours that others may read or write
// (as an older version left it) is first tightened to 0700. Any thread.
enum class FolderTrust
{
    trusted,   // ours, and only ours to write (perhaps just tightened)
    untrusted, // another user's, or not a folder we can make ours
};
FolderTrust secureFolder (const juce::File& folder);

// A folder of this process's own (made once, mode 0700, in the temporary
// folder), for when the shared one is not to be trusted: the instances of
// this process still agree among themselves. Empty when none can be made.
// Any thread.
juce::File privateFolder();

// An exclusive lock shared by every process of this user, kept on the file
// `lockFile` (created if missing). Where that file cannot be opened (no
// permission, not a file), the lock is taken on its folder instead, which
// every process of the user can open. Waits up to `timeoutMs` for a holder.
class FileLock
{
public:
    FileLock (const juce::File& lockFile, int timeoutMs);
    ~FileLock();

    bool isHeld() const noexcept { return fd >= 0; }

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (FileLock)
};
} // namespace qvr::registry
