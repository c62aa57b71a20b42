#include "EditorFixture.h"
#include "editor/ui/EditorLayout.h"

namespace
{
using R = juce::Rectangle<int>;
using namespace qvr::shell;

struct LayoutCase
{
    int width, height;
    R status, peaks;
    R vuL, vuR, rms, lufs, rta, phase;
    R ditherMode, bitDepth, peakHold, rmsWindow, resetOvers, slider, readout, qrButton, hud;
};

const LayoutCase layoutCases[] = {
    { 1436, 700, { 10, 432, 220, 258 }, { 1082, 432, 108, 258 },
      { 238, 463, 149, 196 }, { 395, 463, 149, 196 }, { 552, 463, 110, 196 }, { 670, 463, 144, 196 },
      { 822, 463, 104, 196 }, { 934, 463, 140, 196 },
      { 10, 450, 96, 24 }, { 10, 498, 96, 24 }, { 118, 450, 96, 24 }, { 118, 498, 96, 24 }, { 118, 546, 70, 24 },
      { 10, 588, 220, 20 }, { 10, 611, 220, 20 }, { 1142, 6, 46, 24 }, { 854, 3, 280, 30 } },
    { 1136, 500, { 10, 316, 165, 174 }, { 809, 316, 81, 174 },
      { 181, 329, 110, 147 }, { 297, 329, 110, 147 }, { 413, 329, 82, 147 }, { 501, 329, 107, 147 },
      { 614, 329, 78, 147 }, { 698, 329, 105, 147 },
      // A short window packs the status panel: the over reset beside the speed
      // caption, the readout beside the slider.
      { 10, 331, 72, 22 }, { 10, 371, 72, 22 }, { 91, 331, 72, 22 }, { 91, 371, 72, 22 }, { 105, 396, 70, 20 },
      { 10, 419, 106, 20 }, { 120, 419, 55, 20 }, { 842, 6, 46, 24 }, { 554, 3, 280, 30 } },
};

class EditorLayout : public editor_testing::EditorFixture, public ::testing::WithParamInterface<LayoutCase> {};
class EditorProfileRow : public editor_testing::EditorFixture {};

TEST_P (EditorLayout, PlacesEveryPanelAndControl)
{
    const auto& c = GetParam();
    editor->setSize (c.width, c.height);

    EXPECT_EQ (editor->statusArea, c.status);
    EXPECT_EQ (editor->peakArea, c.peaks);
    const auto& cards = editor->layout.labSlots;
    EXPECT_EQ (cards[vuLSlot], c.vuL);
    EXPECT_EQ (cards[vuRSlot], c.vuR);
    EXPECT_EQ (cards[rmsSlot], c.rms);
    EXPECT_EQ (cards[lufsSlot], c.lufs);
    EXPECT_EQ (cards[rtaSlot], c.rta);
    EXPECT_EQ (cards[phaseSlot], c.phase);

    EXPECT_EQ (editor->ditherModeBox.getBounds(), c.ditherMode);
    EXPECT_EQ (editor->bitDepthBox.getBounds(), c.bitDepth);
    EXPECT_EQ (editor->peakHoldBox.getBounds(), c.peakHold);
    EXPECT_EQ (editor->rmsWindowBox.getBounds(), c.rmsWindow);
    EXPECT_EQ (editor->resetOversButton.getBounds(), c.resetOvers);
    EXPECT_EQ (editor->meterSpeedSlider.getBounds(), c.slider);
    EXPECT_EQ (editor->meterSpeedReadout->getBounds(), c.readout);
    EXPECT_EQ (editor->qrButton.getBounds(), c.qrButton);
    EXPECT_EQ (editor->headerHud.getBounds(), c.hud);
    EXPECT_TRUE (editor->dcRemoveButton.getBounds().isEmpty());
    EXPECT_FALSE (editor->dcRemoveButton.isVisible());
    EXPECT_EQ (editor->tipOverlay.getBounds(), R (0, 0, c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P (Sizes, EditorLayout, ::testing::ValuesIn (layoutCases),
                          [] (const auto& named) { return std::to_string (named.param.width) + "x" + std::to_string (named.param.height); });

// The profile row closes the loudness column at every size the editor
// allows: inside the column, and on ground the loudness panel leaves empty
// even with every reading showing (the true-peak line lit as an over).
TEST_F (EditorProfileRow, ProfileRowSitsOnEmptyGroundInTheLoudnessColumn)
{
    host->lufsI = -14.0f;
    host->lufsMaxM = -8.0f;
    host->tpMax = 0.5f;
    for (const auto& [w, h] : { std::pair { 1136, 500 }, std::pair { 1436, 700 }, std::pair { 2156, 1200 } })
    {
        editor->setSize (w, h);
        editor->tick();
        const auto& L = editor->layout;
        const auto row = L.profileCaption.getUnion (L.profileBox);
        EXPECT_TRUE (L.loudnessArea.reduced (8, 6).contains (row)) << w << "x" << h;
        EXPECT_EQ (editor->profileBox.getBounds(), L.profileBox);
        EXPECT_GE (L.profileBox.getWidth(), 120) << w << "x" << h;

        // Painted without the box and its caption, the row's ground is the window's.
        editor->profileBox.setVisible (false);
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }
        editor->profileBox.setVisible (true);
        const auto background = image.getPixelAt (row.getRight() - 1, row.getY() - 2);
        for (int y = row.getY() - 4; y < row.getBottom(); ++y)
            for (int x = L.profileBox.getX(); x < row.getRight(); ++x)
                ASSERT_EQ (image.getPixelAt (x, y), background) << w << "x" << h << " at " << x << "," << y;
    }
}

TEST (EditorLayoutRow, NarrowRowGivesLaterCardsWhatIsLeft)
{
    // 500 wide: the row is 135 units from x 60; the VU cards keep their
    // 60-unit floor and the later cards share what remains, down to nothing.
    const auto L = computeLayout (500, 500);
    const auto& cards = L.labSlots;
    const std::pair<LabSlot, int> expected[] = {
        { vuLSlot, 60 }, { vuRSlot, 60 }, { rmsSlot, 11 }, { lufsSlot, 0 }, { rtaSlot, 0 },
    };
    EXPECT_EQ (cards[vuLSlot].getX(), 60);
    for (const auto& [card, width] : expected)
    {
        EXPECT_EQ (cards[card].getWidth(), width) << labSlotTitle (card);
        EXPECT_LE (cards[card].getRight(), 60 + 135) << labSlotTitle (card);
    }
    EXPECT_GE (cards[phaseSlot].getX(), 60 + 135);
}

TEST (EditorLayoutRow, MissingCardLeavesItsWidthToTheNext)
{
    std::array<bool, kNumLabSlots> present { true, true, false, true, true, true };
    const auto full = computeLayout (1436, 700);
    const auto L = computeLayout (1436, 700, present);
    EXPECT_TRUE (L.labSlots[rmsSlot].isEmpty());
    // The loudness card moves into the RMS card's place; the spectrum grows.
    EXPECT_EQ (L.labSlots[lufsSlot].getX(), full.labSlots[rmsSlot].getX());
    EXPECT_EQ (L.labSlots[rtaSlot].getRight(), full.labSlots[rtaSlot].getRight());
    EXPECT_EQ (L.labSlots[rtaSlot].getWidth(), 104 + 110 + 8);
}

} // namespace
