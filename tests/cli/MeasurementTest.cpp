// The file measurement gives the same report, to the bit, whether the
// processor runs on the caller's thread or on its own a few blocks behind.
#include "common/DemoProgram.h"
#include "varnolt/Measurement.h"

#include <gtest/gtest.h>

#include <limits>

using varnolt::cli::Measurement;
using varnolt::cli::Report;

namespace
{
struct Published
{
    Report report;
    std::vector<float> meters;
};

// Measures `seconds` of the demo program, in blocks of the measurement's own
// size and a short last one, and returns the report and every published meter.
Published measure (double rate, double seconds, bool background, bool withBadSamples)
{
    const auto program = varnolt::demo::makeDemoProgram (rate, seconds);
    Measurement m (rate, false);
    if (background)
        m.processInBackground();
    juce::AudioBuffer<float> block (2, m.getBlockSize());
    for (int pos = 0; pos < program.size(); pos += m.getBlockSize())
    {
        const int n = std::min (m.getBlockSize(), program.size() - pos);
        block.copyFrom (0, 0, program.left.data() + pos, n);
        block.copyFrom (1, 0, program.right.data() + pos, n);
        if (withBadSamples && pos % (m.getBlockSize() * 37) == 0)
            block.setSample (1, n / 2, std::numeric_limits<float>::quiet_NaN());
        m.process (block, n);
    }
    Published p;
    p.report = m.makeReport();
    auto& proc = m.getProcessor();
    for (const auto* value : { &proc.peakL, &proc.holdPeakR, &proc.rmsL, &proc.phase, &proc.dcR, &proc.vuL,
                               &proc.lufs, &proc.lufsS, &proc.lufsI, &proc.lra, &proc.tpMax, &proc.trueRms })
        p.meters.push_back (value->load());
    return p;
}
} // namespace

TEST (Measurement, InTheBackgroundReportsExactlyWhatItReportsInLine)
{
    struct Case
    {
        double rate, seconds;
        bool badSamples;
    };
    // Shorter than one hand-over of blocks, a few of them with a short last
    // block, and a longer program with non-finite samples.
    for (const auto& c : { Case { 48000.0, 0.05, false }, Case { 44100.0, 3.7, false }, Case { 96000.0, 12.3, true } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.seconds << " s");
        const auto inLine = measure (c.rate, c.seconds, false, c.badSamples);
        const auto behind = measure (c.rate, c.seconds, true, c.badSamples);
        const auto& a = inLine.report;
        const auto& b = behind.report;
        EXPECT_EQ (a.seconds, b.seconds);
        for (const auto& [x, y] : { std::pair { a.lufsI, b.lufsI }, { a.lra, b.lra }, { a.lufsMaxM, b.lufsMaxM },
                                    { a.lufsMaxS, b.lufsMaxS }, { a.tpMax, b.tpMax }, { a.samplePeakL, b.samplePeakL },
                                    { a.samplePeakR, b.samplePeakR }, { a.rmsL, b.rmsL }, { a.rmsR, b.rmsR },
                                    { a.dcL, b.dcL }, { a.dcR, b.dcR }, { a.correlation, b.correlation } })
            EXPECT_EQ (x, y);
        EXPECT_EQ (a.overL, b.overL);
        EXPECT_EQ (a.overR, b.overR);
        EXPECT_EQ (inLine.meters, behind.meters);
        EXPECT_GT (a.lufsMaxM, -100.0f);
    }
}

namespace
{
// Feeds `seconds` of a 1 kHz tone at `dbfs` per channel of `audio`'s layout.
void feedTone (Measurement& m, int channels, double seconds, const std::vector<double>& dbfs)
{
    juce::AudioBuffer<float> block (channels, m.getBlockSize());
    const int total = (int) (seconds * 48000.0);
    for (int pos = 0; pos < total; pos += m.getBlockSize())
    {
        const int n = std::min (m.getBlockSize(), total - pos);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, (float) (std::pow (10.0, dbfs[(size_t) ch] / 20.0) * std::sin (0.1309 * (pos + i))));
        m.process (block, n);
    }
}
} // namespace

// The whole file's RMS is not the last window's: a loud first half and a
// quiet second half read in between, while the last window reads quiet.
TEST (Measurement, WholeFileRmsBesideTheLastWindow)
{
    Measurement m (48000.0, false);
    feedTone (m, 2, 3.0, { -6.0, -6.0 });
    feedTone (m, 2, 3.0, { -26.0, -26.0 });
    const auto r = m.makeReport();
    EXPECT_NEAR (r.rmsL, -29.03, 0.1);
    // Mean power of the two halves: (10^-0.6 + 10^-2.6) / 2 of a full-scale sine.
    EXPECT_NEAR (r.rmsFileL, 10.0 * std::log10 ((std::pow (10.0, -0.6) + std::pow (10.0, -2.6)) / 2.0) - 3.01, 0.02);
    EXPECT_EQ (r.rmsFileL, r.rmsFileR);
}

// With a plan, the loudness weighs the channels it names and L and R are the
// front pair wherever they sit in the file; the processor's own meter is
// used only for a plain stereo pair.
TEST (Measurement, ChannelPlans)
{
    varnolt::cli::ChannelPlan surround;
    surround.layout = "test";
    surround.sources = { 0, 1, 2 };
    surround.weights = { 1.0, 0.0, 1.41 };
    surround.left = 2;
    surround.right = 0;
    Measurement m (48000.0, false, surround);
    feedTone (m, 3, 2.0, { -20.0, 0.0, -26.0 });
    const auto r = m.makeReport();
    // Channel 1 (weight 0) is left out: 1 x (-20 dB) + 1.41 x (-26 dB); at
    // 1 kHz the K-weighting's gain and the -0.691 of the definition cancel.
    const double power = std::pow (10.0, -2.0) / 2.0 + 1.41 * std::pow (10.0, -2.6) / 2.0;
    EXPECT_NEAR (r.lufsI, 10.0 * std::log10 (power), 0.02);
    EXPECT_NEAR (r.samplePeakL, -26.0, 0.02);
    EXPECT_NEAR (r.samplePeakR, -20.0, 0.02);
    EXPECT_NEAR (r.tpMax, 0.0, 0.05); // the excluded channel's peak still counts
    EXPECT_EQ (r.weights, surround.weights);
}
