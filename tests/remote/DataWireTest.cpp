// The /data wire: one table of keys, formats and snapshot members, written
// in order. Every member is checked to carry its own value, so a table row
// pointing at a neighbour's member cannot pass.
#include "remote/DataWire.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace qvr::remote;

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
    s.ditherModeText = "Auto Black";
    s.ditherMode = 1.0f;
    s.ditherBitsText = "20-bit";
    s.ditherBits = 0.5f;
    s.peakHoldText = "1s";
    s.peakHold = 1.0f / 3.0f;
    s.rmsWindowText = "300ms";
    s.rmsWindow = 0.5f;
    s.dcRemove = 1.0f;
    s.target = -16.04f;
    s.label = "Master \"Bus\" \\ 2";
    s.profile = "podcast";
    s.profiles = "ebu-r128,podcast";
    return s;
}
} // namespace

TEST (DataWire, MembersInOrderWithTheirFormatsAndNewOnesAfterTheLabel)
{
    const auto json = buildDataJson (fixture());
    EXPECT_EQ (json,
               "{\"peakL\":-3.0,\"peakR\":-100.0,\"rmsL\":-18.3,\"rmsR\":-100.0,\"vuL\":0.1,\"vuR\":-0.0,"
               "\"phase\":0.00,\"dcL\":-0.000,\"dcR\":0.013,\"balance\":-1.00,\"overL\":3,\"overR\":0,"
               "\"vuCal\":-10,\"lufs\":-20.0,\"lufsS\":-21.5,\"lufsI\":-14.3,\"lra\":6.5,\"lufsMaxM\":-9.9,"
               "\"tpMax\":0.3,\"lufsAuto\":false,\"pdm\":\"Auto Black\",\"ndm\":1.000,\"pdb\":\"20-bit\","
               "\"ndb\":0.500,\"pph\":\"1s\",\"nph\":0.333,\"prw\":\"300ms\",\"nrw\":0.500,\"dcOn\":true,"
               "\"target\":-16.0,\"label\":\"Master \\\"Bus\\\" \\\\ 2\",\"profile\":\"podcast\","
               "\"profiles\":\"ebu-r128,podcast\"}");
    EXPECT_LT (json.size(), 560u);

    // And it is JSON a client can read, not just text that looks like it.
    const auto parsed = juce::JSON::parse (juce::String (json));
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ ((double) parsed["lufsI"], -14.3);
    EXPECT_EQ (parsed["label"].toString(), "Master \"Bus\" \\ 2");

    // A snapshot nobody filled reads as silence, with the default target.
    EXPECT_NE (buildDataJson (DataSnapshot {}).find (",\"dcOn\":false,\"target\":-23.0,\"label\":\"\",\"profile\":\"\",\"profiles\":\"\"}"), std::string::npos);
    auto odd = fixture();
    odd.target = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE (buildDataJson (odd).find ("\"target\":-23.0,"), std::string::npos);
}

TEST (DataWire, EveryValueIsFoundUnderItsOwnKey)
{
    // Each member gets a value no other member has: numbers 1.5, 2.5, ...
    // (exact in every format), integers 1001, 1002, ..., texts "t0", "t1", ...
    // Written through the table, read back by name from the parsed JSON.
    DataSnapshot s;
    std::set<std::string> keys;
    int n = 0;
    for (const auto& m : kDataWire)
    {
        ++n;
        EXPECT_TRUE (keys.insert (m.key).second) << "key twice: " << m.key;
        if (m.number != nullptr && ! m.asSwitch)
            s.*m.number = (float) n + 0.5f;
        else if (m.integer != nullptr)
            s.*m.integer = 1000 + n;
        else if (m.text != nullptr)
            s.*m.text = "t" + std::to_string (n);
    }

    const auto parsed = juce::JSON::parse (juce::String (buildDataJson (s)));
    ASSERT_TRUE (parsed.isObject());
    ASSERT_EQ (parsed.getDynamicObject()->getProperties().size(), (int) std::size (kDataWire));
    n = 0;
    for (const auto& m : kDataWire)
    {
        ++n;
        const auto v = parsed[m.key];
        if (m.number != nullptr && ! m.asSwitch)
            EXPECT_EQ ((double) v, n + 0.5) << m.key;
        else if (m.integer != nullptr)
            EXPECT_EQ ((int) v, 1000 + n) << m.key;
        else if (m.text != nullptr)
            EXPECT_EQ (v.toString(), juce::String ("t") + juce::String (n)) << m.key;
    }

    // Flags and switches have two values each: flip them one at a time.
    for (const auto& m : kDataWire)
    {
        if (m.flag == nullptr && ! m.asSwitch)
            continue;
        DataSnapshot flipped;
        for (const auto& other : kDataWire)
        {
            if (other.flag != nullptr)
                flipped.*other.flag = &other == &m;
            else if (other.asSwitch)
                flipped.*other.number = &other == &m ? 1.0f : 0.0f;
        }
        const auto json = juce::JSON::parse (juce::String (buildDataJson (flipped)));
        for (const auto& other : kDataWire)
            if (other.flag != nullptr || other.asSwitch)
                EXPECT_EQ ((bool) json[other.key], &other == &m) << "set " << m.key << ", read " << other.key;
    }
}

TEST (DataWire, SwitchFollowsTheWrittenValueAndTextsAreEscaped)
{
    struct Case { float dc; bool on; };
    const Case cases[] = { { 0.0f, false }, { 0.5f, false }, { 0.5004f, false }, { 0.5005f, true }, { 1.0f, true },
                           { std::numeric_limits<float>::quiet_NaN(), false } };
    for (const auto& c : cases)
    {
        DataSnapshot s;
        s.dcRemove = c.dc;
        const auto json = buildDataJson (s);
        EXPECT_NE (json.find (c.on ? "\"dcOn\":true," : "\"dcOn\":false,"), std::string::npos) << c.dc;
    }

    EXPECT_NE (buildDataJson (DataSnapshot {}).find ("\"pdm\":\"\",\"ndm\":0.000"), std::string::npos);

    DataSnapshot odd;
    odd.ditherModeText = "a\"b\\c\n";
    const auto parsed = juce::JSON::parse (juce::String (buildDataJson (odd)));
    EXPECT_EQ (parsed["pdm"].toString(), "a\"b\\c\n");
}
