#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where everything in the editor window goes, as a pure function of the
// window's size (in unscaled units). The editor places its children from it
// and the panel painters draw into its rectangles.
namespace qvr::shell
{
// The lab meter row, left to right as placed (the phase scope sits apart,
// right of the spectrum display).
enum LabSlot
{
    vuLSlot,
    vuRSlot,
    rmsSlot,
    lufsSlot,
    phaseSlot,
    rtaSlot,
    kNumLabSlots
};

// The caption of the card in each slot.
const char* labSlotTitle (LabSlot slot);

namespace frame
{
constexpr int kHeaderHeight = 36;  // header bar; its rule is the row below it
constexpr int kColumnRule = 236;   // x of the loudness column's rule, from the right edge
constexpr int kDesignWidth = 1200; // width left of the column at which every panel has its design size
constexpr double kHistoryShare = 0.58; // of the height below the header

// Horizontal scale of the panels below the history: 1 at the default width.
double scale (int width);
// Height of the history display.
int historyHeight (int height);
} // namespace frame

// The controls and captions of the status panel.
struct StatusLayout
{
    juce::Rectangle<int> ditherModeBox, bitDepthBox, peakHoldBox, rmsWindowBox, resetOversButton;
    juce::Rectangle<int> meterSpeedSlider, meterSpeedReadout;
    juce::Rectangle<int> ditherCaption, meteringCaption, bitsCaption, rmsWindowCaption, meterSpeedCaption;
    juce::Rectangle<int> faceZone, vuSpeedZone;
};

// The status panel's controls, captions and toggles inside `area`, with `scale`
// the lower band's horizontal scale. A panel shorter than
// `kRoomyStatusHeight` (windows up to 666 high) packs its rows tighter so
// that no control hides under another or leaves the window.
StatusLayout layStatus (juce::Rectangle<int> area, double scale);
constexpr int kRoomyStatusHeight = 245;

// Every rectangle the editor hands out for a window of W x H units.
struct EditorLayout
{
    int historyHeight = 0;
    int columnRuleX = 0;
    juce::Rectangle<int> historyArea, loudnessArea;
    juce::Rectangle<int> statusArea, peakArea;
    std::array<juce::Rectangle<int>, kNumLabSlots> labSlots;
    StatusLayout status;
    juce::Rectangle<int> qrButton, headerHud;
    // The delivery profile's caption and box, closing the loudness column.
    juce::Rectangle<int> profileCaption, profileBox;
};

// `present` marks lab meters that exist; a missing one is skipped and its
// width left to the next.
EditorLayout computeLayout (int width, int height,
                            std::array<bool, kNumLabSlots> present = { true, true, true, true, true, true });
} // namespace qvr::shell
