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
