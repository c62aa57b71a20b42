// Loudness engine: K-weighting, the 10 ms grid and its windows, edge cases,
// clean restarts, chunking, and agreement with a plain whole-programme
// reference.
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

// Noise in segments of random length and level, some silent, so that both
// gates have work to do.
struct SegmentedNoise
{
    explicit SegmentedNoise (double rateIn, uint32_t seed = 0x12345678u) : rate (rateIn) { noise.state = seed; }

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (left-- <= 0)
            {
                left = (int64_t) (rate * (0.2 + 15.0 * noise.uniform()));
                const double db = noise.uniform() < 0.1 ? -200.0 : -75.0 + 72.0 * noise.uniform();
                gain = std::pow (10.0, db / 20.0);
            }
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, (float) (gain * noise.next()) * (1.0f - 0.1f * (float) ch));
        }
    }

    double rate;
    WhiteNoise noise;
    double gain = 0.0;
    int64_t left = 0;
};

void expectSameResults (const Loudness& a, const Loudness& b)
{
    EXPECT_EQ (a.getMomentary(), b.getMomentary());
    EXPECT_EQ (a.getShortTerm(), b.getShortTerm());
    EXPECT_EQ (a.getIntegrated(), b.getIntegrated());
    EXPECT_EQ (a.getRange(), b.getRange());
    EXPECT_EQ (a.getMaxMomentary(), b.getMaxMomentary());
    EXPECT_EQ (a.getMaxShortTerm(), b.getMaxShortTerm());
    EXPECT_EQ (a.getTruePeakMax(), b.getTruePeakMax());
    EXPECT_EQ (a.getNumGatingBlocks(), b.getNumGatingBlocks());
}
} // namespace

TEST (Loudness, KWeightingIsTheStandardsTable)
{
    Loudness meter;
    meter.prepare (48000.0, 512, 2);
    const auto& s1 = meter.getStage1();
    EXPECT_NEAR (s1.b0, 1.53512485958697, 1e-8);
    EXPECT_NEAR (s1.b1, -2.69169618940638, 1e-8);
    EXPECT_NEAR (s1.b2, 1.19839281085285, 1e-8);
    EXPECT_NEAR (s1.a1, -1.69065929318241, 1e-8);
    EXPECT_NEAR (s1.a2, 0.73248077421585, 1e-8);
    const auto& s2 = meter.getStage2();
    EXPECT_EQ (s2.b0, 1.0);
    EXPECT_EQ (s2.b1, -2.0);
    EXPECT_EQ (s2.b2, 1.0);
    EXPECT_NEAR (s2.a1, -1.99004745483398, 1e-8);
    EXPECT_NEAR (s2.a2, 0.99007225036621, 1e-8);

    // Up to 7.1.4 and beyond; more than the meter takes are cut to its limit.
    meter.prepare (44100.0, 512, 12);
    EXPECT_EQ (meter.getNumChannels(), 12);
    meter.prepare (44100.0, 512, Loudness::kMaxChannels + 6);
    EXPECT_EQ (meter.getNumChannels(), Loudness::kMaxChannels);
    meter.prepare (22050.5, 0, 0);
    EXPECT_EQ (meter.getNumChannels(), 1);
    EXPECT_EQ (meter.getMaxBlock(), 1);
}

// A full-scale 997 Hz sine on one channel reads -3.01 LUFS at every rate.
TEST (Loudness, FullScaleToneOnOneChannelReadsMinus3Point01AtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Loudness meter;
        meter.prepare (rate, 1024, 2);
        const auto tone = sineGen (997.0, rate, 0.0);
        run (meter, rate, 5.0, [&] (int64_t i, int ch) { return ch == 0 ? tone (i, 0) : 0.0f; }, 1024);
        EXPECT_NEAR (meter.getIntegrated(), -3.01, 0.005);
        EXPECT_NEAR (meter.getMomentary(), -3.01, 0.005);
        EXPECT_NEAR (meter.getShortTerm(), -3.01, 0.005);
        EXPECT_NEAR (meter.getMaxShortTerm(), -3.01, 0.005);
    }
}

// A hundred steps make exactly one second at any rate, whole or not.
TEST (Loudness, TenMillisecondStepsAddUpToSecondsAtAnyRate)
{
    for (double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 44101.0, 48000.0, 96000.0, 22050.4 })
    {
        SCOPED_TRACE (rate);
        Loudness meter;
        meter.prepare (rate, 512, 2);
        int64_t total = 0;
        for (int64_t k = 0; k < 300; ++k)
        {
            const int len = meter.getStepSamples (k);
            EXPECT_GE (len, (int) std::floor (std::round (rate) / 100.0));
            EXPECT_LE (len, (int) std::ceil (std::round (rate) / 100.0));
            total += len;
            if (k % 100 == 99)
            {
                EXPECT_EQ (total, (k + 1) / 100 * std::llround (rate));
            }
        }
    }
}

// Momentary and short-term are over their whole windows from the first step,
// the time before the start counting as silence; integrated and range wait
// for whole 400 ms and 3 s blocks.
TEST (Loudness, WindowsStartFullOfSilence)
{
    const double rate = 48000.0;
    Loudness meter;
    meter.prepare (rate, 480, 2);
    const auto tone = sineGen (1000.0, rate, -20.0);
    const double level = -20.0; // a stereo 1 kHz tone reads its own level

    int64_t done = 0;
    for (int steps : { 2, 5, 10, 20, 39, 40, 100, 299, 300, 389, 390 })
    {
        SCOPED_TRACE (steps);
        run (meter, rate, (double) (steps - done) * 0.01, tone, 480, done * 480);
        done = steps;
        ASSERT_EQ (meter.getStepsSinceStart(), steps);
        EXPECT_NEAR (meter.getMomentary(), level + 10.0 * std::log10 (std::min (steps, 40) / 40.0), 0.05);
        EXPECT_NEAR (meter.getShortTerm(), level + 10.0 * std::log10 (std::min (steps, 300) / 300.0), 0.05);
        EXPECT_EQ (meter.getIntegrated() == -100.0f, steps < 40);
        EXPECT_EQ (meter.getNumGatingBlocks(), (uint64_t) (steps < 40 ? 0 : (steps - 40) / 10 + 1));
        EXPECT_EQ (meter.getNumShortTermBlocks(), (uint64_t) (steps < 300 ? 0 : (steps - 300) / 10 + 1));
        if (steps >= 40)
        {
            EXPECT_NEAR (meter.getIntegrated(), level, 0.05);
        }
        // The range needs ten short-term blocks above the gates.
        EXPECT_EQ (meter.getRange(), 0.0f);
    }
    EXPECT_NEAR (meter.getMaxMomentary(), level, 0.05);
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
    EXPECT_EQ (meter.getMaxShortTerm(), -100.0f);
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
    EXPECT_EQ (meter.getStepsSinceStart(), 0);

    // A mono buffer into a stereo meter measures its one channel.
    juce::AudioBuffer<float> mono (1, 19200);
    fill (mono, 0, sineGen (1000.0, 48000.0, -20.0));
    meter.process (mono);
    EXPECT_NEAR (meter.getMomentary(), -23.01, 0.05);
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
    expectSameResults (large, small);
    EXPECT_GT (large.getTruePeakMax(), -7.0);
}

// Only a meter that tells a listener about its seconds makes each second's
// true peak exact; without one the upsampler passes over whatever cannot
// beat the programme's peak. No result may differ for it, in blocks within
// and across seconds: the level swings by 70 dB between segments, so most
// seconds lie far below the programme's peak while new peaks keep coming.
TEST (Loudness, ASecondListenerChangesNoResult)
{
    struct Seconds final : Loudness::SecondListener
    {
        void restarted() noexcept override {}
        void secondEnded (const Loudness::Second&) noexcept override { ++count; }
        int count = 0;
    };
    for (const int block : { 512, 4096 })
    {
        SCOPED_TRACE (block);
        Seconds seconds;
        Loudness heard, alone;
        heard.setSecondListener (&seconds);
        heard.prepare (48000.0, 512, 2);
        alone.prepare (48000.0, 512, 2);
        SegmentedNoise noise (48000.0, 0x2545f491u);
        juce::AudioBuffer<float> buffer (2, block);
        float peak = qvr::levels::kNoReading;
        int newPeaks = 0;
        for (int64_t done = 0; done < (int64_t) (120 * 48000); done += block)
        {
            noise.fill (buffer);
            heard.process (buffer);
            alone.process (buffer);
            ASSERT_EQ (alone.getTruePeakMax(), heard.getTruePeakMax()) << "at sample " << done;
            newPeaks += heard.getTruePeakMax() > peak ? 1 : 0;
            peak = heard.getTruePeakMax();
        }
        heard.endOfProgramme();
        alone.endOfProgramme();
        expectSameResults (alone, heard);
        EXPECT_EQ (alone.getTruePeakTime(), heard.getTruePeakTime());
        EXPECT_GT (newPeaks, 5);
        EXPECT_EQ (seconds.count, 121);
    }
}

// After a restart the meter reads exactly as one created at that instant and
// fed only what follows: nothing of the earlier audio survives in the filter
// states, the unfinished step, the windows, the maxima or the upsampler.
TEST (Loudness, RestartEqualsAFreshMeter)
{
    const double rate = 48000.0;
    struct Case
    {
        const char* name;
        double loudSeconds; // before the restart
        int block;
    };
    const Case cases[] = {
        { "restart mid-step, right after a loud part", 5.013, 480 },
        { "restart on a step boundary", 4.0, 480 },
        { "restart after one sample", 1.0 / rate, 256 },
        { "restart before any audio", 0.0, 512 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Loudness meter, fresh;
        meter.prepare (rate, 512, 2);
        fresh.prepare (rate, 512, 2);
        run (meter, rate, c.loudSeconds, sineGen (3000.0, rate, 0.0), c.block);
        meter.restartIntegrated();
        EXPECT_EQ (meter.getIntegrated(), -100.0f);
        EXPECT_EQ (meter.getMaxMomentary(), -100.0f);
        EXPECT_EQ (meter.getTruePeakMax(), -100.0f);

        SegmentedNoise a (rate), b (rate);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 40 * 94; ++i)
        {
            a.fill (buffer);
            meter.process (buffer);
            b.fill (buffer);
            fresh.process (buffer);
            if (i % 100 == 0 || i < 20)
                expectSameResults (meter, fresh);
        }
        expectSameResults (meter, fresh);
        EXPECT_GT (meter.getIntegrated(), -70.0f);
    }
}

// Random programmes against the plain reference: momentary, short-term and
// their maxima to float precision at every check; integrated and range as the
// reference reads them with each relative gate on the near edge of its 0.01 LU
// bin, the range to within a bin at each percentile.
TEST (Loudness, MatchesThePlainReference)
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
        { "stereo 48 kHz, restart after 2 min", 48000.0, 2, 4.0, 512, 2.0 },
        { "five channels at 8 kHz", 8000.0, 5, 3.0, 333, -1.0 },
        { "mono 44.1 kHz, odd blocks", 44100.0, 1, 3.0, 1001, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Loudness meter;
        ReferenceLoudness reference;
        meter.prepare (c.rate, c.block, c.channels);
        reference.prepare (c.rate, c.channels, meter.getStage1(), meter.getStage2());

        SegmentedNoise noise (c.rate, 0x9e3779b9u);
        const auto total = (int64_t) (c.minutes * 60.0 * c.rate);
        const auto restartAt = (int64_t) (c.restartAtMinute * 60.0 * c.rate);
        juce::AudioBuffer<float> buffer (c.channels, c.block);
        int checks = 0;
        for (int64_t pos = 0, blocks = 0; pos < total; pos += c.block, ++blocks)
        {
            if (c.restartAtMinute >= 0 && pos <= restartAt && restartAt < pos + c.block)
            {
                meter.restartIntegrated();
                reference.restart();
            }
            noise.fill (buffer);
            meter.process (buffer);
            reference.process (buffer);
            ASSERT_EQ ((size_t) meter.getStepsSinceStart(), reference.numSteps());
            if (blocks % 150 != 7 || reference.numSteps() == 0)
                continue;

            ++checks;
            const auto r = reference.results();
            EXPECT_NEAR (meter.getMomentary(), r.momentary, 1e-4) << "step " << reference.numSteps();
            EXPECT_NEAR (meter.getShortTerm(), r.shortTerm, 1e-4) << "step " << reference.numSteps();
            EXPECT_NEAR (meter.getMaxMomentary(), r.maxMomentary, 1e-4);
            EXPECT_NEAR (meter.getMaxShortTerm(), r.maxShortTerm, 1e-4);
            // Each block falls on its own side of the relative gates.
            EXPECT_NEAR (meter.getIntegrated(), r.integrated.value_or (-100.0), 1e-3);
            EXPECT_NEAR (meter.getRange(), r.range.value_or (0.0), 0.021);
        }
        EXPECT_GT (checks, 20);
    }
}

// Where the maxima lie: a tone that swells for 5 s and then stops puts both
// loudness maxima at 5 s (the end of their windows), whatever the block
// size; a lone click at 2 s is the true-peak maximum there; a restart
// forgets them all.
TEST (Loudness, TimesOfTheMaxima)
{
    constexpr double rate = 48000.0;
    const auto swell = [] (int64_t i, int) {
        const double t = (double) i / rate;
        if (i == (int64_t) (2.0 * rate))
            return 0.99f;
        return t < 5.0 ? (float) (0.05 * t * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t)) : 0.0f;
    };
    for (const int block : { 64, 480, 4096 })
    {
        Loudness meter;
        meter.prepare (rate, block, 2);
        EXPECT_EQ (meter.getMaxMomentaryTime(), -1.0);
        EXPECT_EQ (meter.getTruePeakTime(), -1.0);
        run (meter, rate, 8.0, swell, block);
        meter.endOfProgramme();
        EXPECT_NEAR (meter.getMaxMomentaryTime(), 5.0, 0.011) << block;
        EXPECT_NEAR (meter.getMaxShortTermTime(), 5.0, 0.011) << block;
        EXPECT_NEAR (meter.getTruePeakTime(), 2.0, 0.002) << block;
        meter.restartIntegrated();
        EXPECT_EQ (meter.getMaxShortTermTime(), -1.0);
        EXPECT_EQ (meter.getTruePeakTime(), -1.0);
    }
}

// Weights set for the channels replace the built-in rule: 0 leaves a
// channel out of the loudness but not out of the true peak.
TEST (Loudness, ChannelWeights)
{
    constexpr double rate = 48000.0;
    const auto tone = [] (int64_t i, int ch) { return ch == 1 ? 0.5f * (float) std::sin (0.1 * (double) i) : 0.0f; };
    Loudness plain, weighted, excluded;
    weighted.setChannelWeights ({ 1.0, 1.41, 1.0 });
    excluded.setChannelWeights ({ 1.0, 0.0, 1.0 });
    for (auto* m : { &plain, &weighted, &excluded })
    {
        m->prepare (rate, 512, 3);
        run (*m, rate, 2.0, tone, 512, 0, 3);
    }
    EXPECT_NEAR (weighted.getIntegrated() - plain.getIntegrated(), 10.0 * std::log10 (1.41), 0.01);
    EXPECT_EQ (excluded.getIntegrated(), qvr::levels::kNoReading);
    EXPECT_EQ (excluded.getTruePeakMax(), plain.getTruePeakMax());
}
