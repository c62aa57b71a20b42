// The pure request/response rules: request line and route choice, headers,
// query parsing, number formats and the response bytes.
#include "remote/HttpProtocol.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qvr::remote;

TEST (HttpProtocol, RouteComesFromTheRequestLineOnly)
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
        { "\r\nGET /reset HTTP/1.1\r\n\r\n", Route::reset }, // a stray empty line before the request
        { "GET /data", Route::data },                            // cut short: the line is what came
        // A route named anywhere but at the start of the request line is no route.
        { "GET / HTTP/1.1\r\nX-Note: GET /reset\r\n\r\n", Route::page },
        { "GET /set?p=x&v=1 HTTP/1.1\r\nX-Note: GET /data\r\n\r\n", Route::set },
        { "GET /x?GET /reset HTTP/1.1\r\n\r\n", Route::page },
        { "POST / HTTP/1.1\r\nContent-Length: 19\r\n\r\nGET /cycle?p=dcRemove", Route::page },
        { "xxGET /set?p=a HTTP/1.1\r\n\r\n", Route::page },
        { "GET / HTTP/1.1\nGET /reset HTTP/1.1\r\n\r\n", Route::page }, // bare LF ends the line too
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseRoute (c.request).route, c.route) << c.request;

    EXPECT_EQ (chooseRoute ("\r\nGET /set?p=a").end, std::string_view ("\r\nGET /set?").size());
}

TEST (HttpProtocol, AnOverLongRequestLineIsReadFromItsFirstBytes)
{
    // The query stops where the line is cut (the later "v=0" is past byte
    // 2047); the headers still start after the real end of the line.
    const auto longSet = "GET /set?p=dcRemove&v=1&pad=" + std::string (3000, 'a') + "&v=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ (requestLine (longSet).size(), kRequestLineBytes);
    const auto q = parseQuery (longSet, chooseRoute (longSet).end);
    EXPECT_EQ (q.value, "1");
    const auto block = readHeaders (longSet);
    EXPECT_TRUE (block.complete);
    ASSERT_EQ (block.headers.size(), 1u);
    EXPECT_EQ (block.headers[0].value, "127.0.0.1");
}

TEST (HttpProtocol, HeadersAreTheLinesUpToTheBlankLine)
{
    const auto block = readHeaders ("GET / HTTP/1.1\r\nHost:  127.0.0.1:9881 \r\nno colon here\r\n"
                                    "Sec-Fetch-Site:same-origin\nX-Empty:\r\n\r\nOrigin: http://body.example\r\n");
    EXPECT_TRUE (block.complete);
    ASSERT_EQ (block.headers.size(), 3u);
    EXPECT_EQ (block.headers[0].name, "Host");
    EXPECT_EQ (block.headers[0].value, "127.0.0.1:9881");
    EXPECT_EQ (block.headers[1].name, "Sec-Fetch-Site");
    EXPECT_EQ (block.headers[1].value, "same-origin");
    EXPECT_EQ (block.headers[2].value, "");

    struct Case { std::string_view request; bool complete; std::size_t count; };
    const Case cases[] = {
        { "GET / HTTP/1.1\r\n\r\n", true, 0 },
        { "GET / HTTP/1.1\r\nHost: a\r\n", false, 1 },      // no blank line yet
        { "GET / HTTP/1.1\r\nHost: a\r\nOrigin: ht", false, 1 }, // a cut-off line is no header
        { "GET / HTTP/1.1", false, 0 },
        { "", false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto b = readHeaders (c.request);
        EXPECT_EQ (b.complete, c.complete) << c.request;
        EXPECT_EQ (b.headers.size(), c.count) << c.request;
    }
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

    EXPECT_EQ (forbiddenResponse(),
               "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n"
               "Connection: close\r\nContent-Length: 9\r\n\r\nforbidden");
}
