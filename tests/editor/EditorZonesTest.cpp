/*
 * Checks the editor's clickable zones, rectangles that exist only once the editor has painted and
 * that clickAt() tests. Each toggle zone is reached through a pointer to member and read back
 * through a processor getter. A Snapshot of every setting a click could change proves that clicks
 * outside the zones, or before the first paint, change nothing. The opening tip is also checked to
 * let clicks through to the controls under it.
 */
#include "EditorFixture.h"

namespace
{
using editor_testing::EditorFixture;
using Zone = juce::Rectangle<int> VelkMorvikEditor::*;

// zone points at one of the editor's rectangles, and state reads the matching processor setting as
// an int so that any two states can be compared.
struct ToggleZoneCase
{
    const char* name;
    Zone zone;
    std::function<int (VelkMorvikProcessor&)> state;
    const char* title;
    const char* firstValue;
    const char* secondValue;
};

const ToggleZoneCase toggleZones[] = {
    { "Auto", &VelkMorvikEditor::autoResetZone, [] (VelkMorvikProcessor& p) { return p.lufsAutoReset.load() ? 1 : 0; }, "LUFS AUTO RESET", "OFF", "ON" },
    { "Speed", &VelkMorvikEditor::vuSpeedZone, [] (VelkMorvikProcessor& p) { return p.vuSpeed.load(); }, "VU SPEED", "TRADITIONAL", "MD" },
    { "Face", &VelkMorvikEditor::faceZone, [] (VelkMorvikProcessor& p) { return p.vuFace.load(); }, "FACE", "TRADITIONAL", "MD" },
};

struct Snapshot
{
    bool autoReset;
    int vuSpeed, vuFace;
    float lufsI;
    bool resetRequested;
    bool qrShown;
    juce::String hudTitle;
    // lufsI is compared exactly, which is right here because an untouched value stays bit for bit
    // the same.
    bool operator== (const Snapshot& o) const
    {
        return autoReset == o.autoReset && vuSpeed == o.vuSpeed && vuFace == o.vuFace && lufsI == o.lufsI
            && resetRequested == o.resetRequested && qrShown == o.qrShown && hudTitle == o.hudTitle;
    }
};

class EditorZones : public EditorFixture
{
protected:
    Snapshot snapshot()
    {
        return { host->lufsAutoReset.load(), host->vuSpeed.load(), host->vuFace.load(), host->lufsI.load(),
                 host->resetRequested.load(), editor->qrOverlay.isVisible(), editor->headerHud.getTitle() };
    }
};

class EditorToggleZone : public EditorZones, public ::testing::WithParamInterface<ToggleZoneCase> {};

TEST_P (EditorToggleZone, ClickTogglesTheSettingAndAnnouncesTheNewState)
{
    const auto& c = GetParam();
    // Rendering first fills in the zones, since before any paint they catch no clicks.
    render (1436, 700);
    const auto zone = (*editor).*(c.zone);
    ASSERT_FALSE (zone.isEmpty());
    const int before = c.state (*host);

    EXPECT_TRUE (editor->clickAt (zone.getCentre()));
    EXPECT_NE (c.state (*host), before);
    EXPECT_EQ (editor->headerHud.getTitle(), c.title);
    EXPECT_EQ (editor->headerHud.getValue(), c.firstValue);

    // Zones are half-open: the last row and column belong to them, the next do not.
    EXPECT_TRUE (editor->clickAt (zone.getBottomRight() - juce::Point<int> (1, 1)));
    EXPECT_EQ (c.state (*host), before);
    EXPECT_EQ (editor->headerHud.getValue(), c.secondValue);
}

INSTANTIATE_TEST_SUITE_P (Zones, EditorToggleZone, ::testing::ValuesIn (toggleZones),
                          [] (const auto& named) { return std::string (named.param.name); });

TEST_F (EditorZones, ZonesSitWhereThePanelsDrawThem)
{
    render (1436, 700);
    // Figures for the 1436×700 window.
    EXPECT_EQ (editor->faceZone, juce::Rectangle<int> (10, 644, 220, 20));
    EXPECT_EQ (editor->vuSpeedZone, juce::Rectangle<int> (10, 670, 220, 20));
    EXPECT_EQ (editor->autoResetZone, juce::Rectangle<int> (1209, 510, 64, 26));
    EXPECT_EQ (editor->integratedResetZone, juce::Rectangle<int> (1338, 510, 90, 26));
}

TEST_F (EditorZones, ResetRestartsIntegratedLoudness)
{
    render (1436, 700);
    host->lufsI.store (-14.0f);
    host->lra.store (6.0f);
    host->tpMax.store (-0.3f);
    EXPECT_TRUE (editor->clickAt (editor->integratedResetZone.getCentre()));
    // The reset writes the floor values straight away and also flags the processor through
    // resetRequested.
    EXPECT_EQ (host->lufsI.load(), -100.0f);
    EXPECT_EQ (host->lra.load(), 0.0f);
    EXPECT_EQ (host->tpMax.load(), -100.0f);
    EXPECT_TRUE (host->resetRequested.load());
    EXPECT_EQ (editor->headerHud.getTitle(), "INTEGRATED LUFS");
    EXPECT_EQ (editor->headerHud.getValue(), "RESET");
}

TEST_F (EditorZones, FaceReachesTheVuCardsAtTheNextTick)
{
    render (1436, 700);
    editor->clickAt (editor->faceZone.getCentre());
    // The click changes the processor at once, but the VU cards only take the face on the next
    // tick.
    EXPECT_FALSE (editor->traditionalFace);
    editor->tick();
    EXPECT_TRUE (editor->traditionalFace);
}

TEST_F (EditorZones, NothingReactsBeforeTheFirstPaint)
{
    const auto before = snapshot();
    // At 1436×700 (1240, 520), (100, 680) and (100, 654) fall inside the auto, speed and face
    // zones, yet they catch no clicks here because no paint has run.
    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (1240, 520), juce::Point<int> (100, 680), juce::Point<int> (100, 654) })
        EXPECT_FALSE (editor->clickAt (p));
    EXPECT_TRUE (snapshot() == before);
}

TEST_F (EditorZones, ClickOutsideEveryZoneChangesNothing)
{
    render (1436, 700);
    const auto before = snapshot();
    // Header, history, between the two loudness buttons, under the status strips.
    for (auto p : { juce::Point<int> (600, 18), juce::Point<int> (400, 200), juce::Point<int> (1300, 520), juce::Point<int> (120, 667),
                    juce::Point<int> (1273, 520) })
        EXPECT_FALSE (editor->clickAt (p)) << p.toString();
    EXPECT_TRUE (snapshot() == before);
}

TEST_F (EditorZones, OpeningTipNeverBlocksClicks)
{
    ASSERT_TRUE (editor->tipOverlay.active);
    // getComponentAt finds nothing in a hidden component, so the editor is made visible first.
    editor->setVisible (true);
    bool self = true, children = true;
    editor->tipOverlay.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &editor->ditherModeBox, &editor->resetOversButton,
                                                                         &editor->meterSpeedSlider, &editor->qrButton })
    {
        auto* hit = editor->getComponentAt (c->getBounds().getCentre());
        // The hit may be a child of the control rather than the control itself.
        EXPECT_TRUE (hit == c || c->isParentOf (hit)) << c->getName();
    }
}
} // namespace
