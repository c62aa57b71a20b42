#include "EditorFixture.h"
#include "common/DemoProgram.h"

#include <cmath>

namespace
{
using editor_testing::EditorFixture;
using editor_testing::renderDir;

void writePng (const juce::Image& image, const juce::String& name) { editor_testing::writePng (image, renderDir().getChildFile (name)); }

bool isNear (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The house accent at 30 % over the window background.
const juce::Colour kSeparator = juce::Colour (0xff0a0a0a).overlaidWith (juce::Colour (0xff00ff41).withAlpha (0.3f));
const juce::Colour kGreen { 0xff00ff41 };
const juce::Colour kYellow { 0xffcccc33 };
const juce::Colour kRed { 0xffff3333 };
const juce::Colour kCyan { 0xff00e5ff };

// Figures of the window at one size: where the left LED meter and the
// loudness target line land.
struct SizeCase
{
    int width, height;
    juce::Rectangle<int> leftMeter;
    juce::Point<int> targetLine; // a pixel fully inside the first dash at -23 LUFS
    int historyBottom;           // y of the separator under the history display
};

const SizeCase sizes[] = {
    { 1436, 700, { 1087, 452, 39, 198 }, { 1239, 182 }, 422 },
    { 1136, 500, { 814, 336, 25, 114 }, { 939, 151 }, 306 },
};

// A pixel fully inside segment i (0 = bottom) of a 30-segment meter.
juce::Point<int> segmentPixel (juce::Rectangle<int> meter, int i)
{
    const float pitch = (float) meter.getHeight() / 30.0f;
    const float top = (float) meter.getY() + (float) (29 - i) * pitch + 1.0f;
    return { meter.getCentreX(), (int) std::ceil (top) };
}

// The greenest pixel inside a rectangle, for labels drawn as text.
juce::Colour greenest (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getGreen() - c.getRed() > best.getGreen() - best.getRed())
                best = c;
        }
    return best;
}

class EditorRender : public EditorFixture, public ::testing::WithParamInterface<SizeCase>
{
protected:
    // The opening tip veils the window for its first 210 ticks.
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor_testing::pumpMessages(); // the slider's first notification: standard speed
        ticks (VelkMorvikEditor::kTipTicks + 1);
    }

    void feedLoudProgram()
    {
        // Up to the loud section with its overs.
        const auto program = varnolt::demo::makeDemoProgram (host.sampleRate, 20.0);
        const int samples = (int) (0.6 * program.size());
        juce::AudioBuffer<float> audio (2, samples);
        audio.copyFrom (0, 0, program.left.data(), samples);
        audio.copyFrom (1, 0, program.right.data(), samples);
        host.process (audio);
    }
};

TEST_P (EditorRender, SilenceDrawsTheFrameAndDarkMeters)
{
    const auto& c = GetParam();
    ticks (1);
    const auto image = render (c.width, c.height);
    writePng (image, "editor-" + juce::String (c.width) + "x" + juce::String (c.height) + "-silence.png");

    EXPECT_EQ (image.getPixelAt (300, 4), juce::Colour (0xff111111)); // header bar
    EXPECT_TRUE (isNear (image.getPixelAt (100, 36), kSeparator)) << image.getPixelAt (100, 36).toString();
    EXPECT_TRUE (isNear (image.getPixelAt (c.width - 236, c.height / 2), kSeparator));
    EXPECT_TRUE (isNear (image.getPixelAt (100, c.historyBottom), kSeparator));

    // Every segment unlit: its zone colour at 10 %.
    for (int i : { 0, 24, 25, 29 })
    {
        const auto p = segmentPixel (c.leftMeter, i);
        EXPECT_LT (image.getPixelAt (p.x, p.y).getBrightness(), 0.2f) << "segment " << i;
    }

    EXPECT_TRUE (isNear (image.getPixelAt (c.targetLine.x, c.targetLine.y), kCyan)) << image.getPixelAt (c.targetLine.x, c.targetLine.y).toString();
    EXPECT_TRUE (isNear (greenest (image, editor->autoResetZone), kGreen, 8)); // automatic reset on by default
}

TEST_P (EditorRender, FullScaleLightsEveryZoneInItsColourWithAHoldMarker)
{
    const auto& c = GetParam();
    host->peakL.store (0.0f);
    host->holdPeakL.store (-30.0f);
    ticks (1);
    auto image = render (c.width, c.height);

    const std::pair<int, juce::Colour> zones[] = { { 0, kGreen }, { 24, kGreen }, { 25, kYellow }, { 28, kYellow }, { 29, kRed } };
    for (const auto& [segment, colour] : zones)
    {
        const auto p = segmentPixel (c.leftMeter, segment);
        EXPECT_EQ (image.getPixelAt (p.x, p.y), colour) << "segment " << segment;
    }
    const auto marker = segmentPixel (c.leftMeter, 15);
    EXPECT_EQ (image.getPixelAt (marker.x, marker.y), juce::Colours::white);

    // "AUTO" dims when automatic reset is off.
    host->lufsAutoReset.store (false);
    image = render (c.width, c.height);
    EXPECT_LT (greenest (image, editor->autoResetZone).getGreen(), 140);
}

TEST_P (EditorRender, LoudProgramFillsThePanels)
{
    const auto& c = GetParam();
    feedLoudProgram();
    ticks (2);
    const auto image = render (c.width, c.height);
    writePng (image, "editor-" + juce::String (c.width) + "x" + juce::String (c.height) + "-loud.png");

    ASSERT_GT (host->peakL.load(), -20.0f);
    const auto lowest = segmentPixel (c.leftMeter, 0);
    EXPECT_EQ (image.getPixelAt (lowest.x, lowest.y), kGreen);
    EXPECT_EQ (image.getPixelAt (300, 4), juce::Colour (0xff111111));
    EXPECT_TRUE (isNear (image.getPixelAt (c.width - 236, c.height / 2), kSeparator));
}

// The reddest pixel inside a rectangle.
juce::Colour reddest (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() - c.getGreen() > best.getRed() - best.getGreen())
                best = c;
        }
    return best;
}

struct LoudnessCase
{
    float shortTerm, truePeak;
    bool largeRed; // at or above the -23 target
    bool tpRed;    // over: red text on a red tint
    bool tpYellow; // within 1 dB of full scale
};

class LoudnessColours : public EditorFixture, public ::testing::WithParamInterface<LoudnessCase> {};

TEST_P (LoudnessColours, ReadoutsColourAgainstTargetAndTruePeak)
{
    const auto& c = GetParam();
    host->lufs.store (-9.0f);
    host->lufsS.store (c.shortTerm);
    host->lufsI.store (-12.4f);
    host->lra.store (5.2f);
    host->lufsMaxM.store (-7.9f);
    host->tpMax.store (c.truePeak);
    ticks (VelkMorvikEditor::kTipTicks + 1);
    const auto image = render (1436, 700);
    if (c.shortTerm == -23.0f)
        writePng (image, "editor-1436x700-values.png");

    const juce::Rectangle<int> largeCard { 1209, 279, 219, 124 - 17 };
    const juce::Rectangle<int> truePeakRow { 1209, 562, 219, 20 };
    EXPECT_EQ (reddest (image, largeCard) == kRed, c.largeRed);
    EXPECT_EQ (reddest (image, truePeakRow) == kRed, c.tpRed);
    int yellowness = 0;
    for (int y = truePeakRow.getY(); y < truePeakRow.getBottom(); ++y)
        for (int x = truePeakRow.getX(); x < truePeakRow.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            yellowness = std::max (yellowness, std::min ((int) p.getRed(), (int) p.getGreen()) - (int) p.getBlue());
        }
    EXPECT_EQ (yellowness > 120, c.tpYellow) << yellowness;
}

const LoudnessCase loudnessCases[] = {
    { -23.0f, -0.04f, true, true, false },
    { -23.1f, -0.5f, false, false, true },
    { -11.0f, -1.0f, true, false, false },
};

INSTANTIATE_TEST_SUITE_P (Values, LoudnessColours, ::testing::ValuesIn (loudnessCases));

INSTANTIATE_TEST_SUITE_P (Sizes, EditorRender, ::testing::ValuesIn (sizes),
                          [] (const auto& named) { return std::to_string (named.param.width) + "x" + std::to_string (named.param.height); });

//==============================================================================
juce::String decodeQr (const juce::File& png)
{
    juce::ChildProcess zbar;
    if (! zbar.start (juce::StringArray { "zbarimg", "--quiet", "--raw", png.getFullPathName() }, juce::ChildProcess::wantStdOut))
        return "<zbarimg not found: run scripts/install-deps>";
    const auto out = zbar.readAllProcessOutput();
    zbar.waitForProcessToFinish (20000);
    return out.trim();
}

class QrCard : public EditorFixture {};

TEST_F (QrCard, DecodesBackToTheExactAddress)
{
    editor->toggleQr();
    auto& card = editor->qrOverlay;
    juce::Image image (juce::Image::ARGB, card.getWidth(), card.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0a0a0a));
        card.paintEntireComponent (g, true);
    }
    EXPECT_TRUE (card.lastPaintDrewCode);
    // A typical address: 25 modules of 7 units with four modules of white on
    // every side, a 231-unit square at (24, 20) holding the code at (52, 48).
    constexpr int kModule = 7, kQuiet = 4 * kModule, kCode = 25 * kModule;
    const juce::Rectangle<int> code (52, 48, kCode, kCode);
    // Finder pattern corners: top left, top right, bottom left.
    for (auto corner : { code.getTopLeft(), code.getTopRight() - juce::Point<int> (1, 0), code.getBottomLeft() - juce::Point<int> (0, 1) })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y), juce::Colours::black) << corner.toString();
    const auto quietZone = code.expanded (kQuiet);
    int notWhite = 0;
    for (int y = quietZone.getY(); y < quietZone.getBottom(); ++y)
        for (int x = quietZone.getX(); x < quietZone.getRight(); ++x)
            if (! code.contains (x, y) && image.getPixelAt (x, y) != juce::Colours::white)
                ++notWhite;
    EXPECT_EQ (notWhite, 0);
    EXPECT_NE (image.getPixelAt (quietZone.getX() - 1, quietZone.getY() + 40), juce::Colours::white); // and no wider

    writePng (image, "editor-qr.png");
    EXPECT_EQ (decodeQr (renderDir().getChildFile ("editor-qr.png")), editor_testing::kTestAddress);

    // And where the card sits in the whole window, once the tip is gone.
    ticks (VelkMorvikEditor::kTipTicks + 1);
    const auto window = render (1436, 700);
    writePng (window, "editor-1436x700-qr.png");
    EXPECT_EQ (window.getPixelAt (578 + 52, 192 + 48), juce::Colours::black);
}

TEST_F (QrCard, OpeningTipVeilsTheWholeWindowAtFirst)
{
    const auto image = render (1436, 700);
    writePng (image, "editor-1436x700-tip.png");
    // The header under the veil: 0xff111111 dimmed by 75 % near-black.
    const auto veiled = juce::Colour (0xff111111).overlaidWith (juce::Colour (0xff0a0a0a).withAlpha (0.75f));
    EXPECT_TRUE (isNear (image.getPixelAt (700, 4), veiled, 1));
}

TEST_F (QrCard, AddressWithItsPairingKeyDecodesBackAndIsWrittenWhole)
{
    // The processor's own address, key and all, as the card gets it.
    const auto address = host->getServerAddress();
    ASSERT_TRUE (address.contains ("/#k=" + host->getPairingKey())) << address;
    editor->toggleQr();
    auto& card = editor->qrOverlay;
    card.url = address;
    juce::Image image (juce::Image::ARGB, card.getWidth(), card.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff0a0a0a));
        card.paintEntireComponent (g, true);
    }
    EXPECT_TRUE (card.lastPaintDrewCode);
    writePng (image, "editor-qr-keyed.png");
    EXPECT_EQ (decodeQr (renderDir().getChildFile ("editor-qr-keyed.png")), address);
    // The longest address (a LAN address of fifteen digits) fits without an ellipsis, at a readable size.
    card.url = "http://192.168.100.200:9999/#k=" + host->getPairingKey();
    const auto font = card.addressFont();
    EXPECT_LE (font.getStringWidthFloat (card.url), (float) (card.getWidth() - 2 * qvr::shell::QROverlay::kTextMargin));
    EXPECT_GE (font.getHeight(), 9.0f);
}

TEST_F (QrCard, AddressTooLongForAnyCodeKeepsFrameAndText)
{
    editor->qrOverlay.url = "http://" + juce::String::repeatedString ("a", 5000);
    editor->qrOverlay.setBounds (0, 0, 280, 316);
    juce::Image image (juce::Image::ARGB, 280, 316, true);
    juce::Graphics g (image);
    EXPECT_NO_THROW (editor->qrOverlay.paintEntireComponent (g, true));
    EXPECT_FALSE (editor->qrOverlay.lastPaintDrewCode);
    EXPECT_NE (image.getPixelAt (140, 140), juce::Colours::white); // no quiet zone, no code
    EXPECT_TRUE (isNear (greenest (image, { 0, 316 - 46, 280, 20 }), kGreen, 8)); // caption still drawn
}
} // namespace
