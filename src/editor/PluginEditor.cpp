#include "editor/PluginEditor.h"

#include "editor/ui/HouseColours.h"
#include "editor/ui/ValueReadout.h"
#include "editor/ui/Zoom.h"
#include "engines/MeterConstants.h"

#include <cmath>

namespace
{
using namespace qvr::shell::house;

// The four choice boxes and the parameter each one shows; its ID, its
// choices and the header title a change of it shows come from the parameter
// table. In the order the tick checks them (the last change wins the header).
struct ChoiceControl
{
    juce::ComboBox VelkMorvikEditor::*box;
    qvr::params::Index parameter;

    const qvr::params::Parameter& info() const { return qvr::params::kParameters[parameter]; }
};

const ChoiceControl kChoiceControls[] = {
    { &VelkMorvikEditor::ditherModeBox, qvr::params::ditherMode },
    { &VelkMorvikEditor::bitDepthBox, qvr::params::ditherBits },
    { &VelkMorvikEditor::peakHoldBox, qvr::params::peakHold },
    { &VelkMorvikEditor::rmsWindowBox, qvr::params::rmsWindow },
};

const qvr::legacy::ControlInfo& meterSpeedInfo()
{
    static const qvr::legacy::ControlInfo info { "METER SPEED", "x", 1, {} };
    return info;
}

float relaxed (const std::atomic<float>& v) { return v.load (std::memory_order_relaxed); }
} // namespace

//==============================================================================
const juce::StringArray& VelkMorvikEditor::openingTips()
{
    static const juce::StringArray tips {
        "Master the master and you master the world.",
        "Gain staging is respect for the signal.",
        "The mix is done when nothing else needs to leave.",
        "EQ is subtraction disguised as art.",
        "Fresh ears in the morning. Trust the bounce.",
        "Mono bass rules everything around me.",
        "The low end speaks volumes.",
        "Sub bass is a feeling, not a frequency.",
        "Every great record was mastered with intention.",
        "Your life is the A/B reference.",
    };
    return tips;
}

//==============================================================================
VelkMorvikEditor::VelkMorvikEditor (VelkMorvikProcessor& p, AddressSource source)
    : juce::AudioProcessorEditor (p), processorRef (p), addressSource (std::move (source))
{
    if (! addressSource)
        addressSource = [this] { return processorRef.getServerAddress(); };

    tipOverlay.setInterceptsMouseClicks (false, false);
    tipOverlay.setAlwaysOnTop (true);
    palette = &qvr::shell::palettes()[0];

    // Opening tip: a new one each time the window opens.
    juce::Random random ((juce::int64) (juce::uint32) juce::Time::currentTimeMillis());
    tipOverlay.text = openingTips()[random.nextInt (openingTips().size())];
    tipTicksLeft = kTipTicks;
    tipOverlay.framesLeft = kTipTicks;
    tipOverlay.active = true;

    addAndMakeVisible (historyView);
    setUpChoiceBoxes();
    setUpDcSwitch();
    createLabMeters();
    dcRemoveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processorRef.parameters, qvr::params::kParameters[qvr::params::dcRemove].id, dcRemoveButton);
    setUpOversAndSpeed();

    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &ditherModeBox, &bitDepthBox, &peakHoldBox, &rmsWindowBox, &profileBox,
                                                   &dcRemoveButton, &resetOversButton, &meterSpeedSlider })
        c->setLookAndFeel (&knobLaf);
    addAndMakeVisible (tipOverlay);
    addChildComponent (headerHud);
    setUpQr();
    setUpProfileBox();

    startTimerHz (60);

    setResizable (true, true);
    setResizeLimits (1136, 500, 2156, 1200);
    setScaleFactor ((float) qvr::legacy::Zoom::resolve (&processorRef.parameters, kBaseWidth, kBaseHeight));
    setSize (kBaseWidth, kBaseHeight);
}

void VelkMorvikEditor::setUpChoiceBoxes()
{
    auto& apvts = processorRef.parameters;
    for (size_t i = 0; i < std::size (kChoiceControls); ++i)
    {
        const auto& control = kChoiceControls[i];
        auto& box = this->*control.box;
        box.setColour (juce::ComboBox::backgroundColourId, kBoxBackground);
        box.setColour (juce::ComboBox::textColourId, kGreen);
        box.setColour (juce::ComboBox::outlineColourId, kBoxOutline);
        box.setColour (juce::ComboBox::arrowColourId, kGreen);
        addAndMakeVisible (box);
        // The items are the parameter's own choices, so box and parameter never disagree.
        choiceParams[i] = apvts.getParameter (control.info().id);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (choiceParams[i]))
            box.addItemList (choice->choices, 1);
        choiceAttachments[i] = std::make_unique<ComboAttachment> (apvts, control.info().id, box);
    }
}

void VelkMorvikEditor::setUpDcSwitch()
{
    // The DC switch has no area: its attachment follows "dcRemove" and the
    // click notification of every change (initial sync included) announces it.
    dcRemoveButton.setColour (juce::TextButton::buttonColourId, kSwitchOff);
    dcRemoveButton.setColour (juce::TextButton::buttonOnColourId, kGreen);
    dcRemoveButton.setColour (juce::TextButton::textColourOffId, kGreen);
    dcRemoveButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    dcRemoveButton.setClickingTogglesState (true);
    dcRemoveButton.onClick = [this] {
        headerHud.show ("DC REMOVE", dcRemoveButton.getToggleState() ? "ON" : "OFF", 300.0);
    };
    addChildComponent (dcRemoveButton);
}

void VelkMorvikEditor::createLabMeters()
{
    using namespace qvr::meters;
    using qvr::shell::labSlotTitle;
    vuMeterL = std::make_unique<LabVuMeter> (labSlotTitle (qvr::shell::vuLSlot), &processorRef.vuL);
    vuMeterL->calibration = qvr::levels::kVuCalibration;
    vuMeterR = std::make_unique<LabVuMeter> (labSlotTitle (qvr::shell::vuRSlot), &processorRef.vuR);
    vuMeterR->calibration = qvr::levels::kVuCalibration;
    rmsMeter = std::make_unique<LabNumberMeter> (labSlotTitle (qvr::shell::rmsSlot), "dBFS true RMS", &processorRef.trueRms, 2);
    rmsMeter->label1 = "L";
    rmsMeter->source1 = &processorRef.trueRmsL;
    rmsMeter->label2 = "R";
    rmsMeter->source2 = &processorRef.trueRmsR;
    lufsMeter = std::make_unique<LabNumberMeter> (labSlotTitle (qvr::shell::lufsSlot), "BS.1770-4", &processorRef.lufsS, 1);
    lufsMeter->label1 = "INTEGRATED";
    lufsMeter->source1 = &processorRef.lufsI;
    lufsMeter->label2 = "LRA";
    lufsMeter->source2 = &processorRef.lra;
    lufsMeter->secondNeedsFirst = true;
    phaseMeter = std::make_unique<LabPhaseMeter> (labSlotTitle (qvr::shell::phaseSlot), &processorRef.phaseFeed);
    // The spectrum's frequency axis follows the host's rate.
    rtaMeter = std::make_unique<LabRtaMeter> (labSlotTitle (qvr::shell::rtaSlot), &processorRef.phaseFeed, &processorRef.spectrum,
                                              [&p = processorRef] { return p.getSampleRate(); });

    for (auto* meter : std::initializer_list<LabCard*> { vuMeterL.get(), vuMeterR.get(), rmsMeter.get(), lufsMeter.get(),
                                                         phaseMeter.get(), rtaMeter.get() })
    {
        addAndMakeVisible (*meter);
        meter->palette = palette;
        meter->repaint();
        meter->onClick = [this] {
            if (toggleQr)
                toggleQr();
        };
    }
}

void VelkMorvikEditor::setUpOversAndSpeed()
{
    resetOversButton.setColour (juce::TextButton::buttonColourId, kResetBody);
    resetOversButton.setColour (juce::TextButton::textColourOffId, kRed);
    resetOversButton.onClick = [this] {
        processorRef.overL.exchange (0);
        processorRef.overR.exchange (0);
        seenOverL = 0;
        seenOverR = 0;
    };
    addAndMakeVisible (resetOversButton);

    meterSpeedSlider.setSliderStyle (juce::Slider::LinearBar);
    meterSpeedSlider.setRange (0.5, 2.0, 0.01);
    // Delivered after the action below is installed, so it runs once shortly
    // after the window opens and announces the standard speed.
    meterSpeedSlider.setValue (1.0, juce::sendNotificationAsync);
    meterSpeedSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    meterSpeedSlider.setColour (juce::Slider::trackColourId, kGreen);
    meterSpeedSlider.setColour (juce::Slider::thumbColourId, kGreen);
    meterSpeedSlider.setColour (juce::Slider::backgroundColourId, kControlBody);
    // A bar without a text box is outlined in the text box's outline colour.
    meterSpeedSlider.setColour (juce::Slider::textBoxOutlineColourId, kBoxOutline);
    meterSpeedSlider.onValueChange = [this] {
        meterSpeed = (float) meterSpeedSlider.getValue();
        processorRef.meterSpeed.store (meterSpeed);
        smoothingSpeed = (meterSpeed - 0.5f) * 6.0f + 1.0f;
        headerHud.show ("METER SPEED", qvr::legacy::ValueReadout::formatValue (meterSpeedInfo(), meterSpeed), 0.0);
    };
    meterSpeedSlider.setTooltip ("Meter Speed (0.5x = half, 1x = standard, 2x = fast)");
    addAndMakeVisible (meterSpeedSlider);

    meterSpeedReadout = std::make_unique<LegacyAtomicReadout> (meterSpeedSlider, meterSpeedInfo(), kGreen);
    addAndMakeVisible (*meterSpeedReadout);
    // Every opening starts the meters at standard speed.
    processorRef.meterSpeed.store (meterSpeed);
}

void VelkMorvikEditor::setUpQr()
{
    qrButton.setColour (juce::TextButton::buttonColourId, kControlBody);
    qrButton.setColour (juce::TextButton::textColourOffId, kGreen);
    qrButton.setTooltip ("QR - pop up the iPhone-remote QR code for 7 seconds. Scan it to open the meters on your phone.");
    qrButton.onClick = [this] {
        if (toggleQr)
            toggleQr();
    };
    addAndMakeVisible (qrButton);

    toggleQr = [this] {
        if (qrTicksLeft > 0)
        {
            qrTicksLeft = 0;
            qrOverlay.setVisible (false);
            return;
        }
        qrTicksLeft = kQrTicks;
        qrOverlay.url = addressSource(); // asked afresh: the network may have changed
        qrOverlay.label = juce::String::fromUTF8 (processorRef.getInstanceLabel().c_str()); // and the track may have been renamed
        qrOverlay.accent = kGreen;
        qrOverlay.textColour = kCream;
        qrOverlay.setBounds ((getWidth() - QROverlay::kWidth) / 2, (getHeight() - QROverlay::kHeight) / 2, QROverlay::kWidth,
                             QROverlay::kHeight);
        qrOverlay.setVisible (true);
        qrOverlay.toFront (false);
    };
    addChildComponent (qrOverlay);
    qrOverlay.onClick = [this] {
        qrTicksLeft = 0;
        qrOverlay.setVisible (false);
    };
}

VelkMorvikEditor::~VelkMorvikEditor()
{
    stopTimer();
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &ditherModeBox, &bitDepthBox, &peakHoldBox, &rmsWindowBox, &profileBox,
                                                   &dcRemoveButton, &resetOversButton, &meterSpeedSlider })
        c->setLookAndFeel (nullptr);
    // Attachments go before the controls they bind.
    dcRemoveAttachment.reset();
    for (auto it = choiceAttachments.rbegin(); it != choiceAttachments.rend(); ++it)
        it->reset();
    meterSpeedReadout.reset();
}

//==============================================================================
void VelkMorvikEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    tipOverlay.setBounds (0, 0, W, H);

    const auto meters = labMeters();
    std::array<bool, qvr::shell::kNumLabSlots> present {};
    for (size_t i = 0; i < meters.size(); ++i)
        present[i] = meters[i] != nullptr;

    layout = qvr::shell::computeLayout (W, H, present);
    statusArea = layout.statusArea;
    peakArea = layout.peakArea;
    for (size_t i = 0; i < meters.size(); ++i)
        if (auto* meter = meters[i])
            meter->setBounds (layout.labSlots[i]);

    historyView.setBounds (layout.historyArea);
    const auto& s = layout.status;
    ditherModeBox.setBounds (s.ditherModeBox);
    bitDepthBox.setBounds (s.bitDepthBox);
    peakHoldBox.setBounds (s.peakHoldBox);
    rmsWindowBox.setBounds (s.rmsWindowBox);
    resetOversButton.setBounds (s.resetOversButton);
    dcRemoveButton.setBounds (0, 0, 0, 0);
    meterSpeedSlider.setBounds (s.meterSpeedSlider);
    if (meterSpeedReadout != nullptr)
        meterSpeedReadout->setBounds (s.meterSpeedReadout);
    qrButton.setBounds (layout.qrButton);
    profileBox.setBounds (layout.profileBox);
    headerHud.setBounds (layout.headerHud);
}

std::array<juce::Component*, qvr::shell::kNumLabSlots> VelkMorvikEditor::labMeters() const
{
    // In slot order: VU L, VU R, RMS, LUFS, phase, RTA.
    return { vuMeterL.get(), vuMeterR.get(), rmsMeter.get(), lufsMeter.get(), phaseMeter.get(), rtaMeter.get() };
}

//==============================================================================
void VelkMorvikEditor::tick()
{
    advanceTip();
    announceChoiceChanges();
    followMeters();
    countOvers();
    countDownQr();
    followProfile();
    historyView.refresh();

    traditionalFace = processorRef.vuFace.load() == 1;
    for (auto* vu : { vuMeterL.get(), vuMeterR.get() })
        if (vu != nullptr)
        {
            vu->traditionalFace = traditionalFace;
            vu->repaint();
        }

    repaint();
}

void VelkMorvikEditor::advanceTip()
{
    if (tipTicksLeft > 0)
    {
        --tipTicksLeft;
        tipOverlay.framesLeft = tipTicksLeft;
    }
    else
    {
        tipOverlay.active = false;
    }
}

void VelkMorvikEditor::announceChoiceChanges()
{
    // Any source of change (box, host, preset, remote page) shows up here;
    // the first look only records.
    for (size_t i = 0; i < std::size (kChoiceControls); ++i)
    {
        auto* param = choiceParams[i];
        if (param == nullptr)
            continue;
        const float v = param->getValue();
        if (! std::isnan (lastChoiceValues[i]) && std::abs (lastChoiceValues[i] - v) > 0.001f)
            headerHud.show (kChoiceControls[i].info().headerTitle, param->getCurrentValueAsText(), 0.0);
        lastChoiceValues[i] = v;
    }
}

void VelkMorvikEditor::followMeters()
{
    const float k = juce::jlimit (0.3f, 1.0f, 0.3f * smoothingSpeed);
    displayPeakL += (relaxed (processorRef.peakL) - displayPeakL) * k;
    displayPeakR += (relaxed (processorRef.peakR) - displayPeakR) * k;

    displayLufs = relaxed (processorRef.lufs);
    displayLufsS = relaxed (processorRef.lufsS);
    displayLufsI = relaxed (processorRef.lufsI);
    displayLra = relaxed (processorRef.lra);
    displayLufsMaxM = relaxed (processorRef.lufsMaxM);
    displayTpMax = relaxed (processorRef.tpMax);
}

void VelkMorvikEditor::countOvers()
{
    const int overCountL = processorRef.overL.load();
    const int overCountR = processorRef.overR.load();
    if (overCountL > seenOverL)
        overFlashL = kOverFlashTicks;
    if (overCountR > seenOverR)
        overFlashR = kOverFlashTicks;
    seenOverL = overCountL;
    seenOverR = overCountR;
    if (overFlashL > 0)
        --overFlashL;
    if (overFlashR > 0)
        --overFlashR;
}

void VelkMorvikEditor::countDownQr()
{
    if (qrTicksLeft > 0)
    {
        --qrTicksLeft;
        if (qrTicksLeft == 0)
            qrOverlay.setVisible (false);
    }
}

// The processor's factory for its editor lives here, on the editor's side, so
// the processor's layer never includes an editor header.
juce::AudioProcessorEditor* VelkMorvikProcessor::createEditor() { return new VelkMorvikEditor (*this); }
