// Loudness engine: EBU conformance signals, edge cases, restart, chunking,
// the one-hour list limit, and exact agreement with a plain reference.
#include "engines/Loudness.h"
#include "engines/LoudnessReference.h"
#include "engines/Signals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using qvr::master::Loudness;
using namespace testing_support;

namespace
{
void run (Loudness& meter, double rate, double seconds, const std::function<float (int64_t, int)>& gen,
          int block = 512, int64_t first = 0, int channels = 2)
{
    feed (rate, channels, seconds, block, gen, [&] (const juce::AudioBuffer<float>& b) { meter.process (b); }, first);
}

std::function<float (int64_t, int)> silenceGen()
{
    return [] (int64_t, int) { return 0.0f; };
}
} // namespace

TEST (Loudness, KWeightingCoefficientsAt48k)
{
    Loudness meter;
    meter.prepare (48000.0, 512, 2);
    const auto& s1 = meter.getStage1();
    EXPECT_NEAR (s1.b0, 1.53512486, 1e-8);
    EXPECT_NEAR (s1.b1, -2.69169619, 1e-8);
    EXPECT_NEAR (s1.b2, 1.19839281, 1e-8);
    EXPECT_NEAR (s1.a1, -1.69065929, 1e-8);
    EXPECT_NEAR (s1.a2, 0.73248077, 1e-8);

    // The high-pass numerator is 1, -2, 1 divided by a0, not the raw table.
    const auto& s2 = meter.getStage2();
    EXPECT_LT (s2.b0, 1.0);
    EXPECT_NEAR (s2.b0, 0.995, 0.001);
    EXPECT_DOUBLE_EQ (s2.b1, -2.0 * s2.b0);
    EXPECT_DOUBLE_EQ (s2.b2, s2.b0);
    EXPECT_NEAR (s2.a1, -1.99004745483398, 1e-8);
    EXPECT_NEAR (s2.a2, 0.99007225036621, 1e-8);

    EXPECT_EQ (meter.getBlockSamples(), 4800);
    meter.prepare (44100.0, 512, 8);
    EXPECT_EQ (meter.getBlockSamples(), 4410);
    EXPECT_EQ (meter.getNumChannels(), 6);
    meter.prepare (22050.5, 0, 0);
    EXPECT_EQ (meter.getBlockSamples(), 2205); // 2205.05 rounds to nearest
    EXPECT_EQ (meter.getNumChannels(), 1);
    EXPECT_EQ (meter.getMaxBlock(), 1);
}

// EBU Tech 3341 cases 1 and 2 and a full-scale tone: stereo 1 kHz (997 Hz)
// sines of known level. Our readings sit 0.043 dB below the standard's.
TEST (Loudness, SteadySinesReadTheirLoudness)
{
    struct Case
    {
        const char* name;
        int channels;
        double freq, dbfs, seconds, expected, tolerance;
    };
    const Case cases[] = {
        { "Tech 3341 case 1", 2, 1000.0, -23.0, 20.0, -23.0, 0.1 },
        { "Tech 3341 case 2", 2, 1000.0, -33.0, 20.0, -33.0, 0.1 },
        { "full-scale 997 Hz, one channel", 1, 997.0, 0.0, 5.0, -3.05, 0.02 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Loudness meter;
        meter.prepare (48000.0, 512, c.channels);
        run (meter, 48000.0, c.seconds, sineGen (c.freq, 48000.0, c.dbfs), 512, 0, c.channels);
        EXPECT_NEAR (meter.getIntegrated(), c.expected, c.tolerance);
        EXPECT_NEAR (meter.getMomentary(), c.expected, c.tolerance);
        EXPECT_NEAR (meter.getShortTerm(), c.expected, c.tolerance);
        EXPECT_NEAR (meter.getMaxMomentary(), c.expected, c.tolerance);
        EXPECT_NEAR (meter.getTruePeakMax(), c.dbfs, 0.05);
        EXPECT_NEAR (meter.getRange(), 0.0, 0.1);
    }
}

// EBU Tech 3342 case 1: 20 s at -20 dBFS, then 20 s at -30 dBFS.
TEST (Loudness, RangeOfTwoLevels)
{
    Loudness meter;
    meter.prepare (48000.0, 512, 2);
    run (meter, 48000.0, 20.0, sineGen (1000.0, 48000.0, -20.0));
    run (meter, 48000.0, 20.0, sineGen (1000.0, 48000.0, -30.0), 512, 960000);
    EXPECT_NEAR (meter.getRange(), 10.0, 1.0);
}

TEST (Loudness, TimingOfTheFirstResults)
{
    Loudness meter;
    meter.prepare (48000.0, 480, 2);
    const auto tone = sineGen (1000.0, 48000.0, -20.0);

    run (meter, 48000.0, 0.099, tone, 480);
    EXPECT_EQ (meter.getMomentary(), -100.0f);

    // From the first 100 ms on: the mean of the blocks so far.
    run (meter, 48000.0, 0.001, tone, 480, 4752);
    EXPECT_NEAR (meter.getMomentary(), -20.04, 0.4);
    EXPECT_NEAR (meter.getShortTerm(), meter.getMomentary(), 1e-6);
    EXPECT_EQ (meter.getIntegrated(), -100.0f);

    // Integrated needs four blocks (400 ms).
    run (meter, 48000.0, 0.2, tone, 480, 4800);
    EXPECT_EQ (meter.getIntegrated(), -100.0f);
    run (meter, 48000.0, 0.1, tone, 480, 14400);
    EXPECT_NE (meter.getIntegrated(), -100.0f);

    // The range needs 30 blocks for the first short-term block and then ten
    // gated short-term blocks: 3.9 s in all.
    run (meter, 48000.0, 3.4, tone, 480, 19200);
    EXPECT_EQ (meter.getRange(), 0.0f);
    EXPECT_EQ (meter.getNumShortTermBlocks(), 9u);
    run (meter, 48000.0, 0.1, tone, 480, 19200 + 163200);
    EXPECT_EQ (meter.getNumShortTermBlocks(), 10u);
    EXPECT_NEAR (meter.getRange(), 0.0, 0.05);
}

TEST (Loudness, SilenceOnly)
{
    Loudness meter;
    meter.prepare (48000.0, 512, 2);
    run (meter, 48000.0, 10.0, silenceGen());
    EXPECT_EQ (meter.getIntegrated(), -100.0f);
    EXPECT_EQ (meter.getRange(), 0.0f);
    EXPECT_NEAR (meter.getMomentary(), -200.69, 0.01);
    EXPECT_NEAR (meter.getShortTerm(), -200.69, 0.01);
    EXPECT_EQ (meter.getMaxMomentary(), -100.0f);
    EXPECT_EQ (meter.getTruePeakMax(), -100.0f); // -180 dBTP is not above it
}

TEST (Loudness, BeforePrepareAndEmptyBlocksDoNothing)
{
    Loudness meter;
    juce::AudioBuffer<float> buffer (2, 512);
    fill (buffer, 0, sineGen (1000.0, 48000.0, 0.0));
    for (int i = 0; i < 20; ++i)
        meter.process (buffer);
    EXPECT_EQ (meter.getMomentary(), -100.0f);
    EXPECT_EQ (meter.getTruePeakMax(), -100.0f);

    meter.prepare (48000.0, 512, 2);
    juce::AudioBuffer<float> empty (2, 0);
    meter.process (empty);
    EXPECT_EQ (meter.getTruePeakMax(), -100.0f);

    // A mono buffer into a stereo meter measures its one channel.
    juce::AudioBuffer<float> mono (1, 4800);
    fill (mono, 0, sineGen (1000.0, 48000.0, -20.0));
    meter.process (mono);
    EXPECT_NEAR (meter.getMomentary(), -23.05, 0.3);
}

// A sine at a quarter of the rate, sampled 45 degrees off its crests: every
// sample is at 0.707 while the waveform reaches 1.0 between them.
TEST (Loudness, TruePeakSeesBetweenTheSamples)
{
    Loudness meter;
    meter.prepare (48000.0, 512, 2);
    run (meter, 48000.0, 1.0, sineGen (12000.0, 48000.0, 0.0, juce::MathConstants<double>::pi / 4.0));
    EXPECT_NEAR (meter.getTruePeakMax(), 0.0, 0.1);
}

// Host blocks longer than the prepared size are cut into chunks and give the
// same results as small blocks.
TEST (Loudness, BlocksLongerThanPreparedMeasureTheSame)
{
    WhiteNoise noise;
    std::vector<float> signal (48000 * 12);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.5f * noise.next() * (float) (0.2 + 0.8 * ((i / 24000) % 3 == 0));
    const auto gen = [&] (int64_t i, int ch) { return ch == 0 ? signal[(size_t) i] : 0.7f * signal[(size_t) i]; };

    Loudness small, large;
    small.prepare (48000.0, 64, 2);
    large.prepare (48000.0, 64, 2);
    run (small, 48000.0, 12.0, gen, 64);
    run (large, 48000.0, 12.0, gen, 3000);

    EXPECT_EQ (large.getIntegrated(), small.getIntegrated());
    EXPECT_EQ (large.getRange(), small.getRange());
    EXPECT_EQ (large.getMomentary(), small.getMomentary());
    EXPECT_EQ (large.getShortTerm(), small.getShortTerm());
    EXPECT_EQ (large.getMaxMomentary(), small.getMaxMomentary());
    EXPECT_NEAR (large.getTruePeakMax(), small.getTruePeakMax(), 1e-4);
    EXPECT_GT (large.getTruePeakMax(), -7.0);
}

TEST (Loudness, RestartKeepsOnlyWhatFollows)
{
    const double rate = 48000.0;
    Loudness meter, fresh;
    meter.prepare (rate, 480, 2);
    fresh.prepare (rate, 480, 2);
    run (meter, rate, 5.0, sineGen (1000.0, rate, -6.0), 480);
    ASSERT_NEAR (meter.getMaxMomentary(), -6.04, 0.1);
    // Half a second of the quiet tone first, so that neither the K-weighting
    // nor the upsampler still rings with the loud part at the restart.
    const auto quiet = sineGen (1000.0, rate, -36.0);
    run (meter, rate, 0.5, quiet, 480, 240000);
    ASSERT_GT (meter.getShortTerm(), -20.0f); // still mostly the loud part

    meter.restartIntegrated();
    EXPECT_EQ (meter.getIntegrated(), -100.0f);
    EXPECT_EQ (meter.getRange(), 0.0f);
    EXPECT_EQ (meter.getTruePeakMax(), -100.0f);
    EXPECT_EQ (meter.getMaxMomentary(), -100.0f);
    EXPECT_EQ (meter.getNumBlocks(), 0u);
    // Momentary and short-term keep showing until the next block completes.
    EXPECT_NEAR (meter.getMomentary(), -36.04, 0.1);
    EXPECT_GT (meter.getShortTerm(), -20.0f);

    // Two blocks after the restart: momentary and short-term are the mean
    // of those two only, nothing of the loud part.
    run (meter, rate, 0.2, quiet, 480, 264000);
    EXPECT_NEAR (meter.getMomentary(), -36.04, 0.1);
    EXPECT_NEAR (meter.getShortTerm(), -36.04, 0.1);
    EXPECT_NEAR (meter.getMaxMomentary(), -36.04, 0.1);
    EXPECT_NEAR (meter.getTruePeakMax(), -36.0, 0.1);
    EXPECT_EQ (meter.getIntegrated(), -100.0f);

    // Integrated and range are rebuilt from new blocks alone: they match a
    // meter that only ever heard the new part.
    run (meter, rate, 20.0, quiet, 480, 273600);
    run (meter, rate, 20.0, sineGen (1000.0, rate, -26.0), 480, 1233600);
    run (fresh, rate, 0.2, quiet, 480, 264000);
    run (fresh, rate, 20.0, quiet, 480, 273600);
    run (fresh, rate, 20.0, sineGen (1000.0, rate, -26.0), 480, 1233600);
    EXPECT_NEAR (meter.getIntegrated(), fresh.getIntegrated(), 0.01);
    EXPECT_NEAR (meter.getRange(), fresh.getRange(), 0.01);
    EXPECT_NEAR (meter.getRange(), 10.0, 1.0);
    EXPECT_EQ (meter.getNumBlocks(), fresh.getNumBlocks());
}

// An hour and ten minutes: the lists hold an hour at most, drop their oldest
// half-hour once, and the integrated value then covers the last 40 minutes.
// A low rate keeps the run short; the grid is the same 100 ms.
TEST (Loudness, AnHourAndTenMinutesDropsTheOldestHalfHourOnce)
{
    const double rate = 4000.0;
    Loudness meter;
    meter.prepare (rate, 4000, 1);
    const auto loud = sineGen (1000.0, rate, -10.0);
    const auto quiet = sineGen (1000.0, rate, -20.0, 0.3);

    size_t previous = 0;
    int drops = 0;
    const int64_t minute = 60 * 4000;
    juce::AudioBuffer<float> buffer (1, 4000);
    CountingScope counting;
    for (int64_t pos = 0; pos < 70 * minute; pos += 4000)
    {
        const auto& gen = pos < 30 * minute ? loud : quiet;
        fill (buffer, pos, gen);
        meter.process (buffer);
        if (meter.getNumBlocks() < previous)
            ++drops;
        previous = meter.getNumBlocks();
    }
    EXPECT_EQ (counting.counts().allocations, 0);

    EXPECT_EQ (drops, 1);
    EXPECT_EQ (meter.getNumBlocks(), 42000u - 18000u);
    EXPECT_EQ (meter.getNumMomentaryBlocks(), 41997u - 18000u);
    EXPECT_EQ (meter.getNumShortTermBlocks(), 41971u - 18000u);

    // What is left is the forty quiet minutes: had the loud half-hour stayed,
    // the integrated value would sit several LU higher. The maximum momentary
    // is not part of the lists and still remembers the loud part.
    Loudness quietOnly;
    quietOnly.prepare (rate, 4000, 1);
    feed (rate, 1, 60.0, 4000, quiet, [&] (const juce::AudioBuffer<float>& b) { quietOnly.process (b); });
    EXPECT_NEAR (meter.getIntegrated(), quietOnly.getIntegrated(), 0.1);
    EXPECT_GT (meter.getMaxMomentary(), quietOnly.getMaxMomentary() + 9.0);
}

// Long random programs against the plain reference: every value equal after
// every update that is checked, through a restart and through the list drop.
TEST (Loudness, MatchesThePlainReferenceOnLongRandomPrograms)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        double minutes;
        int block;
        double restartAtMinute; // < 0: none
    };
    const Case cases[] = {
        { "stereo, restart after 2 min", 48000.0, 2, 4.0, 512, 2.0 },
        { "five channels", 8000.0, 5, 3.0, 333, -1.0 },
        { "mono, past the list limit", 4000.0, 1, 62.5, 400, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Loudness meter;
        ReferenceLoudness reference;
        meter.prepare (c.rate, c.block, c.channels);
        reference.prepare (c.rate, c.channels);

        // Segments of random length and level, some of them silent, so that
        // both gates have work to do.
        WhiteNoise noise;
        double gain = 0.0;
        int64_t segmentLeft = 0;
        const auto total = (int64_t) (c.minutes * 60.0 * c.rate);
        const auto restartAt = (int64_t) (c.restartAtMinute * 60.0 * c.rate);
        juce::AudioBuffer<float> buffer (c.channels, c.block);
        int64_t updates = 0, checks = 0;

        for (int64_t pos = 0; pos < total; pos += c.block)
        {
            if (c.restartAtMinute >= 0 && pos <= restartAt && restartAt < pos + c.block)
            {
                meter.restartIntegrated();
                reference.restart();
            }
            for (int i = 0; i < c.block; ++i)
            {
                if (segmentLeft-- <= 0)
                {
                    segmentLeft = (int64_t) (c.rate * (0.2 + 15.0 * noise.uniform()));
                    const double db = noise.uniform() < 0.1 ? -200.0 : -75.0 + 72.0 * noise.uniform();
                    gain = std::pow (10.0, db / 20.0);
                }
                for (int ch = 0; ch < c.channels; ++ch)
                    buffer.setSample (ch, i, (float) (gain * noise.next()) * (1.0f - 0.1f * (float) ch));
            }
            meter.process (buffer);
            const int completed = reference.process (buffer);
            if (completed == 0)
                continue;
            updates += completed;

            EXPECT_EQ (meter.getMomentary(), reference.momentary) << "update " << updates;
            EXPECT_EQ (meter.getShortTerm(), reference.shortTerm) << "update " << updates;
            EXPECT_EQ (meter.getMaxMomentary(), reference.maxMomentary) << "update " << updates;
            ASSERT_EQ (meter.getNumBlocks(), reference.blocks.size());
            ASSERT_EQ (meter.getNumMomentaryBlocks(), reference.momentaryBlocks.size());
            ASSERT_EQ (meter.getNumShortTermBlocks(), reference.shortTermBlocks.size());

            // The reference's full recomputation is slow with long lists:
            // check often early, every update around each list drop, and
            // now and then in between.
            const size_t n = reference.blocks.size();
            const bool nearDrop = updates >= 35995 && updates <= 36040;
            if (! (n < 600 || nearDrop || updates % 250 == 0))
                continue;
            ++checks;
            const auto g = reference.gated();
            if (g.integrated)
            {
                ASSERT_EQ (meter.getIntegrated(), (float) *g.integrated) << "update " << updates;
            }
            if (g.range)
            {
                ASSERT_EQ (meter.getRange(), (float) *g.range) << "update " << updates;
            }
        }
        EXPECT_GT (checks, 100);
        if (c.minutes > 60.0)
        {
            EXPECT_LT (meter.getNumBlocks(), 36000u);
        }
    }
}
