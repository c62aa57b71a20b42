// The editor's frame painting, the panel painters it calls with what each
// panel shows, and the clicks on the zones those painters record.
#include "editor/PluginEditor.h"

#include "editor/ui/HouseColours.h"
#include "editor/ui/LoudnessPanel.h"
#include "editor/ui/PanelText.h"
#include "editor/ui/PeakPanel.h"
#include "editor/ui/StatusPanel.h"
#include "processor/DeliveryProfile.h"

namespace
{
using namespace qvr::shell::house;

// Flips a 0/1 setting shared with the audio thread; returns the new value.
int toggleShared (std::atomic<int>& value)
{
    int old = value.load();
    while (! value.compare_exchange_weak (old, old == 0 ? 1 : 0)) {}
    return old == 0 ? 1 : 0;
}

float relaxed (const std::atomic<float>& v) { return v.load (std::memory_order_relaxed); }
} // namespace

//==============================================================================
void VelkMorvikEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const int header = qvr::shell::frame::kHeaderHeight;

    g.fillAll (kWindow);
    g.setColour (kHeaderBar);
    g.fillRect (0, 0, W, header);

    g.setColour (kGreen);
    g.setFont (qvr::shell::boldFont (28.0f));
    g.drawText ("VARNOLT", 16, 0, 400, header, juce::Justification::centredLeft, true);
    g.setFont (qvr::shell::plainFont (13.0f));
    g.drawText ("Velk's List", W - 160, 0, 150, header, juce::Justification::centredRight, false);

    g.setColour (kGreen.withAlpha (0.3f));
    g.drawHorizontalLine (header, 0.0f, (float) W);
    g.drawVerticalLine (layout.columnRuleX, (float) header + 1.0f, (float) H);

    drawLoudnessBlock (g, layout.loudnessArea);
    // The history display is the child `historyView`, drawn over this frame.

    g.setColour (kGreen.withAlpha (0.3f));
    g.drawHorizontalLine (layout.historyArea.getBottom(), 0.0f, (float) layout.columnRuleX);

    drawBalanceIndicator (g);
    drawPeakMeters (g, peakArea);
}

void VelkMorvikEditor::drawLoudnessBlock (juce::Graphics& g, juce::Rectangle<int> area)
{
    qvr::shell::LoudnessReadings r;
    r.momentary = displayLufs;
    r.shortTerm = displayLufsS;
    r.integrated = displayLufsI;
    r.range = displayLra;
    r.maxMomentary = displayLufsMaxM;
    r.truePeakMax = displayTpMax;
    r.target = relaxed (processorRef.lufsTarget);
    r.autoReset = processorRef.lufsAutoReset.load();
    const auto zones = qvr::shell::drawLoudnessBlock (g, area, r);
    autoResetZone = zones.autoReset;
    integratedResetZone = zones.integratedReset;

    g.setColour (kGreen);
    g.setFont (qvr::shell::boldFont (13.0f));
    g.drawText ("PROFILE", layout.profileCaption, juce::Justification::centredLeft, false);
}

void VelkMorvikEditor::setUpProfileBox()
{
    profileBox.setColour (juce::ComboBox::backgroundColourId, kBoxBackground);
    profileBox.setColour (juce::ComboBox::textColourId, kGreen);
    profileBox.setColour (juce::ComboBox::outlineColourId, kBoxOutline);
    profileBox.setColour (juce::ComboBox::arrowColourId, kGreen);
    profileBox.addItem ("none", 1);
    for (int choice = 1; choice < qvr::processor::profileChoices(); ++choice)
        profileBox.addItem (qvr::processor::profileName (choice), choice + 1);
    profileBox.setSelectedId (processorRef.deliveryProfile.load() + 1, juce::dontSendNotification);
    profileBox.setTooltip ("PROFILE - the delivery profile the session report checks (/report.png, /report.pdf)");
    profileBox.onChange = [this] {
        const int choice = profileBox.getSelectedId() - 1;
        if (choice < 0 || choice == processorRef.deliveryProfile.load())
            return;
        processorRef.deliveryProfile.store (choice);
        headerHud.show ("PROFILE", profileBox.getText(), 300.0);
    };
    addAndMakeVisible (profileBox);
}

void VelkMorvikEditor::followProfile()
{
    // The page (through the message thread) and a restored state change the
    // choice too; the box shows it without calling onChange back.
    const int choice = processorRef.deliveryProfile.load();
    if (profileBox.getSelectedId() != choice + 1)
    {
        profileBox.setSelectedId (choice + 1, juce::dontSendNotification);
        headerHud.show ("PROFILE", profileBox.getText(), 0.0);
    }
}

qvr::shell::HistoryRing VelkMorvikEditor::historyRing() const
{
    return { processorRef.history.data(), (int) processorRef.history.size(), processorRef.historyWritePos.load (std::memory_order_relaxed),
             processorRef.historyCount.load (std::memory_order_relaxed) };
}

void VelkMorvikEditor::drawHistoryDisplay (juce::Graphics& g, juce::Rectangle<int> area)
{
    historyDisplay.draw (g, area, historyRing());
}

void VelkMorvikEditor::drawBalanceIndicator (juce::Graphics& g)
{
    // Drawn from the layout that placed the panel's controls in resized();
    // the toggles' zones are recorded as drawn.
    faceZone = layout.status.faceZone;
    vuSpeedZone = layout.status.vuSpeedZone;
    qvr::shell::drawStatusPanel (g, layout.status, processorRef.vuFace.load() == 1, processorRef.vuSpeed.load() == 1);
}

void VelkMorvikEditor::drawPeakMeters (juce::Graphics& g, juce::Rectangle<int> area)
{
    const qvr::shell::PeakChannel left { displayPeakL, relaxed (processorRef.holdPeakL),
                                         processorRef.overL.load (std::memory_order_relaxed), overFlashL };
    const qvr::shell::PeakChannel right { displayPeakR, relaxed (processorRef.holdPeakR),
                                          processorRef.overR.load (std::memory_order_relaxed), overFlashR };
    qvr::shell::drawPeakMeters (g, area, left, right);
}

void VelkMorvikEditor::drawLEDMeter (juce::Graphics& g, juce::Rectangle<int> area, float level, float peak, bool showPeak)
{
    qvr::shell::drawLEDMeter (g, area, level, peak, showPeak);
}

//==============================================================================
bool VelkMorvikEditor::clickAt (juce::Point<int> pos)
{
    if (autoResetZone.contains (pos))
    {
        bool old = processorRef.lufsAutoReset.load();
        while (! processorRef.lufsAutoReset.compare_exchange_weak (old, ! old)) {}
        headerHud.show ("LUFS AUTO RESET", old ? "OFF" : "ON", 300.0);
        return true;
    }
    if (integratedResetZone.contains (pos))
    {
        processorRef.resetIntegrated();
        headerHud.show ("INTEGRATED LUFS", "RESET", 300.0);
        return true;
    }
    if (vuSpeedZone.contains (pos))
    {
        headerHud.show ("VU SPEED", toggleShared (processorRef.vuSpeed) == 1 ? "TRADITIONAL" : "MD", 300.0);
        return true;
    }
    if (faceZone.contains (pos))
    {
        headerHud.show ("FACE", toggleShared (processorRef.vuFace) == 1 ? "TRADITIONAL" : "MD", 300.0);
        return true;
    }
    return false;
}

void VelkMorvikEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! clickAt (e.getPosition()))
        juce::AudioProcessorEditor::mouseDown (e);
}
