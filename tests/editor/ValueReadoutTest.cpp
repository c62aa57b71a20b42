/*
 * Tests the text rules of the value readout, both formatting a value with its unit and parsing
 * what is typed, then the type-in field of a real editor's meter-speed readout. Formatting and
 * parsing are static and checked against fixed tables. The field tests open the field, change its
 * text and close it with Return, Escape or loss of focus, checking the slider, the processor's
 * meterSpeed and the header HUD. Mouse tests cover which presses start a pending press, and a held
 * press opening the field.
 */
#include "EditorFixture.h"
#include "editor/ui/ValueReadout.h"

#include <cmath>

namespace
{
using qvr::legacy::ControlInfo;
using qvr::legacy::ValueReadout;

struct FormatCase
{
    float value;
    const char* unit;
    int decimals;
    const char* text;
};

// The table pins the rules: Hz at 1000 and above switches to kHz, a positive dB value gets a plus
// sign, semitones round to whole numbers with ties to even, "%" and an empty unit take no space,
// and decimals are clamped to 0..6.
const FormatCase formatCases[] = {
    { 1.0f, "x", 1, "1.0 x" },
    { 12500.0f, "Hz", 0, "12.5 kHz" },
    { 1500.0f, "Hz", 0, "1.50 kHz" },
    { 1500.0f, "Hz", 2, "1500.00 Hz" },
    { 999.0f, "Hz", 1, "999.0 Hz" },
    { 3.0f, "dB", 1, "+3.0 dB" },
    { -6.0f, "dBFS", 1, "-6.0 dBFS" },
    { 0.0f, "dB", 1, "0.0 dB" },
    { 2.6f, "semi", 1, "+3 semi" },
    { 2.5f, "semi", 0, "+2 semi" }, // ties go to even
    { -3.5f, "semi", 0, "-4 semi" },
    { 300.0f, "ms", 0, "300 ms" },
    { 1.25f, "s", 2, "1.25 s" },
    { 50.0f, "%", 1, "50.0%" },
    { 0.125f, "", 0, "0.125" },
    { 1.0f / 3.0f, "", 9, "0.333333" }, // decimals clamp to 6
    { 2.0f, "x", -3, "2 x" },           // and to 0: general form
};

TEST (ValueReadoutFormat, WritesEachUnitItsOwnWay)
{
    for (const auto& c : formatCases)
        EXPECT_EQ (ValueReadout::formatValue ({ "", c.unit, c.decimals, {} }, c.value), c.text)
            << c.value << " " << c.unit << " " << c.decimals;
}

TEST (ValueReadoutFormat, FormatterReplacesTheRules)
{
    // A formatter's text is used as it is, ignoring unit and decimals.
    const ControlInfo info { "GAIN", "dB", 1, [] (float v) { return juce::String (v * 2.0f, 0) + "!"; } };
    EXPECT_EQ (ValueReadout::formatValue (info, 4.0f), "8!");
}

struct ParseCase
{
    const char* text;
    double value; // NaN: no number
};

// NaN marks inputs that have no leading number; those cases are checked with isnan, since NaN
// never compares equal.
const double kNaN = std::nan ("");
// Commas count as decimal points, k or K multiplies by 1000, trailing text is ignored and an
// exponent with no digits is dropped, as "1.2e" reads 1.2.
const ParseCase parseCases[] = {
    { "1,5", 1.5 },   { " 2.5k ", 2500.0 }, { "2.5 kHz", 2500.0 }, { "2.5K", 2500.0 }, { "300 ms", 300.0 },
    { "-3 dB", -3.0 }, { ".5", 0.5 },       { "7.", 7.0 },         { "+4", 4.0 },       { "1.2e0", 1.2 },
    { "1.2e", 1.2 },  { "2e", 2.0 },        { "1e3", 1000.0 },     { "1.5E-1", 0.15 },  { "1.5k", 1500.0 },
    { "abc", kNaN },  { "-x", kNaN },       { "", kNaN },          { "   ", kNaN },     { "+", kNaN },
    { "-", kNaN },    { "k", kNaN },        { ".", kNaN },
};

TEST (ValueReadoutParse, ReadsTheLeadingNumberAndAKiloUnit)
{
    for (const auto& c : parseCases)
    {
        const float v = ValueReadout::parseTypedValue (c.text);
        if (std::isnan (c.value))
            EXPECT_TRUE (std::isnan (v)) << "'" << c.text << "' gave " << v;
        else
            EXPECT_NEAR (v, c.value, 1e-6 * std::max (1.0, std::abs (c.value))) << "'" << c.text << "'";
    }
}

// Numbers beyond any range (the first came from the fuzzer: the framework's
// reader overflowed on its exponent) saturate instead of misbehaving.
TEST (ValueReadoutParse, OutOfRangeNumbersSaturate)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct { const char* text; float value; } cases[] = {
        { "1e3333333333", inf }, { "-1e3333333333", -inf }, { "1e-3333333333", 0.0f },
        { "1e39", inf },         { "-4e38k", -inf },         { "99999999999999999999999999999999999999999", inf },
    };
    // Exact equality is fine here: infinities compare equal, and the underflow case must give
    // 0.0f.
    for (const auto& c : cases)
        EXPECT_EQ (ValueReadout::parseTypedValue (c.text), c.value) << c.text;
}

//==============================================================================
// Typing into the meter-speed readout of a real editor.
struct TypeInCase
{
    const char* typed;
    double expected; // slider value after Return
    bool changes;
};

const TypeInCase typeInCases[] = {
    { "1,3", 1.3, true },   { "5", 2.0, true },    { "0", 0.5, true },     { "loud", 1.0, false },
    { "1.234", 1.23, true }, { "1.2e", 1.2, true }, { "1.5k", 2.0, true }, { "-7", 0.5, true },
};

class ReadoutField : public editor_testing::EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Pumping here lets the opening message reach the HUD before any test reads it.
        editor_testing::pumpMessages(); // the opening "METER SPEED" message
        // A plain pointer into the editor's readout; it dangles once the editor resets
        // meterSpeedReadout.
        readout = editor->meterSpeedReadout.get();
    }

    juce::TextEditor* openField()
    {
        readout->openTypeIn();
        return readout->getTypeIn();
    }

    LegacyAtomicReadout* readout = nullptr;
};

class ReadoutTypeIn : public ReadoutField, public ::testing::WithParamInterface<TypeInCase> {};

TEST_P (ReadoutTypeIn, ReturnCommitsClampedAndStepped)
{
    const auto& c = GetParam();
    auto* field = openField();
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getParentComponent(), editor.get());
    // The field opens as a child of the editor, holding the slider's current value formatted with
    // one decimal.
    EXPECT_EQ (field->getText(), "1.0");
    const juce::String hudBefore = editor->headerHud.getValue();

    field->setText (c.typed);
    field->onReturnKey();

    // Return closes the field and commits the value to both the slider and the processor.
    EXPECT_EQ (readout->getTypeIn(), nullptr);
    EXPECT_NEAR (editor->meterSpeedSlider.getValue(), c.expected, 1e-9);
    EXPECT_NEAR (host->meterSpeed.load(), c.expected, 1e-6);
    const auto shown = qvr::legacy::ValueReadout::formatValue ({ "", "x", 1, {} }, (float) c.expected);
    // The HUD shows the new formatted value only when the typed text had a number; for "loud" it
    // keeps whatever it showed before.
    if (c.changes)
        EXPECT_EQ (editor->headerHud.getValue(), shown);
    else
        EXPECT_EQ (editor->headerHud.getValue(), hudBefore);
}

INSTANTIATE_TEST_SUITE_P (Typed, ReadoutTypeIn, ::testing::ValuesIn (typeInCases));

TEST_F (ReadoutField, EscapeDiscardsAndFocusLossCommits)
{
    auto* field = openField();
    ASSERT_NE (field, nullptr);
    field->setText ("1.7");
    // Escape closes the field and leaves the slider's value where it was.
    field->onEscapeKey();
    EXPECT_EQ (readout->getTypeIn(), nullptr);
    EXPECT_DOUBLE_EQ (editor->meterSpeedSlider.getValue(), 1.0);

    field = openField();
    field->setText ("1.7");
    field->onFocusLost(); // clicking elsewhere
    // Loss of focus commits only once messages are pumped, so the check waits for the pump.
    editor_testing::pumpMessages();
    EXPECT_EQ (readout->getTypeIn(), nullptr);
    EXPECT_NEAR (editor->meterSpeedSlider.getValue(), 1.7, 1e-9);
}

TEST_F (ReadoutField, OnlyOneFieldAndNoneWithoutParent)
{
    auto* field = openField();
    // A second open reuses the open field instead of creating another.
    readout->openTypeIn();
    EXPECT_EQ (readout->getTypeIn(), field);
    int fields = 0;
    for (auto* child : editor->getChildren())
        fields += dynamic_cast<juce::TextEditor*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (fields, 1);

    juce::Slider lone;
    LegacyAtomicReadout orphan (lone, { "X", "x", 1, {} }, juce::Colours::green);
    orphan.openTypeIn();
    // A readout whose slider has no parent component opens no field.
    EXPECT_EQ (orphan.getTypeIn(), nullptr);
}

TEST_F (ReadoutField, FieldGoesWithTheReadoutWhileOpen)
{
    ASSERT_NE (openField(), nullptr);
    // Destroying the readout while its field is open must take the field out of the editor too.
    editor->meterSpeedReadout.reset();
    for (auto* child : editor->getChildren())
        EXPECT_EQ (dynamic_cast<juce::TextEditor*> (child), nullptr);
}

juce::MouseEvent mouseEvent (juce::Component& c, juce::ModifierKeys mods, int clicks = 1)
{
    const auto at = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // A press at the centre of c with c as the event component; pressure, orientation, rotation
    // and tilt are 0.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now,
                             clicks, false);
}

TEST_F (ReadoutField, PressesThatMustNotOpenTheField)
{
    using M = juce::ModifierKeys;
    const M right (M::rightButtonModifier);
    const M ctrlLeft (M::leftButtonModifier | M::ctrlModifier);
    // Right button, ctrl-left and no buttons at all must not leave a press pending.
    for (auto mods : { right, ctrlLeft, M() })
    {
        readout->mouseDown (mouseEvent (*readout, mods));
        EXPECT_FALSE (readout->isPressPending());
    }

    // A plain press waits; releasing or dragging cancels it.
    readout->mouseDown (mouseEvent (*readout, M (M::leftButtonModifier)));
    EXPECT_TRUE (readout->isPressPending());
    readout->mouseUp (mouseEvent (*readout, M()));
    EXPECT_FALSE (readout->isPressPending());
}

TEST_F (ReadoutField, DoubleClickOnTheSliderOpensTheFieldOverTheReadout)
{
    auto& slider = editor->meterSpeedSlider;
    // The event comes from the slider but is delivered to the readout, which opens the field over
    // itself.
    readout->mouseDoubleClick (mouseEvent (slider, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
    auto* field = readout->getTypeIn();
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getBounds().getCentre().getY(), readout->getBounds().getCentre().getY());
    // The field is centred vertically on the readout and is 12 units wider and 4 taller than it.
    EXPECT_EQ (field->getWidth(), readout->getWidth() + 12);
    EXPECT_EQ (field->getHeight(), readout->getHeight() + 4);
}

TEST_F (ReadoutField, PressHeldStillOpensTheField)
{
    readout->mouseDown (mouseEvent (*readout, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    // Deliver messages until the hold fires; no claim on how quickly.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // Messages are pumped every 5 ms until the field opens or 10 seconds pass; once it opens, no
    // press may still be pending.
    while (readout->getTypeIn() == nullptr && juce::Time::getMillisecondCounter() < deadline)
    {
        editor_testing::pumpMessages();
        juce::Thread::sleep (5);
    }
    EXPECT_NE (readout->getTypeIn(), nullptr);
    EXPECT_FALSE (readout->isPressPending());
}
} // namespace
