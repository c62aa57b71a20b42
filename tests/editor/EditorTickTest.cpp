/*
 * Drives the editor one tick at a time and checks what each tick shows. It covers the opening
 * tip's countdown, header announcements of choice changes from any thread or source, and the
 * profile box following the processor both ways. It also covers the over flash, peak smoothing,
 * and the QR card's timing, label, toggling and place. The fixture's ticks(), open() and
 * setParameter() steer the editor and processor, and pumpMessages() delivers whatever they post to
 * the message thread.
 */
#include "EditorFixture.h"
#include "processor/DeliveryProfile.h"

#include <thread>

namespace
{
using editor_testing::EditorFixture;
using editor_testing::pumpMessages;

class EditorTick : public EditorFixture {};

TEST_F (EditorTick, OpeningTipRunsFullSizeThenClosesThenStops)
{
    auto& tip = editor->tipOverlay;
    EXPECT_TRUE (tip.active);
    EXPECT_TRUE (VelkMorvikEditor::openingTips().contains (tip.text));
    // Trace: 210 - 179 leaves 31 frames, still full size, and 30 more leave 1, the last closing
    // frame. The tip stays active at 0 and drops out one tick later.
    EXPECT_EQ (tip.framesLeft, 210);

    ticks (179);
    EXPECT_EQ (tip.framesLeft, 31); // still full size
    ticks (30);
    EXPECT_EQ (tip.framesLeft, 1); // last closing frame
    EXPECT_TRUE (tip.active);
    ticks (1);
    EXPECT_EQ (tip.framesLeft, 0); // nothing drawn from here
    ticks (1);
    EXPECT_FALSE (tip.active);
    ticks (100);
    EXPECT_FALSE (tip.active);
}

TEST_F (EditorTick, MeterSpeedAnnouncedOnceAfterOpeningAndResetToStandard)
{
    host->meterSpeed.store (2.0f);
    // Reopening must announce the meter speed, and that announcement is posted, so pumpMessages()
    // is needed before the HUD shows it.
    open(); // a second opening: the processor's speed goes back to 1.0
    EXPECT_FLOAT_EQ (host->meterSpeed.load(), 1.0f);
    pumpMessages();
    EXPECT_EQ (editor->headerHud.getTitle(), "METER SPEED");
    EXPECT_EQ (editor->headerHud.getValue(), "1.0 x");
}

// Where a choice change comes from must not matter.
struct ChangeSource
{
    const char* name;
    std::function<void (VelkMorvikEditor&, VelkMorvikProcessor&)> apply;
};

// Turns a choice index into the parameter's normalised value, so every source below sets the same
// mode.
void setIndex (VelkMorvikProcessor& p, const char* id, int index)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 ((float) index));
}

// ComboBox ids are one above the choice index, so id 4 and index 3 name the same "Auto Black"
// mode.
const ChangeSource changeSources[] = {
    { "ComboBox", [] (VelkMorvikEditor& e, VelkMorvikProcessor&) { e.ditherModeBox.setSelectedId (4, juce::sendNotificationSync); } },
    { "Host", [] (VelkMorvikEditor&, VelkMorvikProcessor& p) { setIndex (p, "ditherMode", 3); } },
    { "HostOtherThread", [] (VelkMorvikEditor&, VelkMorvikProcessor& p) { std::thread ([&p] { setIndex (p, "ditherMode", 3); }).join(); } },
    { "RemotePostedToMessageThread",
      [] (VelkMorvikEditor&, VelkMorvikProcessor& p) {
          // callAsync only queues the change, and pumpMessages() runs it before the tick.
          juce::MessageManager::callAsync ([&p] { setIndex (p, "ditherMode", 3); });
          pumpMessages();
      } },
};

class EditorChoiceSource : public EditorFixture, public ::testing::WithParamInterface<ChangeSource> {};

TEST_P (EditorChoiceSource, ChoiceChangeIsAnnouncedAtTheNextTick)
{
    pumpMessages(); // let the opening "METER SPEED" message pass
    // The first tick takes the current values as its baseline, so nothing is announced yet.
    ticks (1);      // first look only records
    EXPECT_NE (editor->headerHud.getTitle(), "DITHER MODE");

    GetParam().apply (*editor, *host);
    ticks (1);
    EXPECT_EQ (editor->headerHud.getTitle(), "DITHER MODE");
    EXPECT_EQ (editor->headerHud.getValue(), "Auto Black");
    EXPECT_TRUE (editor->headerHud.isVisible());
}

INSTANTIATE_TEST_SUITE_P (Sources, EditorChoiceSource, ::testing::ValuesIn (changeSources),
                          [] (const auto& named) { return std::string (named.param.name); });

TEST_F (EditorTick, FirstTickOnlyRecordsAndLastChangeInOrderWins)
{
    pumpMessages();
    // Changed before the first tick: recorded, not announced.
    setParameter ("peakHold", 3);
    ticks (1);
    EXPECT_EQ (editor->headerHud.getTitle(), "METER SPEED");

    // A preset moving three of them at once: "RMS WINDOW" is last in order.
    setParameter ("rmsWindow", 0);
    setParameter ("ditherBits", 1);
    setParameter ("ditherMode", 2);
    ticks (1);
    EXPECT_EQ (editor->headerHud.getTitle(), "RMS WINDOW");
    EXPECT_EQ (editor->headerHud.getValue(), "100ms");

    // A tiny move of the normalised value is no change.
    auto* bits = host->parameters.getParameter ("ditherBits");
    // A 0.0005 shift of the normalised value stays under the change threshold, and peakHold is set
    // to the 3 it already holds, so the title must not move.
    bits->setValueNotifyingHost (bits->getValue() + 0.0005f);
    setParameter ("peakHold", 3);
    ticks (1);
    EXPECT_EQ (editor->headerHud.getTitle(), "RMS WINDOW");

    setParameter ("ditherBits", 1);
    setParameter ("peakHold", 0);
    ticks (1);
    // peakHold index 0 reads "0.5s".
    EXPECT_EQ (editor->headerHud.getTitle(), "PEAK HOLD");
    EXPECT_EQ (editor->headerHud.getValue(), "0.5s");
}

// The delivery profile has two writers besides the box: the page (applied on
// the message thread) and a restored state. The box follows them without
// writing back; a choice in the box reaches the processor at once.
TEST_F (EditorTick, ProfileBoxAndProcessorFollowEachOther)
{
    // Choice 0 is "none", so both named profiles must have positive indices, and box ids are the
    // choice plus one.
    const int podcast = qvr::processor::profileChoiceOf ("podcast");
    const int streaming = qvr::processor::profileChoiceOf ("streaming");
    ASSERT_GT (podcast, 0);
    ASSERT_GT (streaming, 0);
    EXPECT_EQ (editor->profileBox.getNumItems(), qvr::processor::profileChoices());
    EXPECT_EQ (editor->profileBox.getText(), "none");

    // A synchronous notification writes the processor and announces at once, without a tick.
    editor->profileBox.setSelectedId (podcast + 1, juce::sendNotificationSync);
    EXPECT_EQ (host->deliveryProfile.load(), podcast);
    EXPECT_EQ (editor->headerHud.getTitle(), "PROFILE");
    EXPECT_EQ (editor->headerHud.getValue(), "podcast");

    // A write from the processor side reaches the box and HUD at the next tick, and the processor
    // value must stay as written, so the box does not write back.
    host->deliveryProfile = streaming;
    ticks (1);
    EXPECT_EQ (editor->profileBox.getText(), "streaming");
    EXPECT_EQ (editor->headerHud.getValue(), "streaming");
    EXPECT_EQ (host->deliveryProfile.load(), streaming);

    host->deliveryProfile = 0;
    ticks (1);
    EXPECT_EQ (editor->profileBox.getText(), "none");

    // An editor opened later shows the choice from the start.
    host->deliveryProfile = podcast;
    open();
    EXPECT_EQ (editor->profileBox.getText(), "podcast");
}

TEST_F (EditorTick, DcRemoveIsAnnouncedOnOpeningOnlyWhenOn)
{
    // With dcRemove off, a fresh editor announces nothing.
    EXPECT_TRUE (editor->headerHud.getTitle().isEmpty());

    // This change is announced at once, without waiting for a tick.
    setParameter ("dcRemove", 1);
    EXPECT_EQ (editor->headerHud.getTitle(), "DC REMOVE");
    EXPECT_EQ (editor->headerHud.getValue(), "ON");

    open();
    EXPECT_EQ (editor->headerHud.getTitle(), "DC REMOVE");
    EXPECT_EQ (editor->headerHud.getValue(), "ON");

    setParameter ("dcRemove", 0);
    EXPECT_EQ (editor->headerHud.getValue(), "OFF");
}

TEST_F (EditorTick, OverFlashesForFourteenPaintsPerChannel)
{
    // The count rising from 0 to 1 is one new over on the right channel only.
    host->overR.store (1);
    int flashingPaints = 0;
    for (int i = 0; i < 40; ++i)
    {
        editor->tick();
        EXPECT_EQ (editor->overFlashL, 0);
        if (editor->overFlashR > 0)
            ++flashingPaints;
    }
    // The flash lasts 14 of the 40 ticks, and the left counter never lights.
    EXPECT_EQ (flashingPaints, 14);

    // No new over, no new flash; a further over flashes again.
    ticks (5);
    EXPECT_EQ (editor->overFlashR, 0);
    // Going from 1 to 3 is a rise, so the flash restarts at its full 14.
    host->overR.store (3);
    editor->tick();
    EXPECT_EQ (editor->overFlashR, 14);
}

TEST_F (EditorTick, ResetClearsOversAndANewOverFlashesAgain)
{
    host->overL.store (5);
    host->overR.store (2);
    ticks (20);
    editor->resetOversButton.onClick();
    EXPECT_EQ (host->overL.load(), 0);
    EXPECT_EQ (host->overR.load(), 0);
    // After the reset both counts are 0, and the rise back to 1 below must still be seen as a new
    // over.
    ticks (1);
    EXPECT_EQ (editor->overFlashL, 0);

    host->overL.store (1);
    ticks (1);
    EXPECT_EQ (editor->overFlashL, 14);
}

TEST_F (EditorTick, PeakSmoothingFollowsAtStandardSpeedAndLagsWhenSlow)
{
    pumpMessages(); // the slider's first notification sets the smoothing
    host->peakL.store (-6.0f);
    ticks (1);
    EXPECT_FLOAT_EQ (editor->displayPeakL, -6.0f);

    editor->meterSpeedSlider.setValue (0.5, juce::sendNotificationSync);
    host->peakL.store (-36.0f);
    ticks (1);
    // At slider 0.5 the display moves 0.3 of the gap per tick: -6 + (-30 × 0.3) = -15 dB, while at
    // standard speed it lands on the target at once.
    EXPECT_NEAR (editor->displayPeakL, -6.0f + (-30.0f) * 0.3f, 1e-4);
}

//==============================================================================
class EditorQr : public EditorFixture {};

TEST_F (EditorQr, ButtonShowsCardForSevenSecondsCentredWithTheAddress)
{
    auto& card = editor->qrOverlay;
    EXPECT_FALSE (card.isVisible());
    editor->qrButton.triggerClick();
    pumpMessages();

    ASSERT_TRUE (card.isVisible());
    // Centred in 1436×700: (1436 - 280) / 2 = 578 and (700 - 316) / 2 = 192.
    EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (578, 192, 280, 316));
    EXPECT_EQ (card.url, editor_testing::kTestAddress);

    // The card is shown for 420 ticks: visible after 419, gone at the 420th, with the counter at
    // zero.
    ticks (419);
    EXPECT_TRUE (card.isVisible());
    ticks (1);
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (editor->qrTicksLeft, 0);
}

TEST_F (EditorQr, CardNamesTheInstanceByItsTrackAsItIsWhenOpened)
{
    auto& card = editor->qrOverlay;
    editor->toggleQr();
    EXPECT_EQ (card.label, juce::String::fromUTF8 (host->getInstanceLabel().c_str()));
    EXPECT_TRUE (card.label.endsWith (" " + juce::String (host->getServerPort()))) << card.label;

    VelkMorvikProcessor::TrackProperties track;
    track.name = "Master Bus";
    host->updateTrackProperties (track);
    // The label is read when the card opens, so hiding and reopening it picks up the new track
    // name.
    editor->toggleQr();
    editor->toggleQr();
    EXPECT_EQ (card.label, "Master Bus");
    // An empty track name is sent again afterwards.
    track.name = {};
    host->updateTrackProperties (track);
}

TEST_F (EditorQr, SecondPressHidesThirdShowsForFullTime)
{
    auto& card = editor->qrOverlay;
    editor->toggleQr();
    ticks (100);
    // A press while shown hides the card and zeroes the counter, and the next press restarts the
    // full 420.
    editor->toggleQr();
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (editor->qrTicksLeft, 0);

    editor->toggleQr();
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (editor->qrTicksLeft, 420);
}

TEST_F (EditorQr, ClickOnCardHidesIt)
{
    editor->toggleQr();
    ASSERT_TRUE (editor->qrOverlay.onClick != nullptr);
    editor->qrOverlay.onClick();
    EXPECT_FALSE (editor->qrOverlay.isVisible());
    EXPECT_EQ (editor->qrTicksLeft, 0);
}

TEST_F (EditorQr, ClickOnAnyLabCardTogglesTheCard)
{
    // Each card sits at its place in the row and takes the click itself.
    std::vector<juce::Component*> cards { editor->vuMeterL.get(), editor->vuMeterR.get(), editor->rmsMeter.get(),
                                          editor->lufsMeter.get(), editor->phaseMeter.get(), editor->rtaMeter.get() };
    for (size_t i = 0; i < cards.size(); ++i)
    {
        auto* card = cards[i];
        ASSERT_NE (card, nullptr);
        // The cards must sit in layout.labSlots in the same order as this list.
        EXPECT_EQ (card->getBounds(), editor->layout.labSlots[i]) << i;
        EXPECT_TRUE (card->isVisible()) << i;

        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> centre ((float) card->getWidth() / 2.0f, (float) card->getHeight() / 2.0f);
        // Down and up share one place and time with one click, so the event counts as a click
        // without a drag.
        const juce::MouseEvent release (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      card, card, now, centre, now, 1, false);
        const bool wasVisible = editor->qrOverlay.isVisible();
        card->mouseUp (release); // a click without a drag
        EXPECT_NE (editor->qrOverlay.isVisible(), wasVisible) << i;
    }
}

TEST_F (EditorQr, CardPlaceIsNotUpdatedOnResize)
{
    editor->setSize (1136, 500);
    editor->toggleQr();
    // At 1136×500 the centre is (1136 - 280) / 2 = 428 and (500 - 316) / 2 = 92, and growing the
    // window leaves it at 428 instead of 578.
    EXPECT_EQ (editor->qrOverlay.getBounds(), juce::Rectangle<int> (428, 92, 280, 316));
    editor->setSize (1436, 700);
    EXPECT_EQ (editor->qrOverlay.getX(), 428);
}
} // namespace
