#include "text/StrictUtf8.h"

#include <gtest/gtest.h>

#include <string>

TEST (StrictUtf8, AcceptsWellFormedTextAndRefusesEveryMalformedKind)
{
    const struct { std::string bytes; bool valid; const char* what; } cases[] = {
        { "", true, "empty" },
        { "PARAMS vuSpeed=\"1\"", true, "ASCII" },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa7", true, "two, three and four bytes" },
        { std::string ("a\0b", 3), true, "embedded NUL" },
        { "\xc0\xb2", false, "overlong two-byte (found by the fuzzer)" },
        { "\xe0\x80\xaf", false, "overlong three-byte" },
        { "\xed\xa0\x80", false, "surrogate" },
        { "\xf4\x90\x80\x80", false, "above U+10FFFF" },
        { "\xe2\x82", false, "cut off at the end" },
        { "\x80", false, "lone continuation byte" },
        { "\xff", false, "invalid lead byte" },
        { "\xc3\x28", false, "bad continuation" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (qvr::isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.what;
}
