// The one decimal reader and the rule each of its callers adds: the remote
// page's /set (clamped to 0..1, no number is 0), typed values (comma as a
// point, "k" for thousands, no number is NaN) and saved state (leading
// spaces allowed, no number or one out of range is none).
#include "editor/ui/ValueReadout.h"
#include "remote/ControlAccess.h"
#include "processor/StateValues.h"
#include "remote/HttpProtocol.h"
#include "remote/RemoteService.h"
#include "text/DecimalNumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case
{
    const char* text;
    size_t length;               // characters the reader takes
    double value;                // what it reads from them
    float set;                   // /set?v=
    float typed;                 // a typed value (NaN: refused)
    std::optional<double> state; // a saved state's text
};

// NaN in `typed` means "refused"; floats compare exactly, they are all
// exactly representable or the same conversion of the same double.
void expectSame (float actual, float expected, const char* what, const char* text)
{
    if (std::isnan (expected))
        EXPECT_TRUE (std::isnan (actual)) << what << " of \"" << text << "\" is " << actual;
    else
        EXPECT_EQ (actual, expected) << what << " of \"" << text << "\"";
}
} // namespace

TEST (DecimalNumber, EveryCallerReadsTheSameNumberAndAddsOnlyItsOwnRule)
{
    const auto none = std::nullopt;
    const Case cases[] = {
        // text           length value   /set   typed      state
        { "0.75", 4, 0.75, 0.75f, 0.75f, 0.75 },
        { "+0.5", 4, 0.5, 0.5f, 0.5f, 0.5 },
        { "-2", 2, -2.0, 0.0f, -2.0f, -2.0 },
        { ".5", 2, 0.5, 0.5f, 0.5f, 0.5 },
        { "5.", 2, 5.0, 1.0f, 5.0f, 5.0 },
        { "5e-1", 4, 0.5, 0.5f, 0.5f, 0.5 },
        { "1E2", 3, 100.0, 1.0f, 100.0f, 100.0 },
        { "0.7abc", 3, 0.7, 0.7f, 0.7f, 0.7 },
        { "1e", 1, 1.0, 1.0f, 1.0f, 1.0 }, // an exponent needs a digit
        { "2e+", 1, 2.0, 1.0f, 2.0f, 2.0 },
        { "1.5k", 3, 1.5, 1.0f, 1500.0f, 1.5 }, // "k" is the typed values' own
        { "0,25", 1, 0.0, 0.0f, 0.25f, 0.0 },   // and so is the comma
        { "1e999", 5, kInf, 1.0f, (float) kInf, none },
        { "-1e999", 6, -kInf, 0.0f, (float) -kInf, none },
        { "1e-999", 6, 0.0, 0.0f, 0.0f, 0.0 },
        { "1e39", 4, 1e39, 1.0f, (float) kInf, 1e39 }, // a double, beyond a float
        { "", 0, 0.0, 0.0f, (float) kNaN, none },
        { "-", 0, 0.0, 0.0f, (float) kNaN, none },
        { ".", 0, 0.0, 0.0f, (float) kNaN, none },
        { "+.", 0, 0.0, 0.0f, (float) kNaN, none },
        { "abc", 0, 0.0, 0.0f, (float) kNaN, none },
        { "nan", 0, 0.0, 0.0f, (float) kNaN, none },
        { "inf", 0, 0.0, 0.0f, (float) kNaN, none },
        { "0x10", 1, 0.0, 0.0f, 0.0f, 0.0 }, // no hexadecimal
        { " 0.5", 0, 0.0, 0.0f, 0.5f, 0.5 }, // spaces are the callers' to skip
        { "\xff\xfe", 0, 0.0, 0.0f, (float) kNaN, none },
    };
    for (const auto& c : cases)
    {
        const auto prefix = qvr::text::readDecimalPrefix (c.text);
        EXPECT_EQ (prefix.length, c.length) << c.text;
        EXPECT_EQ (prefix.value, c.value) << c.text;

        const bool whole = c.length > 0 && c.length == std::string (c.text).size() && std::isfinite (c.value);
        const auto exact = qvr::text::readDecimal (c.text);
        EXPECT_EQ (exact.has_value(), whole) << c.text;
        if (exact && whole)
        {
            EXPECT_EQ (*exact, c.value) << c.text;
        }

        expectSame (qvr::remote::setValueFromText (c.text), c.set, "/set", c.text);
        expectSame (qvr::legacy::ValueReadout::parseTypedValue (juce::String::fromUTF8 (c.text)), c.typed, "typed", c.text);
        EXPECT_EQ (qvr::state::numberIn (juce::var (juce::String::fromUTF8 (c.text))), c.state) << "state of " << c.text;
    }
}

namespace
{
struct LastSet : qvr::remote::RemoteControls
{
    std::string id;
    float value = -1.0f;
    void fill (qvr::remote::DataSnapshot&) override {}
    void setParameter (const std::string& p, float v) override
    {
        id = p;
        value = v;
    }
    void cycleParameter (const std::string&) override {}
    void resetStatistics() override {}
};

// Sets LC_NUMERIC for the life of the object; the suite runs in "C".
struct NumericLocale
{
    bool active;
    explicit NumericLocale (const char* name) : active (std::setlocale (LC_NUMERIC, name) != nullptr) {}
    ~NumericLocale() { std::setlocale (LC_NUMERIC, "C"); }
};
} // namespace

TEST (DecimalNumber, AHostWithACommaDecimalLocaleReadsSetTheSame)
{
    // A host (or the standalone program started in a German session) may
    // run with a comma-decimal LC_NUMERIC, under which the C library's
    // readers take "0.75" as 0.
    NumericLocale german ("de_DE.UTF-8");
    if (! german.active)
        GTEST_SKIP() << "no comma-decimal locale installed (scripts/install-deps generates de_DE.UTF-8)";
    ASSERT_EQ (std::strtod ("0.75", nullptr), 0.0) << "the locale does not read a comma as the decimal point";

    const std::string fromPage = " HTTP/1.1\r\nHost: 127.0.0.1:9881\r\nSec-Fetch-Site: same-origin\r\n\r\n";
    LastSet owner;
    const qvr::remote::Pairing fromThisMachine { "k", true };
    qvr::remote::respond ("GET /set?p=dcRemove&v=0.75" + fromPage, owner, fromThisMachine);
    EXPECT_EQ (owner.id, "dcRemove");
    EXPECT_EQ (owner.value, 0.75f);

    EXPECT_EQ (qvr::legacy::ValueReadout::parseTypedValue ("0.75"), 0.75f);
    EXPECT_EQ (qvr::state::numberIn (juce::var ("0.75")), 0.75);
}
