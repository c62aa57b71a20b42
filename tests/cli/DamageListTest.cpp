// The line that says what is wrong with a damaged file: the first cause in
// the audio leads, with its time, unless the stream is only cut off.
#include "varnolt/DamageList.h"

#include <gtest/gtest.h>

using varnolt::cli::DamageList;

namespace
{
constexpr double kRate = 48000.0;
const juce::String kCut =
    "is truncated: the header promises 1440000 samples (0:30.000), the audio ends after 963072 (at 0:20.064)";

struct Entry
{
    juce::int64 at; // -1: the truncation
    const char* cause;
    const char* text;
};

TEST (DamageList, TheFirstCauseInTheAudioLeads)
{
    const struct
    {
        const char* name;
        std::vector<Entry> entries;
        juce::int64 decoded;
        juce::String expected;
    } cases[] = {
        { "nothing", {}, 1000, "" },
        { "only cut off", { { -1, "", "" } }, 963072, kCut },
        { "a checksum fails long before the end",
          { { 963072, "CRC error", "decode error at 0:20.064 (sample 963072): flac: CRC error at PTS 963072" }, { -1, "", "" } },
          1435392,
          "CRC error at 0:20.06 (sample 963072); " + kCut },
        { "the decoder complains where the cut is",
          { { 963072, "invalid residual", "decode error at 0:20.064 (sample 963072): flac: invalid residual" }, { -1, "", "" } },
          963072,
          kCut + "; decode error at 0:20.064 (sample 963072): flac: invalid residual" },
        { "found out of order, more than two",
          { { 96000, "late", "late at 0:02" }, { 48000, "early", "early at 0:01" }, { 144000, "later", "later at 0:03" } },
          480000,
          "early at 0:01.00 (sample 48000); late at 0:02 (and 1 more)" },
        { "a finding without a short cause leads as it is",
          { { 24000, "", "1 sample is not a number (read as silence); the first at 0:00.500" } },
          48000,
          "1 sample is not a number (read as silence); the first at 0:00.500" },
    };
    for (const auto& c : cases)
    {
        DamageList list;
        for (const auto& e : c.entries)
        {
            if (e.at < 0)
                list.addTruncation (kCut);
            else
                list.add (e.at, e.cause, e.text);
        }
        EXPECT_EQ (list.describe (c.decoded, kRate), c.expected) << c.name;
    }
}

TEST (DamageList, LibraryMessagesBecomeShortCauses)
{
    const struct
    {
        const char* message;
        const char* cause;
    } cases[] = {
        { "flac: CRC error at PTS 963072", "CRC error" },
        { "mp3float: Header missing", "Header missing" },
        { "Invalid data found when processing input", "Invalid data found when processing input" },
        { "  ", "a decode error" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (varnolt::cli::libraryCause (c.message), c.cause) << c.message;
}
} // namespace
