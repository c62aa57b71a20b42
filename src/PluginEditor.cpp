#include "PluginEditor.h"

#include "ui/ValueReadout.h"
#include "ui/Zoom.h"

#include <qrcodegen/qrcodegen.hpp>

#include <cmath>

namespace
{
// Nearest integer, ties to even: the layout's rounding everywhere.
int N (double x) { return (int) std::nearbyint (x); }

const juce::Colour kGreen { 0xff00ff41 };
const juce::Colour kCream { 0xffe8e0d0 };
const juce::Colour kRed { 0xffff3333 };
const juce::Colour kYellow { 0xffcccc33 };
const juce::Colour kCyan { 0xff00e5ff };

juce::Font plainFont (float height) { return juce::Font (height, juce::Font::plain); }
juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

const qvr::legacy::ControlInfo& meterSpeedInfo()
{
    static const qvr::legacy::ControlInfo info { "METER SPEED", "x", 1, {} };
    return info;
}

// Flips a 0/1 setting shared with the audio thread; returns the new value.
int toggleShared (std::atomic<int>& value)
{
    int old = value.load();
    while (! value.compare_exchange_weak (old, old == 0 ? 1 : 0)) {}
    return old == 0 ? 1 : 0;
}
} // namespace

//==============================================================================
void VelkMorvikEditor::QROverlay::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (0xf20a0a0a));
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (bounds, 10.0f, 1.5f);

    lastPaintDrewCode = false;
    try
    {
        const auto qr = qrcodegen::QrCode::encodeText (url.toRawUTF8(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int n = qr.getSize();
        const int area = W - 40;
        const int m = std::max (1, area / (n + 2));
        const int o = (area - n * m) / 2;
        const int x0 = 20 + o;
        const int y0 = 16 + o;

        // One module of quiet zone, white, around the code.
        g.setColour (juce::Colours::white);
        g.fillRect (x0 - m, y0 - m, (n + 2) * m, (n + 2) * m);
        g.setColour (juce::Colours::black);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                if (qr.getModule (c, r))
                    g.fillRect (x0 + c * m, y0 + r * m, m, m);
        lastPaintDrewCode = true;
    }
    catch (const std::exception&)
    {
        // Too long for any QR version: the card keeps its caption and text.
    }

    g.setColour (accent);
    g.setFont (boldFont (16.0f));
    g.drawText ("SCAN > iPHONE", 0, H - 46, W, 20, juce::Justification::centred, true);

    g.setColour (textColour.withMultipliedAlpha (0.6f));
    g.setFont (plainFont (12.0f));
    g.drawText (url, 0, H - 24, W, 14, juce::Justification::centred, true);
}

void VelkMorvikEditor::QROverlay::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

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

const char* VelkMorvikEditor::labCardTitle (LabCard card)
{
    switch (card)
    {
        case vuLCard: return "VU L";
        case vuRCard: return "VU R";
        case rmsCard: return "RMS";
        case lufsCard: return "LUFS SHORT-TERM";
        case phaseCard: return "PHASE";
        case rtaCard: return "RTA";
        case kNumLabCards: break;
    }
    return "";
}

VelkMorvikEditor::Layout VelkMorvikEditor::computeLayout (int W, int H, std::array<bool, kNumLabCards> present)
{
    Layout L;
    const double s = (W - 236) / 1200.0;
    const int c = (int) ((H - 36) * 0.58);
    L.historyHeight = c;

    const int statusWidth = N (220 * s);
    const int bandTop = c + 47;
    const int band = H - c - 57;
    L.statusArea = { 10, bandTop, statusWidth, band };

    const int p = N (108 * s);
    L.peakArea = { W - p - 246, bandTop, p, band };

    const int g = N (8 * s);
    const int q = N (140 * s);
    const int m = std::min (N (196 * s), band);
    const int y = bandTop + (band - m) / 2;
    const int xp = W - p - 246 - g - q;
    const int x0 = statusWidth + g + 10;
    const int R = xp - statusWidth - 2 * g - 10;
    const int n = N (0.16 * R);
    const int l = N (0.21 * R);
    const int r = N (0.15 * R); // only sizes the VU cards; the spectrum takes the rest
    const int v = std::max ((R - r - n - l - 4 * g) / 2, 60);

    int x = x0;
    int remaining = R;
    auto place = [&] (LabCard card, int wanted) {
        if (! present[(size_t) card])
            return;
        const int width = std::max (0, std::min (remaining, wanted));
        L.labCards[(size_t) card] = { x, y, width, m };
        x += width;
        remaining -= width;
        const int gap = std::max (0, std::min (remaining, g));
        x += gap;
        remaining -= gap;
    };
    place (vuLCard, v);
    place (vuRCard, v);
    place (rmsCard, n);
    place (lufsCard, l);
    if (present[rtaCard])
        L.labCards[rtaCard] = { x, y, std::max (0, remaining), m };
    if (present[phaseCard])
        L.labCards[phaseCard] = { xp, y, q, m };

    const int E = L.statusArea.getX();
    const int F = L.statusArea.getY();
    const int w = N (96 * s);
    const int k = N (12 * s);
    L.ditherModeBox = { E, F + 18, w, 24 };
    L.bitDepthBox = { E, F + 66, w, 24 };
    L.peakHoldBox = { E + k + w, F + 18, w, 24 };
    L.rmsWindowBox = { E + k + w, F + 66, w, 24 };
    L.resetOversButton = { E + k + w, F + 114, 70, 24 };
    L.meterSpeedSlider = { E, F + 156, statusWidth, 20 };
    L.meterSpeedReadout = { E, F + 179, statusWidth, 20 };
    L.qrButton = { W - 294, 6, 46, 24 };
    L.headerHud = { W - 450, 3, 280, 30 };
    return L;
}

//==============================================================================
VelkMorvikEditor::VelkMorvikEditor (VelkMorvikProcessor& p, AddressSource source)
    : juce::AudioProcessorEditor (p), processor (p), addressSource (std::move (source))
{
    if (! addressSource)
        addressSource = [this] { return processor.getServerAddress(); };

    tipOverlay.setInterceptsMouseClicks (false, false);
    tipOverlay.setAlwaysOnTop (true);

    palette = &qvr::shell::palettes()[0];

    // Opening tip: a new one each time the window opens.
    juce::Random random ((juce::int64) (juce::uint32) juce::Time::currentTimeMillis());
    tipOverlay.text = openingTips()[random.nextInt (openingTips().size())];
    tipTicksLeft = kTipTicks;
    tipOverlay.framesLeft = kTipTicks;
    tipOverlay.active = true;

    const std::pair<juce::ComboBox*, juce::StringArray> boxes[] = {
        { &ditherModeBox, { "OFF", "Normal", "Low", "Auto Black" } },
        { &bitDepthBox, { "16-bit", "20-bit", "24-bit" } },
        { &peakHoldBox, { "0.5s", "1s", "2s", "INF" } },
        { &rmsWindowBox, { "100ms", "300ms", "1s" } },
    };
    for (auto& [box, items] : boxes)
    {
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff142018));
        box->setColour (juce::ComboBox::textColourId, kGreen);
        box->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2a3a2e));
        box->setColour (juce::ComboBox::arrowColourId, kGreen);
        addAndMakeVisible (*box);
        box->addItemList (items, 1);
    }
    auto& apvts = processor.parameters;
    ditherModeAttachment = std::make_unique<ComboAttachment> (apvts, "ditherMode", ditherModeBox);
    bitDepthAttachment = std::make_unique<ComboAttachment> (apvts, "ditherBits", bitDepthBox);
    peakHoldAttachment = std::make_unique<ComboAttachment> (apvts, "peakHold", peakHoldBox);
    rmsWindowAttachment = std::make_unique<ComboAttachment> (apvts, "rmsWindow", rmsWindowBox);

    // The DC switch has no area: its attachment follows "dcRemove" and the
    // click notification of every change (initial sync included) announces it.
    dcRemoveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1a1a));
    dcRemoveButton.setColour (juce::TextButton::buttonOnColourId, kGreen);
    dcRemoveButton.setColour (juce::TextButton::textColourOffId, kGreen);
    dcRemoveButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
    dcRemoveButton.setClickingTogglesState (true);
    dcRemoveButton.onClick = [this] {
        headerHud.show ("DC REMOVE", dcRemoveButton.getToggleState() ? "ON" : "OFF", 300.0);
    };
    addChildComponent (dcRemoveButton);

    vuMeterL = std::make_unique<qvr::meters::LabVuMeter> ("VU L", &processor.vuL);
    vuMeterL->calibration = -10.0f;
    vuMeterR = std::make_unique<qvr::meters::LabVuMeter> ("VU R", &processor.vuR);
    vuMeterR->calibration = -10.0f;
    rmsMeter = std::make_unique<qvr::meters::LabNumberMeter> ("RMS", "dBFS true RMS", &processor.trueRms, 2);
    rmsMeter->label1 = "L";
    rmsMeter->source1 = &processor.trueRmsL;
    rmsMeter->label2 = "R";
    rmsMeter->source2 = &processor.trueRmsR;
    lufsMeter = std::make_unique<qvr::meters::LabNumberMeter> ("LUFS SHORT-TERM", "BS.1770-4", &processor.lufsS, 1);
    lufsMeter->label1 = "INTEGRATED";
    lufsMeter->source1 = &processor.lufsI;
    lufsMeter->label2 = "LRA";
    lufsMeter->source2 = &processor.lra;
    phaseMeter = std::make_unique<qvr::meters::LabPhaseMeter> ("PHASE", &processor.phaseFeed);
    // The spectrum's frequency axis follows the host's rate.
    rtaMeter = std::make_unique<qvr::meters::LabRtaMeter> ("RTA", &processor.phaseFeed, &processor.spectrum,
                                                           [&p = processor] { return p.getSampleRate(); });
    for (auto* meter : std::initializer_list<qvr::meters::LabCard*> { vuMeterL.get(), vuMeterR.get(), rmsMeter.get(),
                                                                      lufsMeter.get(), phaseMeter.get(), rtaMeter.get() })
    {
        addAndMakeVisible (*meter);
        meter->palette = palette;
        meter->repaint();
        meter->onClick = [this] {
            if (toggleQr)
                toggleQr();
        };
    }

    dcRemoveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, "dcRemove", dcRemoveButton);

    resetOversButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a0a0a));
    resetOversButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff3333));
    resetOversButton.onClick = [this] {
        processor.overL.exchange (0);
        processor.overR.exchange (0);
        seenOverL = 0;
        seenOverR = 0;
    };
    addAndMakeVisible (resetOversButton);

    meterSpeedSlider.setSliderStyle (juce::Slider::LinearBar);
    meterSpeedSlider.setRange (0.5, 2.0, 0.01);
    meterSpeedSlider.setValue (1.0, juce::sendNotificationAsync);
    meterSpeedSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    meterSpeedSlider.setColour (juce::Slider::trackColourId, kGreen);
    meterSpeedSlider.setColour (juce::Slider::thumbColourId, kGreen);
    meterSpeedSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff1a2a1e));
    meterSpeedSlider.onValueChange = [this] {
        meterSpeed = (float) meterSpeedSlider.getValue();
        processor.meterSpeed.store (meterSpeed);
        smoothingSpeed = (meterSpeed - 0.5f) * 6.0f + 1.0f;
        headerHud.show ("METER SPEED", qvr::legacy::ValueReadout::formatValue (meterSpeedInfo(), meterSpeed), 0.0);
    };
    meterSpeedSlider.setTooltip ("Meter Speed (0.5x = half, 1x = standard, 2x = fast)");
    addAndMakeVisible (meterSpeedSlider);

    meterSpeedReadout = std::make_unique<LegacyAtomicReadout> (meterSpeedSlider, meterSpeedInfo(), kGreen);
    addAndMakeVisible (*meterSpeedReadout);
    // Every opening starts the meters at standard speed.
    processor.meterSpeed.store (meterSpeed);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &ditherModeBox, &bitDepthBox, &peakHoldBox, &rmsWindowBox,
                                                                       &dcRemoveButton, &resetOversButton, &meterSpeedSlider })
        c->setLookAndFeel (&knobLaf);
    addAndMakeVisible (tipOverlay);
    addChildComponent (headerHud);

    qrButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a2a1e));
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
        qrOverlay.accent = kGreen;
        qrOverlay.textColour = kCream;
        qrOverlay.setBounds ((getWidth() - QROverlay::kWidth) / 2, (getHeight() - QROverlay::kHeight) / 2,
                             QROverlay::kWidth, QROverlay::kHeight);
        qrOverlay.setVisible (true);
        qrOverlay.toFront (false);
    };
    addChildComponent (qrOverlay);
    qrOverlay.onClick = [this] {
        qrTicksLeft = 0;
        qrOverlay.setVisible (false);
    };

    startTimerHz (60);

    setResizable (true, true);
    setResizeLimits (1136, 500, 2156, 1200);
    setScaleFactor ((float) qvr::legacy::Zoom::resolve (&processor.parameters, kBaseWidth, kBaseHeight));
    setSize (kBaseWidth, kBaseHeight);
}

VelkMorvikEditor::~VelkMorvikEditor()
{
    stopTimer();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &ditherModeBox, &bitDepthBox, &peakHoldBox, &rmsWindowBox,
                                                                       &dcRemoveButton, &resetOversButton, &meterSpeedSlider })
        c->setLookAndFeel (nullptr);
    // Attachments go before the controls they bind.
    dcRemoveAttachment.reset();
    rmsWindowAttachment.reset();
    peakHoldAttachment.reset();
    bitDepthAttachment.reset();
    ditherModeAttachment.reset();
    meterSpeedReadout.reset();
}

//==============================================================================
void VelkMorvikEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    tipOverlay.setBounds (0, 0, W, H);

    const auto meters = labMeters();
    std::array<bool, kNumLabCards> present {};
    for (int i = 0; i < kNumLabCards; ++i)
        present[(size_t) i] = meters[(size_t) i] != nullptr;

    const auto L = computeLayout (W, H, present);
    historyHeight = L.historyHeight;
    statusArea = L.statusArea;
    peakArea = L.peakArea;
    labCardAreas = L.labCards;
    for (int i = 0; i < kNumLabCards; ++i)
        if (auto* meter = meters[(size_t) i])
            meter->setBounds (L.labCards[(size_t) i]);

    ditherModeBox.setBounds (L.ditherModeBox);
    bitDepthBox.setBounds (L.bitDepthBox);
    peakHoldBox.setBounds (L.peakHoldBox);
    rmsWindowBox.setBounds (L.rmsWindowBox);
    resetOversButton.setBounds (L.resetOversButton);
    dcRemoveButton.setBounds (0, 0, 0, 0);
    meterSpeedSlider.setBounds (L.meterSpeedSlider);
    if (meterSpeedReadout != nullptr)
        meterSpeedReadout->setBounds (L.meterSpeedReadout);
    qrButton.setBounds (L.qrButton);
    headerHud.setBounds (L.headerHud);
}

void VelkMorvikEditor::tick()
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

    // Any source of change (box, host, preset, remote page) shows up here;
    // the first look only records.
    static const std::pair<const char*, const char*> watched[] = {
        { "ditherMode", "DITHER MODE" }, { "ditherBits", "BIT DEPTH" }, { "peakHold", "PEAK HOLD" }, { "rmsWindow", "RMS WINDOW" },
    };
    for (const auto& [id, title] : watched)
    {
        auto* param = processor.parameters.getParameter (id);
        if (param == nullptr)
            continue;
        const float v = param->getValue();
        const auto found = lastParamValues.find (id);
        if (found != lastParamValues.end() && std::abs (found->second - v) > 0.001f)
            headerHud.show (title, param->getCurrentValueAsText(), 0.0);
        lastParamValues[id] = v;
    }

    const float k = juce::jlimit (0.3f, 1.0f, 0.3f * smoothingSpeed);
    displayPeakL += (processor.peakL.load (std::memory_order_relaxed) - displayPeakL) * k;
    displayPeakR += (processor.peakR.load (std::memory_order_relaxed) - displayPeakR) * k;

    displayLufs = processor.lufs.load (std::memory_order_relaxed);
    displayLufsS = processor.lufsS.load (std::memory_order_relaxed);
    displayLufsI = processor.lufsI.load (std::memory_order_relaxed);
    displayLra = processor.lra.load (std::memory_order_relaxed);
    displayLufsMaxM = processor.lufsMaxM.load (std::memory_order_relaxed);
    displayTpMax = processor.tpMax.load (std::memory_order_relaxed);

    const int overCountL = processor.overL.load();
    const int overCountR = processor.overR.load();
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

    if (qrTicksLeft > 0)
    {
        --qrTicksLeft;
        if (qrTicksLeft == 0)
            qrOverlay.setVisible (false);
    }

    traditionalFace = processor.vuFace.load() == 1;
    for (auto* vu : { vuMeterL.get(), vuMeterR.get() })
        if (vu != nullptr)
        {
            vu->traditionalFace = traditionalFace;
            vu->repaint();
        }

    repaint();
}

//==============================================================================
void VelkMorvikEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const int c = (int) ((H - 36) * 0.58);

    g.fillAll (juce::Colour (0xff0a0a0a));
    g.setColour (juce::Colour (0xff111111));
    g.fillRect (0, 0, W, 36);

    g.setColour (kGreen);
    g.setFont (boldFont (28.0f));
    g.drawText ("VARNOLT", 16, 0, 400, 36, juce::Justification::centredLeft, true);
    g.setFont (plainFont (13.0f));
    g.drawText ("Velk's List", W - 160, 0, 150, 36, juce::Justification::centredRight, false);

    g.setColour (kGreen.withAlpha (0.3f));
    g.drawHorizontalLine (36, 0.0f, (float) W);
    g.drawVerticalLine (W - 236, 37.0f, (float) H);

    drawLoudnessBlock (g, { W - 235, 37, 235, H - 37 });
    drawHistoryDisplay (g, { 0, 37, W - 236, c });

    g.setColour (kGreen.withAlpha (0.3f));
    g.drawHorizontalLine (c + 37, 0.0f, (float) (W - 236));

    drawBalanceIndicator (g, statusArea);
    drawPeakMeters (g, peakArea);
}

std::array<juce::Component*, VelkMorvikEditor::kNumLabCards> VelkMorvikEditor::labMeters() const
{
    // In LabCard order: VU L, VU R, RMS, LUFS, phase, RTA.
    return { vuMeterL.get(), vuMeterR.get(), rmsMeter.get(), lufsMeter.get(), phaseMeter.get(), rtaMeter.get() };
}

void VelkMorvikEditor::drawHistoryDisplay (juce::Graphics& g, juce::Rectangle<int> area)
{
    historyDisplay.draw (g, area, processor);
}

//==============================================================================
void VelkMorvikEditor::drawLEDMeter (juce::Graphics& g, juce::Rectangle<int> area, float level, float peak, bool showPeak)
{
    constexpr int kSegments = 30;
    const float x = (float) area.getX();
    const float y = (float) area.getY();
    const float w = (float) area.getWidth();
    const float s = (float) area.getHeight() / kSegments;
    const int lit = (int) (juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f) * kSegments);
    const int marker = (int) (juce::jlimit (0.0f, 1.0f, (peak + 60.0f) / 60.0f) * kSegments);

    for (int i = 0; i < kSegments; ++i)
    {
        const int lowerEdge = -60 + 2 * i;
        juce::Colour colour = lowerEdge > -3 ? kRed : (lowerEdge > -12 ? kYellow : kGreen);
        if (i >= lit)
            colour = colour.withAlpha (0.1f);
        const float top = y + (float) (kSegments - 1 - i) * s + 1.0f;
        g.setColour (colour);
        g.fillRect (x, top, w, s - 2.0f);

        if (showPeak && i == marker && marker >= 1 && marker <= kSegments - 1)
        {
            g.setColour (juce::Colours::white);
            g.fillRect (x, top, w, 2.0f);
        }
    }

    g.setColour (juce::Colour (0xff222222));
    g.drawRect (area, 1);
}

void VelkMorvikEditor::drawPeakMeters (juce::Graphics& g, juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (kGreen);
    g.setFont (boldFont (12.0f));
    g.drawText ("PEAK", x, y, w, 16, juce::Justification::centred, false);

    const int m = (w - 30) / 2;
    const int mh = h - 60;
    const int leftX = x + 5;
    const int rightX = x + m + 25;
    drawLEDMeter (g, { leftX, y + 20, m, mh }, displayPeakL, processor.holdPeakL.load (std::memory_order_relaxed), true);
    drawLEDMeter (g, { rightX, y + 20, m, mh }, displayPeakR, processor.holdPeakR.load (std::memory_order_relaxed), true);

    g.setColour (kCream);
    g.setFont (plainFont (12.0f));
    g.drawText ("L", leftX, y + h - 38, m, 14, juce::Justification::centred, false);
    g.drawText ("R", rightX, y + h - 38, m, 14, juce::Justification::centred, false);

    auto overColour = [] (int count, int flash) {
        if (count == 0)
            return juce::Colour (0xff444444);
        return flash > 0 ? juce::Colour (0xffff0000) : juce::Colour (0xffaa3333);
    };
    const int countL = processor.overL.load (std::memory_order_relaxed);
    const int countR = processor.overR.load (std::memory_order_relaxed);
    g.setFont (boldFont (13.0f));
    g.setColour (overColour (countL, overFlashL));
    g.drawText (juce::String (countL), leftX, y + h - 24, m, 16, juce::Justification::centred, false);
    g.setColour (overColour (countR, overFlashR));
    g.drawText (juce::String (countR), rightX, y + h - 24, m, 16, juce::Justification::centred, false);

    g.setColour (kGreen);
    g.setFont (plainFont (12.0f));
    g.drawText (juce::String (displayPeakL, 1) + " dB", leftX, y + h - 8, m, 14, juce::Justification::centred, false);
    g.drawText (juce::String (displayPeakR, 1) + " dB", rightX, y + h - 8, m, 14, juce::Justification::centred, false);
}

//==============================================================================
void VelkMorvikEditor::drawLoudnessBlock (juce::Graphics& g, juce::Rectangle<int> area)
{
    const juce::Colour cardBg (0xff161616);
    const juce::Colour barOutline (0xff2a2a2a);
    const juce::Colour amber (0xfff2a93b);
    const float target = processor.lufsTarget.load (std::memory_order_relaxed);
    auto fmt = [] (float v) { return v > -60.0f ? juce::String (v, 1) : juce::String ("--"); };

    const int X = area.getX() + 8;
    const int Y = area.getY() + 6;
    const int IW = std::max (area.getWidth() - 16, 0);
    const int IH = std::max (area.getHeight() - 12, 0);
    int rem = IH;
    int cursor = Y;
    // Each row takes what it asks for, never more than is left.
    auto take = [&] (int wanted) {
        const int h = std::max (0, std::min (wanted, rem));
        rem -= h;
        const int top = cursor;
        cursor += h;
        return juce::Rectangle<int> (X, top, IW, h);
    };

    const auto titleRow = take (22);
    const auto badgeRow = take (18);
    take (6);
    const auto barsRow = take (std::max (90, N (0.3 * rem)));
    take (8);
    const auto largeRow = take (std::max (64, N (0.3 * rem)));
    take (8);
    const auto cardsRow = take (std::max (50, N (0.32 * rem)));
    take (8);
    const auto buttonsRow = take (26);
    take (6);
    const auto maxMRow = take (20);
    const auto tpRow = take (20);

    // Title and badge.
    g.setColour (kGreen);
    g.setFont (boldFont (15.0f));
    g.drawText ("LOUDNESS", titleRow, juce::Justification::centredLeft, false);
    g.setColour (kCyan.withAlpha (0.9f));
    g.setFont (boldFont (12.0f));
    g.drawText ("TARGET " + juce::String (N (target)), titleRow, juce::Justification::centredRight, false);

    g.setColour (kCream.withAlpha (0.55f));
    const juce::Rectangle<float> badge ((float) (X + (IW - 112) / 2), (float) (badgeRow.getY() + (badgeRow.getHeight() - 16) / 2), 112.0f, 16.0f);
    g.drawRoundedRectangle (badge, 3.0f, 1.0f);
    g.drawText ("EBU MODE  G10", badge, juce::Justification::centred, false);

    // Bars row.
    const int T = barsRow.getY();
    const int B = barsRow.getHeight();
    const int S = std::min (30, IW);
    const int b1 = std::max (0, std::min (26, IW - S));
    int left = IW - S - b1;
    const int gap = std::max (0, std::min (8, left));
    left -= gap;
    const int b2 = std::max (0, std::min (26, left));
    left -= b2;
    const int shortX = X + S;
    const int momentX = shortX + b1 + gap;
    const int readoutX = momentX + b2 + 6;
    const int readoutW = std::max (0, left - 12);
    auto yOf = [T, B] (float v) { return (float) T + (float) B - juce::jlimit (0.0f, 1.0f, (v + 45.0f) / 45.0f) * (float) B; };

    for (int v : { 0, -6, -12, -18, -23, -30, -40 })
    {
        const float yv = yOf ((float) v);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRect ((float) shortX, yv, (float) (momentX + b2 - shortX), 1.0f);
        g.setColour (v >= -6 ? kRed.withAlpha (0.9f) : kCream.withAlpha (0.55f));
        g.setFont (boldFont (11.0f));
        g.drawText (juce::String (v), juce::Rectangle<float> ((float) X, yv - 7.0f, (float) (S - 4), 14.0f), juce::Justification::centredRight, false);
    }

    const int boxH = std::max (16, B) - 16;
    auto drawBar = [&] (juce::Rectangle<int> box, float v, const char* label) {
        const auto r = box.toFloat();
        g.setColour (cardBg);
        g.fillRoundedRectangle (r, 3.0f);
        if (v > -100.0f)
        {
            juce::ColourGradient grad (kRed, 0.0f, r.getY(), kGreen, 0.0f, r.getBottom(), false);
            grad.addColour (0.35, amber);
            grad.addColour (0.55, kGreen);
            const float top = yOf (v);
            if (top < r.getBottom())
            {
                g.setGradientFill (grad);
                g.fillRoundedRectangle (r.withTop (top), 2.0f);
            }
        }
        g.setColour (barOutline);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        g.setColour (kCream.withAlpha (0.8f));
        g.setFont (boldFont (12.0f));
        g.drawText (label, box.getX(), box.getBottom() + 2, box.getWidth(), 14, juce::Justification::centred, false);
    };
    drawBar ({ shortX, T, b1, boxH }, displayLufsS, "S");
    drawBar ({ momentX, T, b2, boxH }, displayLufs, "M");

    {
        const float ty = yOf (target);
        const float dashes[] = { 6.0f, 4.0f };
        g.setColour (kCyan);
        g.drawDashedLine ({ (float) shortX - 2.0f, ty, (float) (momentX + b2) + 2.0f, ty }, dashes, 2, 2.0f);
    }

    g.setColour (kCream.withAlpha (0.6f));
    g.setFont (boldFont (12.0f));
    g.drawText ("M  " + fmt (displayLufs), readoutX, T, readoutW, std::min (16, B), juce::Justification::centredLeft, false);
    g.drawText ("S  " + fmt (displayLufsS), readoutX, T + std::min (16, B), readoutW, std::max (0, std::min (16, B - 16)),
                juce::Justification::centredLeft, false);

    auto drawCard = [&] (juce::Rectangle<int> card, const juce::String& value, const char* label, float maxHeight, juce::Colour colour) {
        const auto r = card.toFloat();
        g.setColour (cardBg);
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (kCream.withAlpha (0.6f));
        g.drawRoundedRectangle (r, 6.0f, 1.2f);
        g.setColour (colour);
        g.setFont (boldFont (std::min (0.62f * (float) card.getHeight(), maxHeight)));
        g.drawText (value, card.getX(), card.getY(), card.getWidth(), std::max (16, card.getHeight()) - 16, juce::Justification::centred, false);
        g.setColour (kCream.withAlpha (0.7f));
        g.setFont (boldFont (12.0f));
        const int labelH = std::min (17, card.getHeight());
        g.drawText (label, card.getX(), card.getBottom() - labelH, card.getWidth(), labelH, juce::Justification::centred, false);
    };

    // At or above the target reads red.
    const bool overTarget = displayLufsS > -60.0f && displayLufsS >= target;
    drawCard (largeRow, fmt (displayLufsS), "SHORT-TERM  LUFS", 48.0f, overTarget ? kRed : juce::Colours::white);

    const int L = std::max (0, std::min (IW, IW / 2 - 4));
    const int cardGap = std::min (8, IW - L);
    drawCard (cardsRow.withWidth (L), fmt (displayLufsI), "INTEGRATED", 26.0f, juce::Colours::white);
    // The range means nothing until there is an integrated value.
    drawCard ({ X + L + cardGap, cardsRow.getY(), IW - L - cardGap, cardsRow.getHeight() },
              displayLufsI > -60.0f ? juce::String (displayLra, 1) : juce::String ("--"), "LRA  LU", 26.0f, juce::Colours::white);

    g.setFont (boldFont (13.0f));
    autoResetZone = { X, buttonsRow.getY(), std::min (64, IW), buttonsRow.getHeight() };
    const juce::Colour autoColour = processor.lufsAutoReset.load() ? kGreen : kCream.withAlpha (0.35f);
    g.setColour (autoColour);
    g.drawRoundedRectangle (autoResetZone.toFloat(), 4.0f, 1.2f);
    g.drawText ("AUTO", autoResetZone, juce::Justification::centred, false);

    const int resetW = std::min (90, IW - std::min (64, IW));
    integratedResetZone = { X + IW - resetW, buttonsRow.getY(), resetW, buttonsRow.getHeight() };
    g.setColour (kGreen.withAlpha (0.12f));
    g.fillRoundedRectangle (integratedResetZone.toFloat(), 4.0f);
    g.setColour (kGreen);
    g.drawRoundedRectangle (integratedResetZone.toFloat(), 4.0f, 1.5f);
    g.drawText ("RESET", integratedResetZone, juce::Justification::centred, false);

    g.setColour (kCream.withAlpha (0.85f));
    g.drawText ("MAX M  " + fmt (displayLufsMaxM) + " LUFS", maxMRow, juce::Justification::centredLeft, false);

    juce::String tpText = "TP MAX  " + fmt (displayTpMax) + " dBTP";
    if (displayTpMax > -0.05f)
    {
        g.setColour (kRed.withAlpha (0.15f));
        g.fillRoundedRectangle (tpRow.toFloat(), 4.0f);
        g.setColour (kRed);
        tpText << "  OVER";
    }
    else if (displayTpMax > -1.0f)
        g.setColour (kYellow);
    else
        g.setColour (kCream.withAlpha (0.85f));
    g.drawText (tpText, tpRow, juce::Justification::centredLeft, false);
}

//==============================================================================
void VelkMorvikEditor::drawBalanceIndicator (juce::Graphics& g, juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const double s = (getWidth() - 236) / 1200.0;
    const int c2 = N (108 * s);

    faceZone = { x, y + h - 46, w, 20 };
    vuSpeedZone = { x, y + h - 20, w, 20 };

    g.setFont (boldFont (12.5f));
    const bool traditional = processor.vuFace.load() == 1;
    g.setColour (kGreen.withAlpha (traditional ? 1.0f : 0.7f));
    g.drawRoundedRectangle (faceZone.toFloat(), 3.0f, 1.0f);
    g.drawText (traditional ? "FACE: TRADITIONAL" : "FACE: MD", faceZone, juce::Justification::centred, false);

    const bool slow = processor.vuSpeed.load() == 1;
    g.setColour (slow ? kCyan : kGreen);
    g.drawRoundedRectangle (vuSpeedZone.toFloat(), 3.0f, 1.0f);
    g.drawText (slow ? "SPEED: TRADITIONAL" : "SPEED: MD", vuSpeedZone, juce::Justification::centred, false);

    g.setColour (kGreen);
    g.setFont (boldFont (14.0f));
    g.drawText ("DITHER", x, y, 110, 16, juce::Justification::centredLeft, false);
    g.drawText ("METERING", x + c2, y, 110, 16, juce::Justification::centredLeft, false);
    g.setColour (kGreen.withAlpha (0.85f));
    g.setFont (boldFont (13.5f));
    g.drawText ("BITS", x, y + 48, 110, 16, juce::Justification::centredLeft, false);
    g.drawText ("RMS WINDOW", x + c2, y + 48, 110, 16, juce::Justification::centredLeft, false);
    g.setColour (kGreen);
    g.setFont (boldFont (14.0f));
    g.drawText ("METER SPEED", x, y + 140, 240, 14, juce::Justification::centredLeft, false);
}

//==============================================================================
bool VelkMorvikEditor::clickAt (juce::Point<int> pos)
{
    if (autoResetZone.contains (pos))
    {
        bool old = processor.lufsAutoReset.load();
        while (! processor.lufsAutoReset.compare_exchange_weak (old, ! old)) {}
        headerHud.show ("LUFS AUTO RESET", old ? "OFF" : "ON", 300.0);
        return true;
    }
    if (integratedResetZone.contains (pos))
    {
        processor.resetIntegrated();
        headerHud.show ("INTEGRATED LUFS", "RESET", 300.0);
        return true;
    }
    if (vuSpeedZone.contains (pos))
    {
        headerHud.show ("VU SPEED", toggleShared (processor.vuSpeed) == 1 ? "TRADITIONAL" : "MD", 300.0);
        return true;
    }
    if (faceZone.contains (pos))
    {
        headerHud.show ("FACE", toggleShared (processor.vuFace) == 1 ? "TRADITIONAL" : "MD", 300.0);
        return true;
    }
    return false;
}

void VelkMorvikEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! clickAt (e.getPosition()))
        juce::AudioProcessorEditor::mouseDown (e);
}
