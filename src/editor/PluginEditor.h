#pragma once

#include "processor/PluginProcessor.h"
#include "editor/lab/LabNumberMeter.h"
#include "editor/lab/LabPhaseMeter.h"
#include "editor/lab/LabRtaMeter.h"
#include "editor/lab/LabVuMeter.h"
#include "editor/ui/EditorLayout.h"
#include "editor/ui/HUDOverlay.h"
#include "editor/ui/HeaderHud.h"
#include "editor/ui/HistoryDisplay.h"
#include "editor/ui/LegacyAtomicReadout.h"
#include "editor/ui/Palette.h"
#include "editor/ui/QVRKnobLAF.h"
#include "editor/ui/QrOverlay.h"
#include "engines/MeterConstants.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>

// The plug-in window: header, history display, loudness column and a lower
// band with the status panel, the lab meter row and the peak meters. It polls
// the processor's published values at 60 Hz and repaints everything. All of
// it runs on the message thread.
class VelkMorvikEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    using QROverlay = qvr::shell::QROverlay;
    using Layout = qvr::shell::EditorLayout;

    // Where the QR card's address comes from; by default the processor's.
    using AddressSource = std::function<juce::String()>;

    explicit VelkMorvikEditor (VelkMorvikProcessor& processor, AddressSource addressSource = {});
    ~VelkMorvikEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    // One 60 Hz step: the timer calls this; tests call it directly.
    void tick();

    // Runs the click-zone actions for a click at this point; false when it
    // fell in no zone.
    bool clickAt (juce::Point<int> position);

    // ---- panel painters: gather what the panel shows and draw it ----------
    void drawLoudnessBlock (juce::Graphics& g, juce::Rectangle<int> area);
    void drawHistoryDisplay (juce::Graphics& g, juce::Rectangle<int> area);
    void drawBalanceIndicator (juce::Graphics& g);
    void drawPeakMeters (juce::Graphics& g, juce::Rectangle<int> area);
    void drawLEDMeter (juce::Graphics& g, juce::Rectangle<int> area, float level, float peak, bool showPeak);

    static const juce::StringArray& openingTips();

    static constexpr int kBaseWidth = 1436;
    static constexpr int kBaseHeight = 700;
    static constexpr int kTipTicks = 210;
    static constexpr int kQrTicks = 420;
    static constexpr int kOverFlashTicks = 15;

    // ---- state, in construction order; the painters and tests read it ------
    // The base class's `processor` is the same object as a plain
    // AudioProcessor; this one is typed (a member of that name would hide it).
    VelkMorvikProcessor& processorRef;
    QVRKnobLAF knobLaf;
    HUDOverlay tipOverlay;
    int tipTicksLeft = 0;
    // The choice parameters behind the boxes (looked up once) and the values
    // the header last saw of them (NaN: not seen yet).
    std::array<juce::RangedAudioParameter*, 4> choiceParams {};
    std::array<float, 4> lastChoiceValues { kNotSeen, kNotSeen, kNotSeen, kNotSeen };
    static constexpr float kNotSeen = std::numeric_limits<float>::quiet_NaN();

    float displayPeakL = qvr::levels::kNoReading, displayPeakR = qvr::levels::kNoReading;
    float displayLufs = qvr::levels::kNoReading, displayLufsS = qvr::levels::kNoReading, displayLufsI = qvr::levels::kNoReading;
    float displayLra = 0.0f;
    float displayLufsMaxM = qvr::levels::kNoReading, displayTpMax = qvr::levels::kNoReading;

    juce::Rectangle<int> autoResetZone, integratedResetZone, vuSpeedZone, faceZone;

    const qvr::shell::Palette* palette = nullptr;

    std::unique_ptr<qvr::meters::LabVuMeter> vuMeterL, vuMeterR;
    std::unique_ptr<qvr::meters::LabNumberMeter> rmsMeter, lufsMeter;
    std::unique_ptr<qvr::meters::LabPhaseMeter> phaseMeter;
    std::unique_ptr<qvr::meters::LabRtaMeter> rtaMeter;
    bool traditionalFace = false; // passed to the VU cards every tick

    // Set by `resized`: every rectangle of the window.
    Layout layout;
    juce::Rectangle<int> peakArea, statusArea;
    std::function<void()> toggleQr;

    int overFlashL = 0, overFlashR = 0;
    int seenOverL = 0, seenOverR = 0;

    juce::ComboBox ditherModeBox, bitDepthBox, peakHoldBox, rmsWindowBox;
    // The delivery profile the session report checks: item id = choice + 1
    // (see DeliveryProfile.h); follows the processor, which the page may change.
    juce::ComboBox profileBox;
    juce::TextButton qrButton { "QR" };
    int qrTicksLeft = 0;
    QROverlay qrOverlay;
    juce::TextButton resetOversButton { "RESET" };
    juce::TextButton dcRemoveButton { "DC REMOVE" };
    juce::Slider meterSpeedSlider;
    float meterSpeed = 1.0f;
    float smoothingSpeed = 1.0f;
    qvr::legacy::HeaderHud headerHud;
    std::unique_ptr<LegacyAtomicReadout> meterSpeedReadout;
    // The history display on screen, kept as an image between points;
    // drawHistoryDisplay draws the same picture uncached.
    qvr::shell::HistoryView historyView { [this] { return historyRing(); } };

private:
    void timerCallback() override { tick(); }
    std::array<juce::Component*, qvr::shell::kNumLabSlots> labMeters() const;

    // Construction steps, in order.
    void setUpChoiceBoxes();
    void setUpDcSwitch();
    void createLabMeters();
    void setUpOversAndSpeed();
    void setUpQr();
    void setUpProfileBox();

    // Tick steps, in order.
    void advanceTip();
    void announceChoiceChanges();
    void followMeters();
    void countOvers();
    void countDownQr();
    void followProfile();

    AddressSource addressSource;
    qvr::shell::HistoryRing historyRing() const;
    qvr::shell::HistoryDisplay historyDisplay;


    using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    std::array<std::unique_ptr<ComboAttachment>, 4> choiceAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> dcRemoveAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkMorvikEditor)
};
