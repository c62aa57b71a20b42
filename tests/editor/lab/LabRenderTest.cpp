// Renders every card and the history display from a music-like program into
// PNGs under the build tree, so the look can be checked by eye.
#include "editor/lab/LabNumberMeter.h"
#include "editor/lab/LabPhaseMeter.h"
#include "editor/lab/LabRtaMeter.h"
#include "editor/lab/LabVuMeter.h"
#include "editor/ui/HistoryDisplay.h"
#include "editor/lab/LabTestSupport.h"
#include "common/DemoProgram.h"

#include <gtest/gtest.h>

namespace
{
using namespace qvr::meters;

// The six cards as the editor creates them, at their 1436 x 700 places.
struct Row
{
    // The RTA's sample-rate lambda captures the processor by reference, so a Row must not outlive
    // the processor it was built from.
    explicit Row (VelkMorvikProcessor& p)
        : vuL ("VU L", &p.vuL), vuR ("VU R", &p.vuR), rms ("RMS", "dBFS true RMS", &p.trueRms, 2),
          lufs ("LUFS SHORT-TERM", "BS.1770-4", &p.lufsS, 1), phase ("PHASE", &p.phaseFeed),
          rta ("RTA", &p.phaseFeed, &p.spectrum, [&p] { return p.getSampleRate(); })
    {
        rms.label1 = "L";
        rms.source1 = &p.trueRmsL;
        rms.label2 = "R";
        rms.source2 = &p.trueRmsR;
        lufs.label1 = "INTEGRATED";
        lufs.source1 = &p.lufsI;
        lufs.label2 = "LRA";
        lufs.source2 = &p.lra;
        lufs.secondNeedsFirst = true;
        // cards() gives a pointer to each of the six cards, so every one gets the palette.
        for (auto* c : cards())
            c->palette = &lab_test::green();
        // Editor coordinates. Cards are placed left to right with 8 px gaps, for example 238 + 149
        // + 8 = 395 and 552 + 110 + 8 = 670.
        vuL.setBounds (238, 463, 149, 196);
        vuR.setBounds (395, 463, 149, 196);
        rms.setBounds (552, 463, 110, 196);
        lufs.setBounds (670, 463, 144, 196);
        rta.setBounds (822, 463, 104, 196);
        phase.setBounds (934, 463, 140, 196);
    }

    std::vector<LabCard*> cards() { return { &vuL, &vuR, &rms, &lufs, &rta, &phase }; }

    // Paints the row into `g`, whose origin is the editor's (0, 0).
    void paint (juce::Graphics& g)
    {
        for (auto* c : cards())
        {
            // Restoring the state after each card stops the setOrigin offsets from adding up
            // across cards.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (c->getPosition());
            c->paint (g);
        }
    }

    LabVuMeter vuL, vuR;
    LabNumberMeter rms, lufs;
    LabPhaseMeter phase;
    LabRtaMeter rta;
};

juce::File renderDir() { return juce::File (VARNOLT_LAB_RENDER_DIR); }

bool writePng (const juce::Image& img, const juce::String& name)
{
    const auto file = renderDir().getChildFile (name);
    // juce::FileOutputStream appends to an existing file, so the old file is deleted first. A
    // leftover file could otherwise grow or still pass the size check at the end.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (img, out);
}

// The row's strip of the editor (x 230..1082, y 455..667), at `scale`.
juce::Image renderRow (Row& row, float scale)
{
    // The row plus an 8 px margin on every side: 238 - 8 = 230 and 934 + 140 + 8 = 1082.
    const juce::Rectangle<int> strip (230, 455, 852, 212);
    juce::Image img (juce::Image::ARGB, juce::roundToInt ((float) strip.getWidth() * scale), juce::roundToInt ((float) strip.getHeight() * scale), true);
    juce::Graphics g (img);
    g.fillAll (lab_test::green().background);
    // Shift first, then scale, so editor point (230, 455) lands on pixel (0, 0) at any scale; at
    // 2.0 the image is 1704 x 424.
    g.addTransform (juce::AffineTransform::translation ((float) -strip.getX(), (float) -strip.getY()).scaled (scale));
    row.paint (g);
    return img;
}
} // namespace

TEST (LabRender, CardsAndHistoryFromADemoProgram)
{
    ASSERT_TRUE (renderDir().createDirectory());

    constexpr double rate = 48000.0;
    const auto program = varnolt::demo::makeDemoProgram (rate, 64.0);
    testing_support::Host host (rate, 512);
    Row row (*host);

    // Loud, wide, with overs: where the cards are rendered. Paint at the
    // editor's 60 Hz so the trail, smoothing and hold lines are as on screen.
    const int snapshotAt = (int) (0.565 * program.size());
    // 800 samples per paint at 48 kHz.
    const int perPaint = (int) (rate / 60.0);
    juce::Image scratch (juce::Image::ARGB, 1436, 700, true);

    juce::AudioBuffer<float> block (2, perPaint);
    bool written = true;
    // A final partial block is dropped.
    for (int pos = 0; pos + perPaint <= program.size(); pos += perPaint)
    {
        block.copyFrom (0, 0, program.left.data() + pos, perPaint);
        block.copyFrom (1, 0, program.right.data() + pos, perPaint);
        host.process (block, 512);

        // During the second before the snapshot, each block is painted into a throwaway image so
        // that stateful cards advance as they would on screen.
        if (pos >= snapshotAt - (int) rate && pos < snapshotAt)
        {
            juce::Graphics g (scratch);
            row.paint (g);
        }
        else if (pos >= snapshotAt && pos < snapshotAt + perPaint)
        {
            // pos steps by perPaint, so exactly one block falls inside this window and the PNGs
            // are written once.
            for (bool paper : { false, true })
            {
                row.vuL.traditionalFace = row.vuR.traditionalFace = paper;
                const juce::String face = paper ? "traditional" : "md";
                // The &= records any failure but still attempts every file.
                written &= writePng (renderRow (row, 1.0f), "lab-row-" + face + ".png");
                written &= writePng (renderRow (row, 2.0f), "lab-row-" + face + "@2x.png");
            }
        }
    }
    EXPECT_TRUE (written);
    // The history PNG is drawn from a completely full ring.
    ASSERT_EQ (host->historyCount.load(), VelkMorvikProcessor::kHistorySize);

    juce::Image history (juce::Image::ARGB, 1200, 385, true);
    {
        juce::Graphics g (history);
        qvr::shell::HistoryDisplay display;
        display.draw (g, history.getBounds(), lab_test::historyOf (*host));
    }
    EXPECT_TRUE (writePng (history, "history.png"));

    // The @2x files are not size-checked. 2000 bytes is a floor for a PNG that actually holds
    // drawn content.
    for (auto name : { "lab-row-md.png", "lab-row-traditional.png", "history.png" })
        EXPECT_GT (renderDir().getChildFile (name).getSize(), 2000) << name;
}
