#pragma once

#include "PluginProcessor.h"
#include "lab/LabNumberMeter.h"
#include "lab/LabPhaseMeter.h"
#include "lab/LabRtaMeter.h"
#include "lab/LabVuMeter.h"
#include "ui/HUDOverlay.h"
#include "ui/HistoryDisplay.h"
#include "ui/HeaderHud.h"
#include "ui/LegacyAtomicReadout.h"
#include "ui/Palette.h"
#include "ui/QVRKnobLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

// The plug-in window: header, history display, loudness column and a lower
// band with the status panel, the lab meter row and the peak meters. It polls
// the processor's published values at 60 Hz and repaints everything.
class VelkMorvikEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // The card with the phone-link QR code, shown over the middle of the window.
    class QROverlay : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;

        juce::String url;
        juce::Colour accent { 0xff00ff41 };
        juce::Colour textColour { 0xffe8e0d0 };
        std::function<void()> onClick;

        // Whether the last paint could encode the address (false: code skipped).
        bool lastPaintDrewCode = false;

        static constexpr int kWidth = 280;
        static constexpr int kHeight = 316;
    };

    // The lab meter row, left to right as placed (the phase scope sits apart,
    // right of the spectrum display).
    enum LabCard { vuLCard, vuRCard, rmsCard, lufsCard, phaseCard, rtaCard, kNumLabCards };

    // Every rectangle `resized` hands out, for a window of W x H units.
    struct Layout
    {
        int historyHeight = 0;
        juce::Rectangle<int> statusArea, peakArea;
        std::array<juce::Rectangle<int>, kNumLabCards> labCards;
        juce::Rectangle<int> ditherModeBox, bitDepthBox, peakHoldBox, rmsWindowBox, resetOversButton;
        juce::Rectangle<int> meterSpeedSlider, meterSpeedReadout, qrButton, headerHud;
    };

    // `present` marks lab meters that exist; a missing one is skipped and its
    // width left to the next.
    static Layout computeLayout (int width, int height, std::array<bool, kNumLabCards> present = { true, true, true, true, true, true });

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

    // ---- panel painters ---------------------------------------------------
    void drawLoudnessBlock (juce::Graphics& g, juce::Rectangle<int> area);
    void drawHistoryDisplay (juce::Graphics& g, juce::Rectangle<int> area);
    void drawBalanceIndicator (juce::Graphics& g, juce::Rectangle<int> area);
    void drawPeakMeters (juce::Graphics& g, juce::Rectangle<int> area);
    void drawLEDMeter (juce::Graphics& g, juce::Rectangle<int> area, float level, float peak, bool showPeak);

    static const juce::StringArray& openingTips();
    static const char* labCardTitle (LabCard card);

    static constexpr int kBaseWidth = 1436;
    static constexpr int kBaseHeight = 700;
    static constexpr int kTipTicks = 210;
    static constexpr int kQrTicks = 420;
    static constexpr int kOverFlashTicks = 15;

    // ---- state, in construction order; the painters and tests read it ------
    VelkMorvikProcessor& processor;
    QVRKnobLAF knobLaf;
    HUDOverlay tipOverlay;
    int tipTicksLeft = 0;
    std::map<juce::String, float> lastParamValues;

    float displayPeakL = -100.0f, displayPeakR = -100.0f;
    float displayLufs = -100.0f, displayLufsS = -100.0f, displayLufsI = -100.0f;
    float displayLra = 0.0f;
    float displayLufsMaxM = -100.0f, displayTpMax = -100.0f;

    juce::Rectangle<int> autoResetZone, integratedResetZone, vuSpeedZone, faceZone;

    const qvr::shell::Palette* palette = nullptr;

    std::unique_ptr<qvr::meters::LabVuMeter> vuMeterL, vuMeterR;
    std::unique_ptr<qvr::meters::LabNumberMeter> rmsMeter, lufsMeter;
    std::unique_ptr<qvr::meters::LabPhaseMeter> phaseMeter;
    std::unique_ptr<qvr::meters::LabRtaMeter> rtaMeter;
    std::array<juce::Rectangle<int>, kNumLabCards> labCardAreas;
    bool traditionalFace = false; // passed to the VU cards every tick

    juce::Rectangle<int> peakArea, statusArea;
    int historyHeight = 0;
    std::function<void()> toggleQr;

    int overFlashL = 0, overFlashR = 0;
    int seenOverL = 0, seenOverR = 0;

    juce::ComboBox ditherModeBox, bitDepthBox, peakHoldBox, rmsWindowBox;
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

private:
    void timerCallback() override { tick(); }
    std::array<juce::Component*, kNumLabCards> labMeters() const;

    AddressSource addressSource;
    qvr::shell::HistoryDisplay historyDisplay;

    using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    std::unique_ptr<ComboAttachment> ditherModeAttachment, bitDepthAttachment, peakHoldAttachment, rmsWindowAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> dcRemoveAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkMorvikEditor)
};
