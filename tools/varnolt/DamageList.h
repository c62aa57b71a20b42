#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What is wrong with a file, gathered while it decodes, said in one line.
// Pure; one thread at a time.
namespace varnolt::cli
{
class DamageList
{
public:
    // `text` says what was found and where; `cause` names it shortly for
    // the headline ("CRC error"), found at sample `at`; without a cause the
    // text leads as it is. A length that does not match the header, known
    // only at the end, has `at` -1.
    void add (juce::int64 at, const juce::String& cause, const juce::String& text);
    // A stream shorter than its header says: before any other length found.
    void addTruncation (const juce::String& text);
    void clear() { found.clear(); }
    bool isEmpty() const noexcept { return found.empty(); }

    // The line, for audio that ended after `decoded` samples at `sampleRate`:
    // the first cause in the audio leads ("CRC error at 0:20.06 (sample
    // 963072)"), since a checksum that fails at 0:20 comes before the short
    // stream it leads to; a stream that is only cut off (its decoder may
    // complain where it ends) leads with the cut, the finding people act on.
    // Then the next finding, and how many more there are. Empty when none.
    juce::String describe (juce::int64 decoded, double sampleRate) const;

private:
    struct Found
    {
        juce::int64 at;
        juce::String cause, text;
    };
    std::vector<Found> found; // in the order found
};

// FFmpeg's message as a cause: "flac: CRC error at PTS 963072" reads
// "CRC error" (the place is given in the program's own terms).
juce::String libraryCause (const juce::String& message);
} // namespace varnolt::cli
