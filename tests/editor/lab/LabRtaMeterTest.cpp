/*
 * Tests the RTA card by driving a test host's processor with silence, tones or a demo program,
 * then building the meter on that processor's phase feed and spectrum and painting it headlessly.
 * Each paint both analyses and draws, so the assertions read the smoothed and held column arrays,
 * and the spectrum bins the processor exports, after a paint. Plot width sets the column count, so
 * tests repaint at chosen sizes to exercise resizing and the hold line. Pixel tests find the
 * decade figures on a card painted without a feed and look for curve ink in those columns of the
 * fed card.
 */
#include "editor/lab/LabRtaMeter.h"
#include "editor/lab/LabTestSupport.h"
#include "support/AllocationCounter.h"
#include "common/DemoProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using qvr::meters::LabRtaMeter;

namespace
{
// The sample-rate callback captures the raw processor pointer, so the host must outlive the
// returned meter.
std::unique_ptr<LabRtaMeter> makeRta (testing_support::Host& host)
{
    auto* p = host.processor.get();
    auto rta = std::make_unique<LabRtaMeter> ("RTA", &p->phaseFeed, &p->spectrum, [p] { return p->getSampleRate(); });
    rta->palette = &lab_test::green();
    return rta;
}

// Puts 8192 samples of the same sine on both channels, fed in 512-sample blocks, so the spectrum
// has a settled tone before the first paint.
void feedTone (testing_support::Host& host, double freq, float amplitude = 1.0f)
{
    lab_test::feed (host, 8192, [&] (int i, float& l, float& r) {
        l = r = testing_support::sine (freq, host.sampleRate, i, amplitude);
    });
}
} // namespace

TEST (LabRtaMeter, SilenceLiesOnTheFloor)
{
    testing_support::Host host (48000.0);
    host.silence (4096);
    auto rta = makeRta (host);
    lab_test::paintComponent (*rta, 104, 196);

    // 104 pixels give 92 columns, 12 fewer than the width; after silence every smoothed, held and
    // exported value must equal the floor exactly, not merely lie near it.
    ASSERT_EQ (rta->smoothedColumns().size(), 92u);
    for (float v : rta->smoothedColumns())
        EXPECT_EQ (v, LabRtaMeter::kFloor);
    for (float v : rta->heldColumns())
        EXPECT_EQ (v, LabRtaMeter::kFloor);
    for (auto& b : host->spectrum.bins)
        EXPECT_EQ (b.load(), LabRtaMeter::kFloor);
}

TEST (LabRtaMeter, OneKilohertzPeaksAtTheOneKilohertzLineAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        testing_support::Host host (rate);
        feedTone (host, 1000.0);
        auto rta = makeRta (host);
        constexpr int kWidth = 332; // 320 columns over 320 pixels
        lab_test::paintComponent (*rta, kWidth, 196);

        const auto& cols = rta->smoothedColumns();
        ASSERT_EQ (cols.size(), 320u);
        const auto peak = std::max_element (cols.begin(), cols.end());
        const int i = (int) (peak - cols.begin());

        // Column x against the drawn 1 kHz decade line, in pixels of the plot.
        const float pw = kWidth - 12.0f;
        // With 320 columns there are 319 gaps across the plot width, so column i sits at i * pw /
        // 319 pixels.
        const float columnX = (float) i * pw / 319.0f;
        // A log axis from 20 Hz over three decades: log10(50) / 3 = 0.566 of 320 pixels puts 1 kHz
        // at about 181 pixels.
        const float lineX = pw * std::log10 (1000.0f / 20.0f) / 3.0f;
        EXPECT_NEAR (columnX, lineX, 2.0f) << "rate " << rate;
        // A full-scale sine must peak between -2 and +1 dB, so the level calibration stays near 0
        // dB for amplitude 1.
        EXPECT_GT (*peak, -2.0f) << "rate " << rate;
        EXPECT_LT (*peak, 1.0f) << "rate " << rate;

        // The exported bins follow the same axis: 1 kHz is column 256 * log1000(50).
        // Neighbouring columns share the peak bin, so take the centre of the top.
        float top = -200.0f;
        for (auto& b : host->spectrum.bins)
            top = std::max (top, b.load());
        double sum = 0.0, count = 0.0;
        for (int b = 0; b < 256; ++b)
            if (host->spectrum.bins[(size_t) b].load() > top - 3.0f)
            {
                sum += b;
                count += 1.0;
            }
        // Expected centre is 256 * 1.699 / 3 - 0.5, about 144.5, averaged over all bins within 3
        // dB of the top.
        EXPECT_NEAR (sum / count, 256.0 * std::log10 (50.0) / 3.0 - 0.5, 1.0) << "rate " << rate;
    }
}

TEST (LabRtaMeter, ColumnCountFollowsWidthUpTo320)
{
    testing_support::Host host (48000.0);
    auto rta = makeRta (host);
    struct Case { int width; size_t columns; };
    // The same meter is repainted at each width in turn: widths minus 12 give the count up to the
    // 320 cap, and 36 pixels leave no columns at all.
    for (const auto& c : { Case { 104, 92u }, Case { 42, 30u }, Case { 36, 0u }, Case { 332, 320u }, Case { 900, 320u } })
    {
        lab_test::paintComponent (*rta, c.width, 196);
        EXPECT_EQ (rta->smoothedColumns().size(), c.columns) << "width " << c.width;
    }
}

TEST (LabRtaMeter, NarrowingAndWideningRestartsFromTheFloor)
{
    testing_support::Host host (48000.0);
    feedTone (host, 1000.0);
    auto rta = makeRta (host);
    lab_test::paintComponent (*rta, 104, 196);
    // Precondition: the tone has reached the hold line before the width changes.
    ASSERT_GT (*std::max_element (rta->heldColumns().begin(), rta->heldColumns().end()), -3.0f);

    lab_test::paintComponent (*rta, 35, 196); // 23 pixels of content: caption only
    host.silence (4096);
    // After the round trip through a width with no columns, nothing from the earlier peak may
    // survive in the held columns.
    lab_test::paintComponent (*rta, 104, 196); // same width as before

    for (float v : rta->heldColumns())
        EXPECT_EQ (v, LabRtaMeter::kFloor) << "the hold line must not carry the old peak";
}

TEST (LabRtaMeter, HoldLineFallsAtItsRate)
{
    testing_support::Host host (48000.0);
    feedTone (host, 1000.0);
    auto rta = makeRta (host);
    lab_test::paintComponent (*rta, 104, 196);
    const float top = *std::max_element (rta->heldColumns().begin(), rta->heldColumns().end());

    host.silence (4096);
    for (int i = 0; i < 6; ++i)
        lab_test::paintComponent (*rta, 104, 196);
    const float after = *std::max_element (rta->heldColumns().begin(), rta->heldColumns().end());
    // Six paints of silence must lower the held peak by 2.1666667 dB each, 13 dB in all, so the
    // fall is counted per paint here.
    EXPECT_NEAR (top - after, 6 * 2.1666667f, 0.01f);
}

TEST (LabRtaMeter, AnalysisDoesNotAllocateInTheSteadyState)
{
    if (! testing_support::countingAvailable())
        GTEST_SKIP() << "allocation hooks unavailable in this build";

    testing_support::Host host (48000.0);
    // A two-second demo program run through the host gives the spectrum real content before the
    // counted analyses.
    auto program = varnolt::demo::makeDemoProgram (48000.0, 2.0);
    juce::AudioBuffer<float> audio (2, program.size());
    audio.copyFrom (0, 0, program.left.data(), program.size());
    audio.copyFrom (1, 0, program.right.data(), program.size());
    host.process (audio);

    auto rta = makeRta (host);
    rta->setBounds (0, 0, 104, 196);
    rta->analyse (92); // sizes the columns once

    // Allocations and locks are counted from here on, across ten steady analyses and the two width
    // changes below.
    testing_support::CountingScope scope;
    for (int i = 0; i < 10; ++i)
        rta->analyse (92);
    // Narrowing away and back refills the columns within the reserved room.
    rta->analyse (320);
    rta->analyse (24);
    EXPECT_EQ (scope.counts().allocations, 0);
    EXPECT_EQ (scope.counts().locks, 0);
}

TEST (LabRtaMeter, DecadeFiguresStayApartInsideThePlot)
{
    // At the default window size and at the smallest: "100", "1k", "10k"
    // apart from each other and inside the plot's frame.
    for (const auto& [w, h] : { std::pair { 104, 196 }, std::pair { 78, 147 } })
    {
        LabRtaMeter rta ("RTA", nullptr, nullptr); // no feed: no curve over the figures
        rta.palette = &lab_test::green();
        const auto img = lab_test::paintComponent (rta, w, h);
        const int plotBottom = h - 5;
        // Green above 120 picks the figure ink in the 14 rows just above the plot's bottom edge.
        const auto runs = lab_test::inkRuns (img, { 0, plotBottom - 14, w, 14 }, [] (juce::Colour p) { return p.getGreen() > 120; });
        // Exactly three runs means the three figures neither merge across the join distance nor
        // split apart.
        ASSERT_EQ (runs.size(), 3u) << w;
        EXPECT_GE (runs.front().getStart(), 6) << w;
        EXPECT_LE (runs.back().getEnd(), w - 6) << w;
        for (size_t i = 1; i < runs.size(); ++i)
            EXPECT_GE (runs[i].getStart() - runs[i - 1].getEnd(), 4) << w << ": figures " << i - 1 << " and " << i << " touch";
    }
}

TEST (LabRtaMeter, SpectrumNeverDrawsThroughTheFigures)
{
    // A loud master's top octave lies near the floor, along the figures.
    testing_support::Host host (48000.0);
    // Twenty seconds of the demo program, of which 60% is fed, give a loud master whose top octave
    // lies near the floor.
    const auto program = varnolt::demo::makeDemoProgram (48000.0, 20.0);
    lab_test::feed (host, (int) (0.6 * program.size()), [&] (int i, float& l, float& r) {
        l = program.left[(size_t) i];
        r = program.right[(size_t) i];
    });
    auto rta = makeRta (host);
    for (const auto& [w, h] : { std::pair { 104, 196 }, std::pair { 78, 147 } })
    {
        juce::Image img;
        for (int i = 0; i < 20; ++i) // let the hold line settle
            img = lab_test::paintComponent (*rta, w, h);
        // The figures' rows, above the floor where the quiet top of the curve lies.
        const juce::Rectangle<int> strip (0, h - 5 - 13, w, 10);
        // Figures are green-dominant with little blue; the trace counts as curve ink when its blue
        // is at least 45% of its green.
        const auto isFigure = [] (juce::Colour p) { return p.getGreen() > 120 && p.getBlue() < 90; };
        const auto isTrace = [] (juce::Colour p) { return p.getGreen() > 60 && p.getBlue() > 0.45f * p.getGreen(); };
        // Where the figures are: the same card drawn without a curve.
        LabRtaMeter bare ("RTA", nullptr, nullptr);
        bare.palette = &lab_test::green();
        // Figure columns come from the bare card, so in the fed picture those columns of the strip
        // must hold no trace pixels at all.
        const auto figures = lab_test::inkRuns (lab_test::paintComponent (bare, w, h), strip, isFigure);
        ASSERT_EQ (figures.size(), 3u) << w;
        for (const auto& run : figures)
            EXPECT_EQ (lab_test::countPixels (img, { run.getStart(), strip.getY(), run.getLength(), strip.getHeight() }, isTrace), 0)
                << w << ": the curve crosses a figure at " << run.getStart();
    }
}
