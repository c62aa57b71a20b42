// Every reading the editor draws must be readable at the default size and
// at the smallest window: probes on headless renders at both sizes.
#include "EditorFixture.h"
#include "editor/ui/EditorLayout.h"
#include "editor/ui/HouseColours.h"

#include <cmath>
#include <functional>

namespace
{
using editor_testing::EditorFixture;
using namespace qvr::shell;

struct WindowSize
{
    int width, height;
};
// kSizes holds the default window size first and the smallest second, so every suite that takes it
// runs once at each.
const WindowSize kSizes[] = { { 1436, 700 }, { 1136, 500 } };

// Gives text such as "1136x500"; it serves both in failure messages and, through the suites' name
// generators, as part of each test's name.
std::string sizeName (const WindowSize& s) { return std::to_string (s.width) + "x" + std::to_string (s.height); }

// Pixels that differ between two renders inside `area`, and their bounds.
struct Change
{
    int pixels = 0;
    juce::Rectangle<int> bounds;
};

// The area is clipped to the first image's bounds before scanning, so a reading area that pokes
// past the window is only compared where pixels exist; both images come from renders at the same
// size. When nothing differs, pixels stays 0 and bounds stays empty, which the callers' checks
// then reject.
Change changeBetween (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    Change c;
    area = area.getIntersection (a.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                ++c.pixels;
                // The first differing pixel seeds the box and each later one widens it to cover
                // both; differences at (3, 4) and (5, 9) end as a box at (3, 4) that is 3 wide and
                // 6 tall.
                c.bounds = c.bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                              : c.bounds.getUnion ({ x, y, 1, 1 });
            }
    return c;
}

class Legibility : public EditorFixture
{
protected:
    // Messages are pumped, then the editor is advanced one tick past kTipTicks, so whatever runs
    // for that many ticks has ended before any render is compared.
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor_testing::pumpMessages();
        ticks (VelkMorvikEditor::kTipTicks + 1);
    }

    // Both renders of a pair come through here, each after the same resize and one tick, so the
    // editor has taken in the new value and the two images differ only where that value is drawn.
    juce::Image renderAfterTick (const WindowSize& s)
    {
        editor->setSize (s.width, s.height);
        ticks (1);
        return render (s.width, s.height);
    }
};

// One reading: how to show each of two values that differ only in the last
// digit drawn, and where on the window that reading is drawn.
struct Reading
{
    // Shown only in failure messages and in the generated test names.
    const char* name;
    // Called with false for the first value of a pair and with true for the second; each lambda
    // touches only the field of its own reading.
    std::function<void (VelkMorvikProcessor&, VelkMorvikEditor&, bool)> show;
    // Asked after the second render, so it uses the layout at the size under test.
    std::function<juce::Rectangle<int> (const VelkMorvikEditor&)> area;
};

// Looks a card's rectangle up in the editor's layout by the LabSlot value used as an index.
juce::Rectangle<int> slot (const VelkMorvikEditor& e, LabSlot s) { return e.layout.labSlots[(size_t) s]; }

// Each pair of values differs in the last digit written, for example -18.25 against -18.26, so a
// reading that is truncated or clipped renders the same both times.
const Reading kReadings[] = {
    { "RmsMain", [] (VelkMorvikProcessor& p, VelkMorvikEditor&, bool b) { p.trueRms = b ? -18.26f : -18.25f; },
      [] (const VelkMorvikEditor& e) { return slot (e, rmsSlot); } },
    { "RmsLeft", [] (VelkMorvikProcessor& p, VelkMorvikEditor&, bool b) { p.trueRmsL = b ? -17.42f : -17.41f; },
      [] (const VelkMorvikEditor& e) { return slot (e, rmsSlot); } },
    { "RmsRight", [] (VelkMorvikProcessor& p, VelkMorvikEditor&, bool b) { p.trueRmsR = b ? -19.08f : -19.07f; },
      [] (const VelkMorvikEditor& e) { return slot (e, rmsSlot); } },
    { "ShortTerm", [] (VelkMorvikProcessor& p, VelkMorvikEditor&, bool b) { p.lufsS = b ? -11.5f : -11.4f; },
      [] (const VelkMorvikEditor& e) { return slot (e, lufsSlot); } },
    // An integrated value of -10 or below used to push the range off the card.
    { "Integrated", [] (VelkMorvikProcessor& p, VelkMorvikEditor&, bool b) { p.lufsI = b ? -11.8f : -11.7f; },
      [] (const VelkMorvikEditor& e) { return slot (e, lufsSlot); } },
    { "LoudnessRange", [] (VelkMorvikProcessor& p, VelkMorvikEditor&, bool b) { p.lra = b ? 6.4f : 6.3f; },
      [] (const VelkMorvikEditor& e) { return slot (e, lufsSlot); } },
    { "VuLeft", [] (VelkMorvikProcessor& p, VelkMorvikEditor&, bool b) { p.vuL = b ? -3.3f : -3.2f; },
      [] (const VelkMorvikEditor& e) { return slot (e, vuLSlot).removeFromBottom (26); } },
    { "Correlation",
      [] (VelkMorvikProcessor& p, VelkMorvikEditor&, bool b) {
          // Both rings get the same sine samples in both renders, so the scope draws identically
          // and only the correlation figure can change between them.
          for (auto* ring : { &p.phaseFeed.left, &p.phaseFeed.right }) // something to correlate
              for (size_t i = 0; i < ring->size(); ++i)
                  (*ring)[i] = 0.25f * std::sin (0.05f * (float) i);
          p.phaseFeed.correlation = b ? 0.72f : 0.62f;
      },
      [] (const VelkMorvikEditor& e) {
          // The figures' row under the bar, right of the scope.
          const auto card = slot (e, phaseSlot);
          // For a card 198 tall, rh is 170 and the row's top is card.y + 23 + 50 + 48 = card.y +
          // 121; the row is 20 tall and spans the card's right half from its centre.
          const int rh = card.getHeight() - 28;
          return juce::Rectangle<int> (card.getCentreX(), card.getY() + 23 + (rh - 70) / 2 + 48, card.getWidth() / 2, 20);
      } },
    { "PeakLeft", [] (VelkMorvikProcessor& p, VelkMorvikEditor&, bool b) { p.peakL = b ? -12.4f : -12.3f; },
      [] (const VelkMorvikEditor& e) { return e.peakArea.withTop (e.peakArea.getBottom() - 8).withHeight (14); } },
    { "MeterSpeed",
      [] (VelkMorvikProcessor&, VelkMorvikEditor& e, bool b) { e.meterSpeedSlider.setValue (b ? 1.1 : 1.0, juce::sendNotificationSync); },
      [] (const VelkMorvikEditor& e) { return e.meterSpeedReadout->getBounds(); } },
};

class ReadingShows : public Legibility, public ::testing::WithParamInterface<std::tuple<Reading, WindowSize>> {};

TEST_P (ReadingShows, LastDigitIsDrawnFullSizeInsideItsPanel)
{
    const auto& [reading, size] = GetParam();
    // Companions beside the values under test, as a loud master shows them.
    host->trueRms = -18.25f;
    host->trueRmsL = -17.41f;
    host->trueRmsR = -19.07f;
    host->lufsS = -11.4f;
    host->lufsI = -11.7f;
    host->lra = 6.3f;

    // The false value is set before the first render and the true value before the second.
    reading.show (*host, *editor, false);
    const auto before = renderAfterTick (size);
    reading.show (*host, *editor, true);
    const auto after = renderAfterTick (size);

    // A digit cut to an ellipsis or clipped away draws the same either way.
    const auto area = reading.area (*editor);
    // More than 8 changed pixels rules out a digit that did not change, a box at least 7 tall
    // rules out a shrunken one, and containment in the area rules out one drawn past its panel.
    const auto change = changeBetween (before, after, area);
    EXPECT_GT (change.pixels, 8) << reading.name << " at " << sizeName (size);
    EXPECT_GE (change.bounds.getHeight(), 7) << reading.name << ": the changed digit is too small to read";
    EXPECT_TRUE (area.contains (change.bounds));
}

// Combine pairs every reading with both sizes, and the name lambda gives each instance a name such
// as "RmsMain_1436x700".
INSTANTIATE_TEST_SUITE_P (Both, ReadingShows, ::testing::Combine (::testing::ValuesIn (kReadings), ::testing::ValuesIn (kSizes)),
                          [] (const auto& named) {
                              return std::string (std::get<0> (named.param).name) + "_" + sizeName (std::get<1> (named.param));
                          });

class Sized : public Legibility, public ::testing::WithParamInterface<WindowSize> {};

TEST_P (Sized, HeaderMessageLeavesTheQrButtonInSightAndClickable)
{
    const auto s = GetParam();
    editor->setSize (s.width, s.height);
    editor->setVisible (true);
    // A 1000 ms hold keeps the panel visible for the checks that follow, which run well within it.
    editor->headerHud.show ("DITHER MODE", "Auto Black", 1000.0);
    ASSERT_TRUE (editor->headerHud.isVisible());

    EXPECT_FALSE (editor->headerHud.getBounds().intersects (editor->qrButton.getBounds()));
    // Hit-testing the button's centre has to land on the button itself, not on the header panel or
    // any other component.
    EXPECT_EQ (editor->getComponentAt (editor->qrButton.getBounds().getCentre()), &editor->qrButton);
    // The button's green caption is drawn, not covered by the panel.
    const auto image = render (s.width, s.height);
    int green = 0;
    const auto b = editor->qrButton.getBounds();
    // Counts strongly green, low-red pixels inside the button's bounds; more than 15 shows its
    // caption is actually drawn.
    for (int y = b.getY(); y < b.getBottom(); ++y)
        for (int x = b.getX(); x < b.getRight(); ++x)
            green += image.getPixelAt (x, y).getGreen() > 180 && image.getPixelAt (x, y).getRed() < 90 ? 1 : 0;
    EXPECT_GT (green, 15);
}

TEST_P (Sized, MeterSpeedBarIsOutlinedInTheHouseColour)
{
    const auto s = GetParam();
    const auto image = renderAfterTick (s);
    const auto bar = editor->meterSpeedSlider.getBounds();
    // The top edge, right of the filled part (1.0 of 0.5..2.0 fills a third).
    const auto edge = image.getPixelAt (bar.getX() + bar.getWidth() * 3 / 4, bar.getY());
    EXPECT_EQ (edge, house::kBoxOutline) << edge.toString();
}

TEST_P (Sized, ChoiceBoxesWriteEveryChoiceWhole)
{
    editor->setSize (GetParam().width, GetParam().height);
    for (auto* box : { &editor->ditherModeBox, &editor->bitDepthBox, &editor->peakHoldBox, &editor->rmsWindowBox })
    {
        // Child 0 of each box is taken to be the label that shows the selected text; a null result
        // stops this test at once.
        auto* label = dynamic_cast<juce::Label*> (box->getChildComponent (0));
        ASSERT_NE (label, nullptr);
        const auto room = (float) (label->getWidth() - label->getBorderSize().getLeftAndRight());
        const auto font = label->getFont();
        EXPECT_GE (font.getHeight(), 9.0f);
        for (int i = 0; i < box->getNumItems(); ++i)
        {
            // A label squeezes text down to 70 % of its width, then cuts it.
            const float needed = font.getStringWidthFloat (box->getItemText (i)) * 0.7f;
            EXPECT_LE (needed, room) << box->getItemText (i) << " in a box " << box->getWidth() << " wide";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Both, Sized, ::testing::ValuesIn (kSizes), [] (const auto& named) { return sizeName (named.param); });

//==============================================================================
// The status panel: every control, caption and toggle inside the panel and
// the window, none over another, at heights on both sides of the roomy layout.
class StatusPanelFits : public EditorFixture, public ::testing::WithParamInterface<WindowSize> {};

TEST_P (StatusPanelFits, EveryControlInViewAndClearOfTheOthers)
{
    const auto s = GetParam();
    editor->setSize (s.width, s.height);
    editor->setVisible (true);
    render (s.width, s.height); // the painter records the toggles' zones

    const auto panel = editor->statusArea;
    const auto& st = editor->layout.status;
    const std::pair<const char*, juce::Rectangle<int>> parts[] = {
        { "dither box", editor->ditherModeBox.getBounds() },
        { "bits box", editor->bitDepthBox.getBounds() },
        { "hold box", editor->peakHoldBox.getBounds() },
        { "window box", editor->rmsWindowBox.getBounds() },
        { "over reset", editor->resetOversButton.getBounds() },
        { "speed slider", editor->meterSpeedSlider.getBounds() },
        { "speed readout", editor->meterSpeedReadout->getBounds() },
        { "FACE", editor->faceZone },
        { "SPEED", editor->vuSpeedZone },
        { "DITHER", st.ditherCaption },
        { "METERING", st.meteringCaption },
        { "BITS", st.bitsCaption },
        { "RMS WINDOW", st.rmsWindowCaption },
        { "METER SPEED", st.meterSpeedCaption },
    };
    // With j starting at i + 1, each of the 91 pairs among the 14 parts is checked once, and every
    // part is also checked against the panel and the window's bottom edge.
    for (size_t i = 0; i < std::size (parts); ++i)
    {
        const auto& [name, r] = parts[i];
        EXPECT_TRUE (panel.contains (r)) << name << " " << r.toString() << " outside " << panel.toString();
        EXPECT_LE (r.getBottom(), s.height) << name;
        for (size_t j = i + 1; j < std::size (parts); ++j)
            EXPECT_FALSE (r.intersects (parts[j].second)) << name << " over " << parts[j].first;
    }
    // The toggles take their clicks themselves: nothing lies over them.
    for (auto zone : { editor->faceZone, editor->vuSpeedZone })
        EXPECT_EQ (editor->getComponentAt (zone.getCentre()), editor.get());
}

// Besides the two standard sizes, this adds heights close together at one width, a larger window
// and a wide, short one, so the checks cover both sides of the change in layout.
const WindowSize kStatusSizes[] = { { 1436, 700 }, { 1136, 500 }, { 1136, 666 }, { 1136, 667 }, { 2156, 1200 }, { 1600, 560 } };
INSTANTIATE_TEST_SUITE_P (Heights, StatusPanelFits, ::testing::ValuesIn (kStatusSizes),
                          [] (const auto& named) { return sizeName (named.param); });
} // namespace
