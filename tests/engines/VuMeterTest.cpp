// VU engine ballistics, alone and as the processor drives it.
#include "engines/Signals.h"
#include "engines/VuMeter.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

using qvr::master::VuMeter;
using namespace testing_support;

namespace
{
VuMeter makeVu (double wnBase, double zeta, double speed = 1.0, int channels = 2)
{
    VuMeter vu;
    vu.setBallistics (wnBase, zeta);
    vu.setNaturalFrequency (wnBase * speed);
    vu.prepare (48000.0, channels);
    vu.setCalibration (-10.0f);
    return vu;
}

// Level of channel 0 after `seconds` of the tone, read every block.
std::vector<float> runVu (VuMeter& vu, double seconds, double dbfs, int block = 480)
{
    std::vector<float> levels;
    const auto gen = sineGen (1000.0, 48000.0, dbfs);
    feed (48000.0, 2, seconds, block, dbfs < -300 ? std::function<float (int64_t, int)> ([] (int64_t, int) { return 0.0f; }) : gen,
          [&] (const juce::AudioBuffer<float>& b) {
              vu.process (b);
              levels.push_back (vu.getLevel (0));
          });
    return levels;
}
} // namespace

TEST (VuMeter, SteadySinesSettleAtTheirRmsPlusTen)
{
    struct Case
    {
        double rmsDb, expected;
    };
    // A sine of RMS -10 dBFS has its peak at -6.99 dBFS.
    for (const auto& c : { Case { -10.0, 0.0 }, Case { -3.0103, 6.99 } })
    {
        auto vu = makeVu (5.6, 0.9);
        const auto levels = runVu (vu, 4.0, c.rmsDb + 3.0103);
        EXPECT_NEAR (levels.back(), c.expected, 0.02) << "RMS " << c.rmsDb;
        EXPECT_NEAR (vu.getLevel (1), c.expected, 0.02);
    }
}

TEST (VuMeter, TraditionalRisesFasterThanMd)
{
    auto md = makeVu (5.6, 0.9);
    auto traditional = makeVu (14.1, 0.826);
    const auto a = runVu (md, 0.3, -6.99);
    const auto b = runVu (traditional, 0.3, -6.99);
    // 100 ms after the tone starts the faster needle is well ahead.
    EXPECT_GT (b[9], a[9] + 3.0f);
    EXPECT_NEAR (b.back(), 0.0, 1.0);
}

TEST (VuMeter, SilenceDecaysFarBelowMinusSixtyToTheFloor)
{
    auto vu = makeVu (5.6, 0.9);
    runVu (vu, 2.0, -6.99);
    const auto decay = runVu (vu, 120.0, -400.0, 4800);
    EXPECT_LT (decay[30], -60.0f); // 3 s after the tone
    EXPECT_GE (*std::min_element (decay.begin(), decay.end()), -170.0f);
    EXPECT_NEAR (decay.back(), -170.0f, 1e-3);
}

TEST (VuMeter, RetuningKeepsTheNeedleWhereItIs)
{
    auto vu = makeVu (5.6, 0.9);
    const auto before = runVu (vu, 0.2, -6.99);
    vu.setBallistics (14.1, 0.826);
    vu.setNaturalFrequency (14.1);
    vu.updateCoefficients();
    juce::AudioBuffer<float> empty (2, 0);
    vu.process (empty); // no samples: the last output stands
    EXPECT_FLOAT_EQ (vu.getLevel (0), before.back());
}

// The engine moves its filter a chunk at a time by a precomputed response;
// the needle must be the plain filter's, run sample by sample, in blocks of
// every size around the chunk length and across a re-tuning.
TEST (VuMeter, ReadsAsThePlainFilterSampleBySample)
{
    auto vu = makeVu (5.6, 0.9);
    auto plain = [&vu, s1 = 0.0, s2 = 0.0, y = 0.0] (float x) mutable
    {
        const auto c = vu.getCoefficients(); // b0, b1, b2, a1, a2
        const double v = std::abs ((double) x);
        y = c[0] * v + s1;
        s1 = c[1] * v - c[3] * y + s2;
        s2 = c[2] * v - c[4] * y;
        return 20.0 * std::log10 (std::max (y, 0.0) * VuMeter::kRectifiedToRms + 1e-9) + 10.0;
    };
    WhiteNoise noise;
    juce::AudioBuffer<float> buffer (2, 1000);
    for (int round = 0; round < 300; ++round)
    {
        if (round == 150)
        {
            vu.setBallistics (14.1, 0.826);
            vu.setNaturalFrequency (28.2);
            vu.updateCoefficients();
        }
        const int sizes[] = { 1, 2, 255, 256, 257, 511, 512, 513, 1000, 37 };
        const int n = sizes[round % 10];
        const float gain = (float) noise.uniform();
        double expected = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const float x = gain * noise.next();
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, 0.5f * x);
            expected = plain (x);
        }
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        vu.process (view);
        // A few steps of the float the level is published as.
        ASSERT_NEAR (vu.getLevel (0), expected, 1e-5) << "round " << round << ", block " << n;
    }
}

TEST (VuMeter, OneChannelMeasuresChannelZeroOnly)
{
    for (int channels : { 1, 0 })
    {
        VuMeter vu = makeVu (5.6, 0.9, 1.0, channels);
        ASSERT_EQ (vu.getNumChannels(), 1);
        juce::AudioBuffer<float> buffer (2, 48000);
        fill (buffer, 0, [] (int64_t i, int ch) {
            return ch == 0 ? 0.5f * (float) std::sin (0.13 * (double) i) : 0.0f;
        });
        vu.process (buffer);
        EXPECT_GT (vu.getLevel (0), 0.0f);
        EXPECT_EQ (vu.getLevel (1), -60.0f);
    }
}

// Through the processor: the published needle and the speed controls.
TEST (VuMeter, ProcessorSpeedAndBallistics)
{
    struct Case
    {
        int mode;
        float speed;
        double expectedWn;
    };
    const Case cases[] = {
        { 0, 1.0f, 5.6 },  { 0, 2.0f, 11.2 }, { 0, 4.0f, 22.4 },  { 0, 10.0f, 22.4 },
        { 0, 0.1f, 1.4 },  { 1, 1.0f, 14.1 }, { 1, 2.0f, 28.2 },  { 1, 0.25f, 3.525 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " speed " << c.speed);
        Host host;
        host->vuSpeed.store (c.mode);
        host->meterSpeed.store (c.speed);
        host.silence (512);
        EXPECT_NEAR (host->getVuMeter().getWn(), c.expectedWn, 1e-9);
    }

    // MD at speed 1 reads 0.0 for a -10 dBFS RMS sine; both needles publish.
    Host host;
    host.run (48000 * 4, [] (int i, float& l, float& r) { l = r = sine (1000.0, 48000.0, i, 0.4472136f); });
    EXPECT_NEAR (host->vuL.load(), 0.0f, 0.02f);
    EXPECT_NEAR (host->vuR.load(), 0.0f, 0.02f);

    // Switching to TRADITIONAL mid-tone keeps the needle where it is rather
    // than restarting it from the bottom. The carried-over filter state does
    // not fit the new coefficients exactly, so the needle dips a few dB for a
    // moment before it settles again.
    const float before = host->vuL.load();
    host->vuSpeed.store (1);
    float lowest = before;
    for (int b = 0; b < 50; ++b)
    {
        host.run (480, [b] (int i, float& l, float& r) { l = r = sine (1000.0, 48000.0, b * 480 + i, 0.4472136f); });
        lowest = std::min (lowest, host->vuL.load());
    }
    EXPECT_GT (lowest, before - 10.0f);
    EXPECT_NEAR (host->vuL.load(), 0.0f, 0.05f);

    // Silence takes the published needle far below the engine's -60 start.
    host.silence (48000 * 5);
    EXPECT_LT (host->vuL.load(), -100.0f);
}
