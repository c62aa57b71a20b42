// The pure request/response rules: route choice, query parsing, number
// formats, the data JSON and the response bytes.
#include "remote/HttpProtocol.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qvr::remote;

TEST (HttpProtocol, RouteIsTheFirstTextFoundAnywhereInTheRequest)
{
    struct Case { std::string_view request; Route route; };
    const Case cases[] = {
        { "GET /data HTTP/1.1\r\n\r\n", Route::data },
        { "GET /database HTTP/1.1\r\n\r\n", Route::data },
        { "GET /set?p=dcRemove&v=1 HTTP/1.1\r\n\r\n", Route::set },
        { "GET /set HTTP/1.1\r\n\r\n", Route::page },
        { "GET /reset HTTP/1.1\r\n\r\n", Route::reset },
        { "GET /resetting HTTP/1.1\r\n\r\n", Route::reset },
        { "GET /cycle?p=ditherBits HTTP/1.1\r\n\r\n", Route::cycle },
        { "GET /cycle HTTP/1.1\r\n\r\n", Route::page },
        { "POST /data HTTP/1.1\r\n\r\n", Route::page },
        { "get /data HTTP/1.1\r\n\r\n", Route::page },
        { "GET / HTTP/1.1\r\n\r\n", Route::page },
        { "", Route::page },
        // Order decides when several texts occur: data before set.
        { "GET /set?p=x&v=1 HTTP/1.1\r\nX-Note: GET /data\r\n\r\n", Route::data },
        { "GET /cycle?p=x HTTP/1.1\r\nX-Note: GET /reset\r\n\r\n", Route::reset },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseRoute (c.request).route, c.route) << c.request;

    EXPECT_EQ (chooseRoute ("xxGET /set?p=a").end, std::string_view ("xxGET /set?").size());
}

TEST (HttpProtocol, QueryPiecesRunToTheFirstSpace)
{
    struct Case { std::string_view request; const char* id; bool hasId; const char* value; bool hasValue; };
    const Case cases[] = {
        { "GET /set?p=dcRemove&v=1 HTTP/1.1", "dcRemove", true, "1", true },
        { "GET /set?v=0.5&p=peakHold HTTP/1.1", "peakHold", true, "0.5", true },
        { "GET /set?p=a&p=b&v=1&v=2 HTTP/1.1", "b", true, "2", true },      // later pieces win
        { "GET /set?p=dcRemove HTTP/1.1", "dcRemove", true, "", false },
        { "GET /set?v=1 HTTP/1.1", "", false, "1", true },
        { "GET /set?p=&v= HTTP/1.1", "", true, "", true },
        { "GET /set?x=1&&p=rmsWindow&junk HTTP/1.1", "rmsWindow", true, "", false },
        { "GET /set?p=dc%52emove&v=1 HTTP/1.1", "dc%52emove", true, "1", true }, // no decoding
        { "GET /set?p=dcRemove&v=1\r\nHost: x\r\n\r\n", "dcRemove", true, "1", true },
        { "GET /set?", "", false, "", false },
    };
    for (const auto& c : cases)
    {
        const auto m = chooseRoute (c.request);
        const auto q = parseQuery (c.request, m.end);
        EXPECT_EQ (q.id, c.id) << c.request;
        EXPECT_EQ (q.hasId, c.hasId) << c.request;
        EXPECT_EQ (q.value, c.value) << c.request;
        EXPECT_EQ (q.hasValue, c.hasValue) << c.request;
    }
}

TEST (HttpProtocol, SetValueReadsTheLeadingNumberClampedToTheUnitRange)
{
    struct Case { std::string_view text; float expected; };
    const Case cases[] = {
        { "1", 1.0f }, { "0", 0.0f }, { "0.25", 0.25f }, { ".5", 0.5f }, { "1.", 1.0f },
        { "7", 1.0f }, { "-3", 0.0f }, { "0.7abc", 0.7f }, { "5e-1", 0.5f }, { "1e999", 1.0f },
        { "abc", 0.0f }, { "", 0.0f }, { "-", 0.0f }, { ".", 0.0f }, { "nan", 0.0f }, { "inf", 0.0f },
        { "0x1", 0.0f }, { "\xff\xfe", 0.0f }, { "+0.75", 0.75f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (setValueFromText (c.text), c.expected) << c.text;
}

TEST (HttpProtocol, CycleStepsToTheNextChoiceAndWraps)
{
    struct Case { float value; int steps; std::optional<float> next; };
    const Case cases[] = {
        { 0.0f, 3, 0.5f }, { 0.5f, 3, 1.0f }, { 1.0f, 3, 0.0f },                  // three choices, wrap
        { 0.0f, 4, 1.0f / 3.0f }, { 2.0f / 3.0f, 4, 1.0f }, { 1.0f, 4, 0.0f },
        { 0.0f, 2, 1.0f }, { 1.0f, 2, 0.0f },                                        // a switch toggles
        { 0.49f, 2, 1.0f }, { 0.5f, 2, 0.0f },                                       // 0.5 is step 1: halves round up
        { 0.2f, 1, std::nullopt }, { 0.0f, 0, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto next = nextCycleValue (c.value, c.steps);
        ASSERT_EQ (next.has_value(), c.next.has_value()) << c.value << " of " << c.steps;
        if (next)
        {
            EXPECT_FLOAT_EQ (*next, *c.next) << c.value << " of " << c.steps;
        }
    }
}

TEST (HttpProtocol, FixedFormatRoundsHalfUpOnTheMagnitudeAndKeepsTheSign)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float value; int decimals; float substitute; const char* text; };
    const Case cases[] = {
        { -14.26f, 1, -100.0f, "-14.3" },
        { -14.25f, 1, -100.0f, "-14.3" },  // exact tie: away from zero, not to even
        { 0.25f, 1, 0.0f, "0.3" },
        { 2.5f, 0, 0.0f, "3" },
        { -0.0004f, 3, 0.0f, "-0.000" },
        { -0.04f, 1, 0.0f, "-0.0" },
        { 0.04f, 1, 0.0f, "0.0" },
        { -0.0f, 1, 0.0f, "-0.0" },
        { -100.0f, 1, -100.0f, "-100.0" },
        { 0.999f, 2, 0.0f, "1.00" },
        { 0.005f, 3, 0.0f, "0.005" },
        { 12345.678f, 2, 0.0f, "12345.68" },
        { 3.0e38f, 1, 0.0f, nullptr },      // huge values still print as plain digits
        { inf, 1, -100.0f, "-100.0" },
        { -inf, 2, 0.0f, "0.00" },
        { nan, 1, -100.0f, "-100.0" },
        { nan, 3, 0.0f, "0.000" },
    };
    for (const auto& c : cases)
    {
        const auto text = formatFixed (c.value, c.decimals, c.substitute);
        if (c.text != nullptr)
            EXPECT_EQ (text, c.text) << c.value;
        else
            EXPECT_EQ (text.find_first_not_of ("0123456789."), std::string::npos) << text;
    }
}

namespace
{
DataSnapshot fixture()
{
    DataSnapshot s;
    s.peakL = -3.04f;
    s.peakR = std::numeric_limits<float>::infinity();
    s.rmsL = -18.25f;
    s.rmsR = -100.0f;
    s.vuL = 0.06f;
    s.vuR = -0.04f;
    s.phase = std::numeric_limits<float>::quiet_NaN();
    s.dcL = -0.0004f;
    s.dcR = 0.0125f;
    s.balance = -1.005f;
    s.overL = 3;
    s.overR = 0;
    s.lufs = -20.0f;
    s.lufsS = -21.55f; // the float sits just below the tie
    s.lufsI = -14.26f;
    s.lra = 6.5f;
    s.lufsMaxM = -9.95f;
    s.tpMax = 0.3f;
    s.lufsAuto = false;
    s.ditherMode = { "Auto Black", 1.0f };
    s.ditherBits = { "20-bit", 0.5f };
    s.peakHold = { "1s", 1.0f / 3.0f };
    s.rmsWindow = { "300ms", 0.5f };
    s.dcRemove = { "On", 1.0f };
    return s;
}
} // namespace

TEST (HttpProtocol, DataJsonHasTheFixedMembersInOrderWithTheirFormats)
{
    const auto json = buildDataJson (fixture());
    EXPECT_EQ (json,
               "{\"peakL\":-3.0,\"peakR\":-100.0,\"rmsL\":-18.3,\"rmsR\":-100.0,\"vuL\":0.1,\"vuR\":-0.0,"
               "\"phase\":0.00,\"dcL\":-0.000,\"dcR\":0.013,\"balance\":-1.00,\"overL\":3,\"overR\":0,"
               "\"vuCal\":-10,\"lufs\":-20.0,\"lufsS\":-21.5,\"lufsI\":-14.3,\"lra\":6.5,\"lufsMaxM\":-9.9,"
               "\"tpMax\":0.3,\"lufsAuto\":false,\"pdm\":\"Auto Black\",\"ndm\":1.000,\"pdb\":\"20-bit\","
               "\"ndb\":0.500,\"pph\":\"1s\",\"nph\":0.333,\"prw\":\"300ms\",\"nrw\":0.500,\"dcOn\":true}");
    EXPECT_LT (json.size(), 500u);

    // And it is JSON a client can read, not just text that looks like it.
    const auto parsed = juce::JSON::parse (juce::String (json));
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ ((double) parsed["lufsI"], -14.3);
}

TEST (HttpProtocol, DcOnFollowsTheWrittenValueAndMissingParametersAreEmpty)
{
    struct Case { float dc; bool on; };
    const Case cases[] = { { 0.0f, false }, { 0.5f, false }, { 0.5004f, false }, { 0.5005f, true }, { 1.0f, true },
                           { std::numeric_limits<float>::quiet_NaN(), false } };
    for (const auto& c : cases)
    {
        DataSnapshot s;
        s.dcRemove.normalised = c.dc;
        const auto json = buildDataJson (s);
        EXPECT_NE (json.find (c.on ? "\"dcOn\":true}" : "\"dcOn\":false}"), std::string::npos) << c.dc;
    }

    const auto json = buildDataJson (DataSnapshot {});
    EXPECT_NE (json.find ("\"pdm\":\"\",\"ndm\":0.000"), std::string::npos) << json;

    DataSnapshot odd;
    odd.ditherMode.text = "a\"b\\c\n";
    EXPECT_TRUE (juce::JSON::parse (juce::String (buildDataJson (odd))).isObject());
}

TEST (HttpProtocol, ResponseBytesAndLengthInUtf8Bytes)
{
    EXPECT_EQ (buildResponse ("text/plain", "ok"),
               "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n"
               "Connection: close\r\nContent-Length: 2\r\n\r\nok");

    const std::string body = "\xc2\xb7 middle dot";
    EXPECT_NE (buildResponse ("text/html", body).find ("Content-Length: 13\r\n\r\n"), std::string::npos);

    struct Case { Route route; const char* type; };
    const Case cases[] = { { Route::data, "application/json" }, { Route::set, "text/plain" }, { Route::reset, "text/plain" },
                           { Route::cycle, "text/plain" }, { Route::page, "text/html" } };
    for (const auto& c : cases)
        EXPECT_STREQ (contentTypeFor (c.route), c.type);
}
