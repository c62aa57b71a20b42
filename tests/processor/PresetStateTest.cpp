// Factory presets and the saved state.
#include "processor/DeliveryProfile.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct Values
{
    int ditherMode, ditherBits, peakHold, rmsWindow;
    bool dcRemove;
    bool operator== (const Values& o) const
    {
        return ditherMode == o.ditherMode && ditherBits == o.ditherBits && peakHold == o.peakHold
            && rmsWindow == o.rmsWindow && dcRemove == o.dcRemove;
    }
};

int choice (VelkMorvikProcessor& p, const char* id)
{
    return dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter (id))->getIndex();
}

Values values (VelkMorvikProcessor& p)
{
    return { choice (p, "ditherMode"), choice (p, "ditherBits"), choice (p, "peakHold"), choice (p, "rmsWindow"),
             p.parameters.getParameter ("dcRemove")->getValue() > 0.5f };
}

// Records every parameter change the host is told about.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({ index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::vector<std::pair<int, float>> changes;
};

juce::MemoryBlock stateOf (VelkMorvikProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// The text exactly as given behind the framework's header, for markup its
// XML reader must never see.
juce::MemoryBlock wrapRaw (const char* text)
{
    juce::MemoryBlock block;
    const juce::uint32 length = (juce::uint32) std::strlen (text);
    block.append ("VC2!", 4);
    block.append (&length, 4);
    block.append (text, length);
    return block;
}
} // namespace

TEST (Presets, TableAsTheHostSeesIt)
{
    VelkMorvikProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 36);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    const struct { int index; const char* name; Values v; } samples[] = {
        { 0, "INIT", { 0, 0, 1, 1, false } },
        { 1, "BOUNCE CHECK", { 0, 0, 3, 2, true } },
        { 6, "TAPE RUNOFF", { 2, 0, 3, 2, true } },
        { 14, "STEM BOUNCE", { 1, 2, 1, 1, true } },
        { 18, "BLACKOUT", { 3, 0, 1, 1, false } },
        { 19, "SILENT GATE", { 3, 0, 3, 2, false } },
        { 34, "GRIT BOUNCE", { 2, 0, 0, 0, true } },
        { 35, "SESSION DEFAULT", { 0, 0, 1, 1, false } },
    };
    for (const auto& s : samples)
    {
        EXPECT_EQ (p.getProgramName (s.index), s.name);
        p.setCurrentProgram (s.index);
        EXPECT_EQ (p.getCurrentProgram(), s.index);
        EXPECT_TRUE (values (p) == s.v) << s.name;
    }
    // No preset selects 20-bit; the first and last equal the defaults.
    for (int i = 0; i < 36; ++i)
    {
        EXPECT_NE (VelkMorvikProcessor::presets[(size_t) i].ditherBits, 1) << i;
        EXPECT_FALSE (p.getProgramName (i).isEmpty()) << i;
    }
    for (int outside : { -1, 36, 40 })
        EXPECT_EQ (p.getProgramName (outside), "");
}

TEST (Presets, RecallNotifiesTheHostOfEveryParameter)
{
    VelkMorvikProcessor p;
    HostListener listener;
    p.addListener (&listener);
    p.setCurrentProgram (18); // BLACKOUT
    p.removeListener (&listener);

    ASSERT_EQ (listener.changes.size(), 5u);
    const float expected[] = { 1.0f, 0.0f, 1.0f / 3.0f, 0.5f, 0.0f }; // Auto Black, 16-bit, 1s, 300ms, off
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (listener.changes[(size_t) i].first, i);
        EXPECT_NEAR (listener.changes[(size_t) i].second, expected[i], 1e-6f);
    }
}

TEST (Presets, OutOfRangeIndicesChangeNothing)
{
    VelkMorvikProcessor p;
    p.setCurrentProgram (7);
    const auto before = values (p);
    for (int index : { -1, 36, 1000 })
    {
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 7);
        EXPECT_TRUE (values (p) == before);
    }
}

TEST (Presets, RecallLeavesSettingsAndMeasurementsAlone)
{
    testing_support::Host host;
    host->vuSpeed = 1;
    host->lufsAutoReset = false;
    host->meterSpeed = 2.0f;
    host.run (48000, [] (int i, float& l, float& r) { l = r = (i % 100 == 0) ? 0.5f : 0.0f; });
    const int overs = host->overL, history = host->historyCount;
    const float hold = host->holdPeakL;
    host->setCurrentProgram (24);
    EXPECT_EQ (host->vuSpeed.load(), 1);
    EXPECT_FALSE (host->lufsAutoReset.load());
    EXPECT_EQ (host->meterSpeed.load(), 2.0f);
    EXPECT_EQ (host->overL.load(), overs);
    EXPECT_EQ (host->historyCount.load(), history);
    EXPECT_EQ (host->holdPeakL.load(), hold);
}

TEST (State, RoundTripIsExact)
{
    VelkMorvikProcessor a;
    a.setCurrentProgram (16);
    a.parameters.getParameter ("ditherBits")->setValueNotifyingHost (0.5f); // 20-bit, in no preset
    a.vuSpeed = 1;
    a.lufsAutoReset = false;
    a.lufsTarget = -14.5f;
    const auto block = stateOf (a);

    VelkMorvikProcessor b;
    b.setCurrentProgram (3);
    b.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (values (b) == values (a));
    EXPECT_EQ (choice (b, "ditherBits"), 1);
    EXPECT_EQ (b.vuSpeed.load(), 1);
    EXPECT_FALSE (b.lufsAutoReset.load());
    EXPECT_EQ (b.lufsTarget.load(), -14.5f);
    EXPECT_EQ (b.getCurrentProgram(), 3); // not part of the state

    // The layout: a "PARAMS" root with the three settings and a PARAM per parameter.
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getStringAttribute ("vuSpeed"), "1");
    EXPECT_EQ (xml->getStringAttribute ("lufsAutoReset"), "0");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("lufsTarget"), -14.5);
    int params = 0;
    for (auto* child : xml->getChildIterator())
        params += child->hasTagName ("PARAM");
    EXPECT_EQ (params, 5);
}

TEST (State, MissingSettingsTakeTheirDefaultsAndVuSpeedIsNormalised)
{
    const struct { const char* attributes; int vuSpeed; bool autoReset; float target; } cases[] = {
        { "", 0, true, -23.0f },
        { "vuSpeed=\"5\"", 1, true, -23.0f },
        { "vuSpeed=\"-2\"", 0, true, -23.0f },
        { "vuSpeed=\"1\" lufsAutoReset=\"0\" lufsTarget=\"-16\"", 1, false, -16.0f },
        { "lufsTarget=\"nan\"", 0, true, -23.0f },
        { "lufsTarget=\"1e300\"", 0, true, -23.0f },
        // Runs of digits and exponents that overflow the framework's own
        // text-to-number conversion (undefined behaviour; the state fuzzer).
        { "vuSpeed=\"99999999999999999999\" lufsAutoReset=\"99999999999999999999\"", 1, true, -23.0f },
        { "vuSpeed=\"-99999999999999999999\" lufsTarget=\"1e2000000000\"", 0, true, -23.0f },
        { "lufsAutoReset=\"FALSE\" lufsTarget=\" -14.5 \"", 0, false, -14.5f },
        { "lufsAutoReset=\"maybe\" vuSpeed=\"fast\" lufsTarget=\"loud\"", 0, true, -23.0f },
    };
    for (const auto& c : cases)
    {
        VelkMorvikProcessor p;
        p.vuSpeed = 1;
        p.lufsAutoReset = false;
        p.lufsTarget = -9.0f;
        const auto block = wrap (juce::String ("<PARAMS ") + c.attributes
                                 + "><PARAM id=\"ditherMode\" value=\"2\"/><PARAM id=\"dcRemove\" value=\"1\"/></PARAMS>");
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.vuSpeed.load(), c.vuSpeed) << c.attributes;
        EXPECT_EQ (p.lufsAutoReset.load(), c.autoReset) << c.attributes;
        EXPECT_EQ (p.lufsTarget.load(), c.target) << c.attributes;
        EXPECT_EQ (choice (p, "ditherMode"), 2);
        EXPECT_GT (p.parameters.getParameter ("dcRemove")->getValue(), 0.5f);
    }
}

TEST (State, ForeignOrDamagedDataChangesNothing)
{
    VelkMorvikProcessor reference;
    reference.setCurrentProgram (6);
    reference.vuSpeed = 1;
    reference.lufsTarget = -18.0f;
    const auto good = stateOf (reference);

    auto expectUnchanged = [] (const juce::MemoryBlock& data, const char* what)
    {
        VelkMorvikProcessor p;
        p.setCurrentProgram (7);
        p.vuSpeed = 1;
        p.lufsAutoReset = false;
        p.lufsTarget = -11.0f;
        const auto before = values (p);
        p.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_TRUE (values (p) == before) << what;
        EXPECT_EQ (p.vuSpeed.load(), 1) << what;
        EXPECT_FALSE (p.lufsAutoReset.load()) << what;
        EXPECT_EQ (p.lufsTarget.load(), -11.0f) << what;
    };

    expectUnchanged (wrap ("<OTHER vuSpeed=\"0\"><PARAM id=\"ditherMode\" value=\"3\"/></OTHER>"), "another root");
    const juce::String plain ("<PARAMS vuSpeed=\"0\"/>");
    expectUnchanged (juce::MemoryBlock (plain.toRawUTF8(), plain.getNumBytesAsUTF8()), "XML without the wrapper");
    expectUnchanged (juce::MemoryBlock(), "empty");

    // Text whose last UTF-8 sequence is cut off (found by the fuzzer: the
    // framework's decoder read past the block).
    expectUnchanged (wrapRaw ("<PARAMS vuSpeed=\"0\"/>\xe2\x82"), "cut-off UTF-8");

    // A processing instruction followed by text inside the element (found by
    // the fuzzer: the framework's XML reader never returned on it).
    for (const char* text : { "<PARAMS>a<?b?>c</PARAMS>",
                              "<?xml version=\"1.0\"?><PARAMS vuSpeed=\"0\"><?x?>text<PARAM id=\"ditherMode\" value=\"2\"/></PARAMS>" })
        expectUnchanged (wrapRaw (text), "processing instruction inside");

    // Markup the framework's XML reader mishandles (found by the fuzzer: a
    // reference cut off at the end made it read past the text; entities
    // declared in a DTD are parsed again as markup).
    for (const char* text : { "<PARAMS vuSpeed=\"0\"><PARAM id=\"ditherMode\" value=\"2\"/>&#x",
                              "<PARAMS vuSpeed=\"0\"><PARAM id=\"ditherMode\" value=\"2\"/>&#12",
                              "<PARAMS vuSpeed=\"&#x;\"><PARAM id=\"ditherMode\" value=\"2\"/></PARAMS>",
                              "<PARAMS vuSpeed=\"&#0;\"><PARAM id=\"ditherMode\" value=\"2\"/></PARAMS>",
                              "<PARAMS vuSpeed=\"&#xD800;\"><PARAM id=\"ditherMode\" value=\"2\"/></PARAMS>",
                              "<PARAMS vuSpeed=\"&#x110000;\"><PARAM id=\"ditherMode\" value=\"2\"/></PARAMS>",
                              "<PARAMS vuSpeed=\"&nbsp;\"><PARAM id=\"ditherMode\" value=\"2\"/></PARAMS>",
                              "<PARAMS vuSpeed=\"0\">& <PARAM id=\"ditherMode\" value=\"2\"/></PARAMS>",
                              "<!DOCTYPE PARAMS [<!ENTITY p \"<PARAM id='ditherMode' value='2'/>\">]><PARAMS vuSpeed=\"0\">&p;</PARAMS>",
                              "<PARAMS vuSpeed=\"0\"><![CDATA[x]]><PARAM id=\"ditherMode\" value=\"2\"/></PARAMS>" })
        expectUnchanged (wrapRaw (text), text);

    // Every truncation of a valid state, and random bytes, are refused whole.
    for (size_t len = 0; len < good.getSize(); len += 7)
        expectUnchanged (juce::MemoryBlock (good.getData(), len), "truncated");

    juce::Random rng (99);
    for (int trial = 0; trial < 200; ++trial)
    {
        juce::MemoryBlock junk ((size_t) rng.nextInt (300));
        for (size_t i = 0; i < junk.getSize(); ++i)
            junk[i] = (char) rng.nextInt (256);
        if (trial % 2 == 0 && junk.getSize() >= 8)
            std::memcpy (junk.getData(), good.getData(), 8); // a valid header over junk
        expectUnchanged (junk, "random");
    }
}

// Parameter values that do not read as a finite number fall back to the
// default; finite ones snap to the nearest choice. The framework's own
// conversion overflowed on long digit runs and exponents (found by the
// fuzzer), and it binds a parameter to the first child carrying its id,
// whatever the child's tag, so every child's value is read by us.
TEST (State, ParameterValuesAreReadSafelyThenSnapOrFallBack)
{
    constexpr int unchecked = -1;
    struct Case { const char* what; const char* xml; int rmsWindow, peakHold, ditherMode, dcOn; };
    const Case cases[] = {
        { "too long for the framework",
          "<PARAMS><PARAM id=\"rmsWindow\" value=\"03660000000000000000e2000000000000000000000001e9010\"/>"
          "<PARAM id=\"peakHold\" value=\"99999999999999999999999999\"/><PARAM id=\"ditherMode\" value=\"-1e2000000000\"/>"
          "<PARAM id=\"dcRemove\" value=\"0.0000000000000000000000000000000000000000001\"/></PARAMS>",
          1, 3, 0, 0 }, // unreadable: the default; huge: the nearest choice; a tiny value is off
        { "not numbers",
          "<PARAMS><PARAM id=\"peakHold\" value=\"nan\"/><PARAM id=\"ditherMode\" value=\"inf\"/>"
          "<PARAM id=\"rmsWindow\" value=\"17\"/><PARAM id=\"dcRemove\" value=\"1\"/></PARAMS>",
          2, 1, 0, 1 }, // 17 is out of range: the nearest choice
        { "children of another tag",
          "<PARAMS><OTHER id=\"ditherMode\" value=\"1e99999999999\"/><OTHER id=\"peakHold\" value=\"2\"/></PARAMS>",
          unchecked, 2, 0, unchecked },
    };
    for (const auto& c : cases)
    {
        VelkMorvikProcessor p;
        p.setCurrentProgram (6); // TAPE RUNOFF: Low, 16-bit, INF, 1s, on
        const auto block = wrap (c.xml);
        p.setStateInformation (block.getData(), (int) block.getSize());
        if (c.rmsWindow != unchecked)
        {
            EXPECT_EQ (choice (p, "rmsWindow"), c.rmsWindow) << c.what;
        }
        EXPECT_EQ (choice (p, "peakHold"), c.peakHold) << c.what;
        EXPECT_EQ (choice (p, "ditherMode"), c.ditherMode) << c.what;
        if (c.dcOn != unchecked)
        {
            EXPECT_EQ (p.parameters.getParameter ("dcRemove")->getValue() > 0.5f, c.dcOn == 1) << c.what;
        }
    }
}

TEST (State, ReferencesAndCommentsOurWriterMayUseStayReadable)
{
    VelkMorvikProcessor p;
    const auto block = wrapRaw ("<?xml version=\"1.0\"?><!-- saved by hand --><PARAMS vuSpeed=\"&#49;\" lufsTarget=\"-&#x31;4\">"
                             "<PARAM id=\"ditherMode\" value=\"&#50;\"/></PARAMS>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.vuSpeed.load(), 1);
    EXPECT_EQ (p.lufsTarget.load(), -14.0f);
    EXPECT_EQ (choice (p, "ditherMode"), 2);
}


TEST (State, DeliveryProfileRoundTripsByNameAndAnythingElseLoadsAsNone)
{
    // Every choice comes back, written as the profile's name.
    for (int choice = 0; choice < qvr::processor::profileChoices(); ++choice)
    {
        VelkMorvikProcessor a;
        a.deliveryProfile = choice;
        const auto block = stateOf (a);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("deliveryProfile"), qvr::processor::profileName (choice));

        VelkMorvikProcessor b;
        b.deliveryProfile = choice == 1 ? 2 : 1;
        b.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (b.deliveryProfile.load(), choice);
    }

    // A state from before the profile, and names we do not know or that are
    // damaged, load as none, and never cost the rest of the state.
    const int podcast = qvr::processor::profileChoiceOf ("podcast");
    ASSERT_GT (podcast, 0);
    const struct { const char* attribute; int choice; } cases[] = {
        { "", 0 },
        { "deliveryProfile=\"podcast\"", podcast },
        { "deliveryProfile=\" PODCAST \"", podcast },
        { "deliveryProfile=\"\"", 0 },
        { "deliveryProfile=\"podcasts\"", 0 },
        { "deliveryProfile=\"custom:I=-16&#177;1,TP&lt;=-1\"", 0 },
        { "deliveryProfile=\"2\"", 0 },
        { "deliveryProfile=\"podcast&#x1;\"", 0 },
        { "deliveryProfile=\"pod&#x10FFFF;cast\"", 0 },
        { "deliveryProfile=\"&lt;podcast/&gt;\"", 0 },
        { "deliveryProfile=\"podcastpodcastpodcastpodcastpodcastpodcastpodcastpodcastpodcastpodcast\"", 0 },
    };
    for (const auto& c : cases)
    {
        VelkMorvikProcessor p;
        p.deliveryProfile = 1;
        const auto block = wrap (juce::String ("<PARAMS lufsTarget=\"-16\" ") + c.attribute
                                 + "><PARAM id=\"ditherMode\" value=\"2\"/></PARAMS>");
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.deliveryProfile.load(), c.choice) << c.attribute;
        EXPECT_EQ (choice (p, "ditherMode"), 2) << c.attribute;
        EXPECT_EQ (p.lufsTarget.load(), -16.0f) << c.attribute;
    }
}
