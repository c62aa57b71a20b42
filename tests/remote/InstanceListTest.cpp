// Instance labels and the instance list: what a track name, a registry entry
// or a request may carry into the page, and which requests learn the keys.
#include "remote/HttpProtocol.h"
#include "remote/InstanceLabel.h"
#include "remote/InstanceList.h"
#include "remote/RemoteService.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

using namespace qvr::remote;

namespace
{
const std::string kDot = "\xc2\xb7";
const std::string kKeyA = "AAAAAAAAAAAAAAAAAAAAAA", kKeyB = "BBBBBBBBBBBBBBBBBBBBBB";
} // namespace

TEST (InstanceLabel, TrackNamesAreCleanedToOneShortLineOfValidText)
{
    struct Case
    {
        std::string given, shown;
    };
    const Case cases[] = {
        { "Master Bus", "Master Bus" },
        { "  Vox \t\r\n  Lead  ", "Vox Lead" }, // controls and runs of space fold
        { std::string ("a\0b", 3), "a b" },     // a NUL inside
        { "Bus \xe2\x80\xae"
          "2 suB",
          "Bus 2 suB" },                                                            // right-to-left override dropped
        { "x\xe2\x80\xa8y\xe2\x81\xa6z", "x y z" },                                 // line separator, isolate
        { "caf\xc3\xa9 \xf0\x9f\x8e\xb8", "caf\xc3\xa9 \xf0\x9f\x8e\xb8" },         // UTF-8 kept
        { "bad \xff\xc3 end", "bad \xef\xbf\xbd\xef\xbf\xbd end" },                 // broken bytes become U+FFFD
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },                                 // an overlong '/' is no slash
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },                 // a lone surrogate
        { "<img src=x onerror=alert(1)>\"\\", "<img src=x onerror=alert(1)>\"\\" }, // markup is text, left to the writers
        { std::string (100, 'x'), std::string (64, 'x') },
        { std::string (63, 'x') + " y", std::string (63, 'x') }, // never ends in a space
        { " \t ", "" },
        // Characters that show as nothing or as a blank that is no space go,
        // so no label looks empty or like another one.
        { "Dr\xe2\x80\x8bums", "Drums" },                           // zero-width space
        { "\xe2\x80\x8c\xe2\x80\x8d\xe2\x81\xa0\xef\xbb\xbf", "" }, // non-joiner, joiner, word joiner, BOM
        { "\xe3\x85\xa4", "" },                                     // Hangul filler U+3164
        { "\xe2\xa0\x80\xe2\xa0\x80", "" },                         // blank Braille U+2800
        { "\xef\xbe\xa0\xe1\x85\x9f\xc2\xad", "" },                 // halfwidth and choseong fillers, soft hyphen
        { "Bass\xf3\xa0\x80\x81\xf3\xa0\x81\xa1", "Bass" },         // tag characters
        { "Keys\xef\xb8\x8f", "Keys" },                             // variation selector
        { "a\xe3\x80\x80\xe2\x80\x83"
          "b",
          "a b" },                                  // ideographic and em spaces are spaces
        { "\xe2\x80\x8b Vox \xe3\x85\xa4", "Vox" }, // nothing left at either end
        // Combining marks: three stay on a letter, a stack of more is cut.
        { "e\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86"
          "x",
          "e\xcc\x81\xcc\x82\xcc\x83"
          "x" },
        { "Z\xcd\x91\xcd\x91\xcd\x91\xcd\x91 Z\xcd\x91", "Z\xcd\x91\xcd\x91\xcd\x91 Z\xcd\x91" },
        { "Vi\xe1\xbb\x87t", "Vi\xe1\xbb\x87t" },       // precomposed letters are letters
        { "re\xcc\x82\xcc\xa3", "re\xcc\x82\xcc\xa3" }, // two marks, as Vietnamese writes them
    };
    for (const auto& c : cases)
        EXPECT_EQ (cleanLabel (c.given), c.shown) << c.given;

    // Cut by characters, never inside one.
    std::string wide;
    for (int i = 0; i < 70; ++i)
        wide += "\xe2\x82\xac";
    EXPECT_EQ (cleanLabel (wide).size(), 64u * 3);
}

TEST (InstanceLabel, ALabelOfNothingButInvisibleCharactersFallsBackToTheHostAndPort)
{
    for (const char* invisible : { "\xe2\x80\x8b\xe2\x80\x8b", "\xe3\x85\xa4", "\xe2\xa0\x80", "\xe2\x80\x8e\xe2\x81\xa0" })
        EXPECT_EQ (instanceLabel (invisible, "jalv", 9500), "jalv " + kDot + " 9500") << invisible;

    // And an entry in the registry labelled so lists as its port.
    qvr::registry::Entries entries;
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("plugin", kRegistryTag);
    entry->setProperty ("port", 9501);
    entry->setProperty ("pid", 1234);
    entry->setProperty ("label", juce::String::fromUTF8 ("\xe3\x85\xa4\xe2\xa0\x80"));
    entries.push_back ({ "x", juce::var (entry) });
    const auto list = liveInstances (entries, [] (std::int64_t, int) { return true; });
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].label, "Varnolt " + kDot + " 9501");
}

TEST (InstanceList, APlantedFloodOfEntriesIsLookedAtOnlyUpToItsCap)
{
    qvr::registry::Entries entries;
    for (int i = 0; i < 1500; ++i)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("plugin", kRegistryTag);
        entry->setProperty ("port", 9500 + i % 400);
        entry->setProperty ("pid", 1 + i);
        entries.push_back ({ "e" + juce::String (i), juce::var (entry) });
    }
    std::size_t asked = 0;
    const auto list = liveInstances (entries, [&asked] (std::int64_t, int) { return ++asked, false; });
    EXPECT_TRUE (list.empty());
    EXPECT_EQ (asked, kMaxChecked);
}

TEST (InstanceLabel, TheTrackNameElseTheHostWithThePort)
{
    EXPECT_EQ (instanceLabel ("Master Bus", "Ardour", 9500), "Master Bus");
    EXPECT_EQ (instanceLabel ("", "jalv", 9500), "jalv " + kDot + " 9500");
    EXPECT_EQ (instanceLabel (" \n", "jalv", 9500), "jalv " + kDot + " 9500");
    EXPECT_EQ (instanceLabel ("", "", 9881), "Varnolt " + kDot + " 9881");

    TrackName name;
    EXPECT_EQ (name.get(), "");
    EXPECT_TRUE (name.set ("Bus\n1"));
    EXPECT_FALSE (name.set ("Bus 1")); // the same once cleaned: no new record
    EXPECT_EQ (name.get(), "Bus 1");
    EXPECT_TRUE (name.set (""));
}

namespace
{
qvr::registry::Entries entriesOf (const std::string& json)
{
    auto entries = qvr::registry::parse (json);
    EXPECT_FALSE (entries.empty()) << json;
    return entries;
}
} // namespace

TEST (InstanceList, OnlyOurLiveEntriesInPortOrderWithTheirShapesChecked)
{
    // pid 7 has died; pid 9 runs but nothing serves its port any more.
    const auto entries = entriesOf (
        "{\"a\":{\"plugin\":\"Morvik\",\"port\":9501,\"pid\":5,\"label\":\"Master Bus\",\"format\":\"VST3\",\"key\":\"" + kKeyA
        + "\"},"
          "\"b\":{\"plugin\":\"Morvik\",\"port\":9881,\"pid\":5}," // written before labels
          "\"dead\":{\"plugin\":\"Morvik\",\"port\":9502,\"pid\":7,\"label\":\"gone\"},"
          "\"stale\":{\"plugin\":\"Morvik\",\"port\":9503,\"pid\":9,\"label\":\"stale\"},"
          "\"other\":{\"plugin\":\"Other\",\"port\":9504,\"pid\":5}," // another program's
          "\"badPort\":{\"plugin\":\"Morvik\",\"port\":\"9505\",\"pid\":5},"
          "\"bigPort\":{\"plugin\":\"Morvik\",\"port\":70000,\"pid\":5},"
          "\"halfPort\":{\"plugin\":\"Morvik\",\"port\":9506.5,\"pid\":5},"
          "\"twice\":{\"plugin\":\"Morvik\",\"port\":9501,\"pid\":5,\"label\":\"second\"}," // a port listed once
          "\"hostile\":{\"plugin\":\"Morvik\",\"port\":9507,\"pid\":5,\"label\":\"<b>x</b>\\u202e\\n\",\"format\":"
          "\"VST3 very long format name\",\"key\":\"../../etc/passwd\"}}");
    const auto list = liveInstances (entries, [] (std::int64_t pid, int port) { return pid == 5 || (pid == 9 && port != 9503); });

    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].port, 9501);
    EXPECT_EQ (list[0].label, "Master Bus");
    EXPECT_EQ (list[0].format, "VST3");
    EXPECT_EQ (list[0].key, kKeyA);
    EXPECT_EQ (list[1].port, 9507);
    EXPECT_EQ (list[1].label, "<b>x</b>");          // text; the page never reads it as markup
    EXPECT_EQ (list[1].format, "VST3 very long f"); // cut, then trimmed
    EXPECT_EQ (list[1].key, "");                    // not a key of ours
    EXPECT_EQ (list[2].port, 9881);
    EXPECT_EQ (list[2].label, "Varnolt " + kDot + " 9881");
    EXPECT_EQ (list[2].format, "");

    // However many entries, a bounded list.
    std::string many = "{";
    for (int i = 0; i < 500; ++i)
        many += (i ? "," : "") + std::string ("\"e") + std::to_string (i)
            + "\":{\"plugin\":\"Morvik\",\"pid\":5,\"port\":" + std::to_string (9000 + i) + "}";
    EXPECT_EQ (liveInstances (entriesOf (many + "}"), [] (auto, auto) { return true; }).size(), kMaxListed);
}

TEST (InstanceList, AnInstanceAlwaysListsItselfAsItIsNow)
{
    InstanceInfo own;
    own.port = 9502;
    own.label = "Renamed";
    own.key = kKeyB;
    std::vector<InstanceInfo> list (2);
    list[0].port = 9501;
    list[1].port = 9502;
    list[1].label = "Old name";
    const auto merged = withOwn (list, own);
    ASSERT_EQ (merged.size(), 2u);
    EXPECT_EQ (merged[1].label, "Renamed");
    EXPECT_EQ (withOwn ({}, own).size(), 1u);

    // A full list keeps its own entry.
    std::vector<InstanceInfo> full (kMaxListed);
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i].port = 9000 + (int) i;
    own.port = 9999;
    const auto kept = withOwn (full, own);
    EXPECT_EQ (kept.size(), kMaxListed);
    EXPECT_EQ (kept.back().port, 9999);
}

namespace
{
// Serves a fixed list, as an instance on port 9501 whose key is kKeyA.
struct Listed : RemoteControls
{
    void fill (DataSnapshot&) override {}
    void setParameter (const std::string&, float) override {}
    void cycleParameter (const std::string&) override {}
    void resetStatistics() override {}
    int ownPort() override { return 9501; }
    std::vector<InstanceInfo> instances() override
    {
        std::vector<InstanceInfo> list (2);
        list[0] = { 9501, "Master \"Bus\"\x01", "VST3", kKeyA, 5 };
        list[1] = { 9502, "</script><b>", "LV2", kKeyB, 5 };
        return list;
    }
};

juce::var parsedBody (const std::string& response)
{
    const auto body = response.substr (response.find ("\r\n\r\n") + 4);
    return juce::JSON::parse (juce::String::fromUTF8 (body.data(), (int) body.size()));
}
} // namespace

TEST (InstanceList, KeysGoOnlyToARequestThatCarriesThisInstancesKey)
{
    struct Case
    {
        const char* name;
        std::string headers;
        bool peerIsLoopback;
        bool listed; // the list is given at all (as control is allowed)
        bool keys;
    };
    const std::string key = "X-Varnolt-Key: " + kKeyA + "\r\n";
    const Case cases[] = {
        { "loopback, no key (any page can read loopback answers)", "Host: 127.0.0.1:9501\r\n", true, true, false },
        { "loopback, no Host", "", true, true, false },
        { "LAN Host, no key", "Host: 192.168.1.20:9501\r\n", false, false, false },
        { "LAN Host, another instance's key", "Host: 192.168.1.20:9501\r\nX-Varnolt-Key: " + kKeyB + "\r\n", false, false,
          false },
        { "LAN Host, a wrong key and ours", "Host: 192.168.1.20:9501\r\nX-Varnolt-Key: x\r\n" + key, false, false, false },
        { "LAN Host, our key, from another site", "Host: 192.168.1.20:9501\r\nSec-Fetch-Site: cross-site\r\n" + key, false, false,
          false },
        { "loopback, from another site", "Host: 127.0.0.1:9501\r\nSec-Fetch-Site: same-site\r\n", true, false, false },
        { "a hostile name (DNS rebinding), our key", "Host: rebind.test:9501\r\n" + key, false, false, false },
        { "LAN Host, our key", "Host: 192.168.1.20:9501\r\n" + key, false, true, true },
        { "loopback, our key", "Host: 127.0.0.1:9501\r\nSec-Fetch-Site: same-origin\r\n" + key, true, true, true },
    };
    for (const auto& c : cases)
    {
        Listed listed;
        const auto response = respond ("GET /instances HTTP/1.1\r\n" + c.headers + "\r\n", listed, { kKeyA, c.peerIsLoopback });
        EXPECT_NE (response.find ("\r\nCache-Control: no-store\r\n"), std::string::npos) << c.name;
        // No page of another origin may read the list, whoever asks.
        EXPECT_EQ (response.find ("Access-Control-Allow-Origin"), std::string::npos) << c.name;
        EXPECT_EQ (response.find (kKeyA) != std::string::npos, c.keys) << c.name;
        EXPECT_EQ (response.find (kKeyB) != std::string::npos, c.keys) << c.name;
        if (! c.listed)
        {
            EXPECT_EQ (response.rfind ("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << c.name;
            EXPECT_EQ (response.find ("Master"), std::string::npos) << c.name;
            EXPECT_EQ (response.find ("9502"), std::string::npos) << c.name;
            continue;
        }
        EXPECT_EQ (response.rfind ("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n", 0), 0u) << c.name;

        // Valid JSON whatever the labels hold, every member where the page looks.
        const auto list = parsedBody (response)["instances"];
        ASSERT_TRUE (list.isArray()) << c.name << response;
        ASSERT_EQ (list.size(), 2) << c.name;
        EXPECT_EQ (list[0]["label"].toString(), juce::String ("Master \"Bus\"\x01"));
        EXPECT_TRUE ((bool) list[0]["self"]);
        EXPECT_EQ ((int) list[1]["port"], 9502);
        EXPECT_EQ (list[1]["format"].toString(), "LV2");
        EXPECT_FALSE ((bool) list[1]["self"]);
        EXPECT_EQ (list[1].hasProperty ("key"), c.keys) << c.name;
    }

    // The route is the request line's, never a header's; a longer path is still the list.
    Listed listed;
    EXPECT_EQ (chooseRoute ("GET /instances?x=1 HTTP/1.1\r\n\r\n").route, Route::instances);
    EXPECT_EQ (chooseRoute ("GET / HTTP/1.1\r\nX: GET /instances\r\n\r\n").route, Route::page);
    EXPECT_EQ (chooseRoute ("POST /instances HTTP/1.1\r\n\r\n").route, Route::page);
}
