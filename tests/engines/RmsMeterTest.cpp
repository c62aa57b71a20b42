// Sliding 300 ms RMS, alone and as the processor publishes it.
#include "engines/RmsMeter.h"
#include "engines/Signals.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <deque>

using qvr::master::RmsMeter;
using namespace testing_support;

TEST (RmsMeter, SteadySignalsAndSilence)
{
    struct Case
    {
        const char* name;
        std::function<float (int64_t, int)> gen;
        double expected;
    };
    const Case cases[] = {
        { "full-scale sine", sineGen (997.0, 48000.0, 0.0), -3.01 },
        { "constant 0.5", [] (int64_t, int) { return 0.5f; }, -6.02 },
        { "silence", [] (int64_t, int) { return 0.0f; }, -200.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RmsMeter meter;
        meter.prepare (48000.0, 2, 0.3);
        ASSERT_EQ (meter.getWindowSamples(), 14400);
        EXPECT_EQ (meter.getLevel (0), -100.0f);
        feed (48000.0, 2, 0.3, 500, c.gen, [&] (const juce::AudioBuffer<float>& b) { meter.process (b); });
        EXPECT_NEAR (meter.getLevel (0), c.expected, 0.01);
        EXPECT_NEAR (meter.getLevel (1), c.expected, 0.01);
    }
}

TEST (RmsMeter, RisesFromSilenceOverTheFirstWindow)
{
    RmsMeter meter;
    meter.prepare (44100.0, 1, 0.3);
    EXPECT_EQ (meter.getWindowSamples(), 13230);
    feed (44100.0, 1, 0.15, 441, [] (int64_t, int) { return 0.5f; }, [&] (const juce::AudioBuffer<float>& b) { meter.process (b); });
    // Half the window filled: half the power.
    EXPECT_NEAR (meter.getLevel (0), -6.02 - 3.01, 0.05);
}

// Ten minutes of changing program: the running sum still equals the plain
// mean square of the last N samples.
TEST (RmsMeter, AfterTenMinutesEqualsAnExactRecomputation)
{
    const double rate = 48000.0;
    RmsMeter meter;
    meter.prepare (rate, 2, 0.3);
    const int n = meter.getWindowSamples();

    WhiteNoise noise;
    const int block = 4096;
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> lastLeft ((size_t) n), lastRight ((size_t) n);
    size_t ringPos = 0;
    const auto total = (int64_t) (rate * 600.0) + 1234; // not a multiple of N or the block
    for (int64_t pos = 0; pos < total; pos += block)
    {
        const int len = (int) std::min<int64_t> (block, total - pos);
        const float g = dbToGain (-60.0 + 60.0 * (double) ((pos / 96000) % 7) / 6.0);
        for (int i = 0; i < len; ++i)
        {
            const float l = g * noise.next() + 0.2f * g;
            const float r = 0.3f * g * noise.next();
            buffer.setSample (0, i, l);
            buffer.setSample (1, i, r);
            lastLeft[ringPos] = l;
            lastRight[ringPos] = r;
            ringPos = (ringPos + 1) % (size_t) n;
        }
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, len);
        meter.process (view);
    }

    for (auto [ch, samples] : { std::pair { 0, &lastLeft }, std::pair { 1, &lastRight } })
    {
        double sum = 0.0;
        for (float x : *samples)
            sum += (double) x * (double) x;
        EXPECT_NEAR (meter.getLevel (ch), 10.0 * std::log10 (sum / n + 1e-20), 2e-5) << "channel " << ch;
    }
}

TEST (RmsMeter, ProcessorPublishesTrueRms)
{
    Host host;
    host.run (48000, [] (int i, float& l, float& r) {
        l = sine (997.0, 48000.0, i);
        r = 0.5f * sine (997.0, 48000.0, i);
    });
    EXPECT_NEAR (host->trueRmsL.load(), -3.01f, 0.01f);
    EXPECT_NEAR (host->trueRmsR.load(), -9.03f, 0.01f);
    // The power mean of the two: (0.5 + 0.125) / 2.
    EXPECT_NEAR (host->trueRms.load(), 10.0 * std::log10 (0.3125), 0.01);

    host.silence (48000);
    EXPECT_NEAR (host->trueRmsL.load(), -200.0f, 0.01f);
    EXPECT_EQ (host->trueRms.load(), -100.0f);
}
