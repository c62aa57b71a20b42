// The per-block pipeline: DC removal, peak, hold, overs, RMS window,
// correlation, block DC, scope rings and history.
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using testing_support::Host;
using testing_support::sine;

namespace
{
constexpr double kRate = 48000.0;
const int kBlockSizes[] = { 1, 7, 64, 512, 4096 };
} // namespace

// ---------------------------------------------------------------------------
// Pass-through

TEST (Pipeline, AudioPassesBitExactWithDcRemovalOff)
{
    for (int block : kBlockSizes)
    {
        Host host (kRate, block);
        juce::Random rng (42);
        juce::AudioBuffer<float> in (2, 20000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                in.setSample (ch, i, rng.nextFloat() * 2.4f - 1.2f); // overs included
        juce::AudioBuffer<float> out (in);
        host.process (out, block);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (in.getReadPointer (ch), out.getReadPointer (ch), sizeof (float) * (size_t) in.getNumSamples()), 0)
                << "block " << block << " channel " << ch;
    }
}

TEST (Pipeline, MonoAndEmptyBuffersChangeNothing)
{
    Host host;
    host.run (4800, [] (int i, float& l, float& r) { l = sine (1000, kRate, i, 0.5f); r = -l; });
    const float peak = host->peakL, rms = host->rmsL, dc = host->dcL, ph = host->phase;
    const int writePos = host->phaseFeed.writePos;

    juce::AudioBuffer<float> mono (1, 256);
    mono.clear();
    mono.setSample (0, 10, 1.0f);
    juce::MidiBuffer midi;
    host->processBlock (mono, midi);
    EXPECT_EQ (mono.getSample (0, 10), 1.0f);
    EXPECT_EQ (host->peakL.load(), peak);
    EXPECT_EQ (host->phaseFeed.writePos.load(), writePos);

    juce::AudioBuffer<float> none (0, 256);
    host->processBlock (none, midi);

    juce::AudioBuffer<float> empty (2, 0);
    host->processBlock (empty, midi);
    EXPECT_EQ (host->rmsL.load(), rms);
    EXPECT_EQ (host->dcL.load(), dc);
    EXPECT_TRUE (std::isfinite (host->dcL.load()));
    EXPECT_EQ (host->phase.load(), ph);
    EXPECT_EQ (host->phaseFeed.writePos.load(), writePos);
}

// ---------------------------------------------------------------------------
// Overs: a run of three or more samples at or above full scale is one over.

TEST (Pipeline, OversCountRunsOfThree)
{
    struct Case
    {
        const char* name;
        int length;
        std::function<float (int)> signal;
        int expected;
    };
    const Case cases[] = {
        { "full-scale square wave", 48000, [] (int i) { return (i / 24) % 2 ? 1.0f : -1.0f; }, 1 },
        { "ten bursts of four", 48000, [] (int i) { return (i % 4000 < 4 && i < 40000) ? 1.0f : 0.25f; }, 10 },
        { "ten bursts of exactly three", 48000, [] (int i) { return (i % 4000 < 3 && i < 40000) ? -1.0f : 0.0f; }, 10 },
        { "two at full scale split by one below", 100, [] (int i) { return (i == 10 || i == 12) ? 1.0f : (i == 11 ? 0.999f : 0.0f); }, 0 },
        { "runs of two only", 1000, [] (int i) { return (i % 10 < 2) ? 1.0f : 0.0f; }, 0 },
        { "beyond full scale counts", 100, [] (int i) { return (i >= 50 && i < 53) ? 1.5f : 0.0f; }, 1 },
    };

    for (const auto& c : cases)
        for (int block : { 1, 7, 512 })
        {
            Host host (kRate, block);
            host.run (c.length, [&] (int i, float& l, float& r) { l = c.signal (i); r = 0.5f * c.signal (i); }, block);
            EXPECT_EQ (host->overL.load(), c.expected) << c.name << ", block " << block;
            EXPECT_EQ (host->overR.load(), 0) << c.name << ", block " << block;
        }
}

TEST (Pipeline, SquareWaveReadsZeroDbAndClearedCountersCountOn)
{
    Host host;
    host.run (4800, [] (int i, float& l, float& r) { l = r = (i % 2) ? 1.0f : -1.0f; });
    // The envelope only rises on a strictly larger sample, so equal samples
    // let it dip by one release step in between: it reads 0.0 to a tenth of a dB.
    EXPECT_NEAR (host->peakL.load(), 0.0f, 0.001f);
    EXPECT_EQ (host->holdPeakR.load(), 0.0f);
    EXPECT_EQ (host->overL.load(), 1);

    host->overL = 0; // the editor clears the counters
    host.run (512, [] (int, float& l, float& r) { l = r = 0.0f; });
    host.run (512, [] (int, float& l, float& r) { l = r = 1.0f; });
    EXPECT_EQ (host->overL.load(), 1);
    EXPECT_EQ (host->overR.load(), 2);

    host.prepare (kRate, 512); // a new prepare clears them
    EXPECT_EQ (host->overL.load(), 0);
    EXPECT_EQ (host->overR.load(), 0);
}

// ---------------------------------------------------------------------------
// Peak and hold

TEST (Pipeline, HoldLastsItsTimeCountingTheClickThenFallsAt20DbPerSecond)
{
    Host host (kRate, 1);
    host.run (1, [] (int, float& l, float& r) { l = 1.0f; r = 0.0f; }, 1);
    EXPECT_EQ (host->holdPeakL.load(), 0.0f);

    // 47999 more samples: the held value has stood for 48000 samples.
    host.silence (47999, 4096);
    EXPECT_EQ (host->holdPeakL.load(), 0.0f);
    EXPECT_LT (host->peakL.load(), -19.9f); // the peak fell all along
    EXPECT_GT (host->peakL.load(), -20.1f);

    host.silence (1, 1);
    EXPECT_LT (host->holdPeakL.load(), 0.0f);
    EXPECT_GT (host->holdPeakL.load(), -0.01f);

    host.silence (48000, 4096);
    EXPECT_NEAR (host->holdPeakL.load(), -20.0f, 0.05f);
    EXPECT_EQ (host->holdPeakR.load(), -100.0f);
}

TEST (Pipeline, HoldTimesFollowTheChoice)
{
    const struct { int index; int samples; } cases[] = { { 0, 24000 }, { 1, 48000 }, { 2, 96000 } };
    for (const auto& c : cases)
    {
        Host host (kRate, 512);
        host.setParameter (VelkMorvikProcessor::kPeakHold, c.index);
        host.run (c.samples, [] (int i, float& l, float& r) { l = r = (i == 0 ? 0.5f : 0.0f); }, 512);
        const float held = host->holdPeakL.load();
        EXPECT_NEAR (held, -6.02f, 0.01f) << c.index;
        host.silence (1, 1);
        EXPECT_LT (host->holdPeakL.load(), held) << c.index;
    }
}

TEST (Pipeline, InfiniteHoldDoesNotFall)
{
    Host host (kRate, 4096);
    host.setParameter (VelkMorvikProcessor::kPeakHold, 3);
    host.run (4096, [] (int i, float& l, float& r) { l = r = (i == 0 ? 0.25f : 0.0f); }, 4096);
    host.silence (48000 * 20, 4096);
    EXPECT_NEAR (host->holdPeakL.load(), -12.04f, 0.01f);
    EXPECT_EQ (host->peakL.load(), -100.0f);
}

TEST (Pipeline, AChangeOfHoldTimeAppliesToTheNextMaximumOnly)
{
    Host host (kRate, 480);
    host.run (480, [] (int i, float& l, float& r) { l = r = (i == 0 ? 1.0f : 0.0f); });
    host.setParameter (VelkMorvikProcessor::kPeakHold, 3);
    // The running hold keeps its 1 s count: no reset, no extension.
    host.silence (48000 - 480);
    EXPECT_EQ (host->holdPeakL.load(), 0.0f);
    host.silence (480);
    EXPECT_LT (host->holdPeakL.load(), 0.0f);
    // A new maximum is held for the new time.
    host.run (480, [] (int i, float& l, float& r) { l = r = (i == 0 ? 1.0f : 0.0f); });
    host.silence (48000 * 3);
    EXPECT_EQ (host->holdPeakL.load(), 0.0f);
}

// ---------------------------------------------------------------------------
// RMS window and balance

TEST (Pipeline, RmsWindowClosesAtTheFirstBlockThatCompletesIt)
{
    Host host (kRate, 512);
    // 300 ms = 14400 samples; 28 blocks of 512 = 14336 do not complete it.
    host.run (28 * 512, [] (int, float& l, float& r) { l = 0.5f; r = 0.25f; });
    EXPECT_EQ (host->rmsL.load(), -100.0f);
    host.run (512, [] (int, float& l, float& r) { l = 0.5f; r = 0.25f; });
    EXPECT_NEAR (host->rmsL.load(), -6.0206f, 1e-3);
    EXPECT_NEAR (host->rmsR.load(), -12.0412f, 1e-3);
    EXPECT_NEAR (host->balance.load(), 6.0206f, 1e-3);
}

TEST (Pipeline, SwitchingTheRmsWindowKeepsTheRunningSums)
{
    Host host (kRate, 480);
    // 200 ms at 0.5 into a 300 ms window, then a switch to 100 ms: the next
    // block closes a window holding all 210 ms.
    host.run (9600, [] (int, float& l, float& r) { l = r = 0.5f; });
    EXPECT_EQ (host->rmsL.load(), -100.0f);
    host.setParameter (VelkMorvikProcessor::kRmsWindow, 0);
    host.run (480, [] (int, float& l, float& r) { l = r = 0.0f; });
    const double expected = 10.0 * std::log10 (0.25 * 9600.0 / 10080.0);
    EXPECT_NEAR (host->rmsL.load(), expected, 1e-3);
}

TEST (Pipeline, RmsOfSilenceIsTheFloor)
{
    Host host;
    host.silence (48000);
    EXPECT_EQ (host->rmsL.load(), -100.0f);
    EXPECT_EQ (host->balance.load(), 0.0f);
}

// ---------------------------------------------------------------------------
// Correlation

TEST (Pipeline, CorrelationOfTypicalSignals)
{
    juce::Random rng (7);
    struct Case { const char* name; std::function<void (int, float&, float&)> gen; float expected; float tolerance; };
    const Case cases[] = {
        { "identical", [] (int i, float& l, float& r) { l = r = sine (440, kRate, i, 0.5f); }, 1.0f, 1e-5f },
        { "inverted", [] (int i, float& l, float& r) { l = sine (440, kRate, i, 0.5f); r = -l; }, -1.0f, 1e-5f },
        { "silence", [] (int, float& l, float& r) { l = r = 0.0f; }, 0.0f, 0.0f },
        { "left only", [] (int i, float& l, float& r) { l = sine (440, kRate, i, 0.5f); r = 0.0f; }, 0.0f, 0.0f },
        { "quadrature", [] (int i, float& l, float& r) { l = sine (1000, kRate, i); r = (float) std::cos (2 * M_PI * 1000 * i / kRate); }, 0.0f, 0.01f },
        { "independent noise", [&] (int, float& l, float& r) { l = rng.nextFloat() - 0.5f; r = rng.nextFloat() - 0.5f; }, 0.0f, 0.05f },
    };
    for (const auto& c : cases)
    {
        Host host (kRate, 480);
        host.run (14400, c.gen);
        EXPECT_NEAR (host->phase.load(), c.expected, c.tolerance) << c.name;
        EXPECT_EQ (host->phaseFeed.correlation.load(), host->phase.load()) << c.name;
    }
}

// ---------------------------------------------------------------------------
// DC removal and block DC

TEST (Pipeline, DcRemovalDecaysAnOffsetWithA1Point5HzTimeConstant)
{
    Host host (kRate, 480);
    host.setParameter (VelkMorvikProcessor::kDcRemove, 1);
    const double tau = 1.0 / (2.0 * M_PI * 1.5);
    auto out = host.run (48000, [] (int, float& l, float& r) { l = 0.1f; r = -0.1f; });

    for (double t : { 0.05, tau, 0.3, 0.6 })
    {
        const int i = (int) (t * kRate);
        const double expected = 0.1 * std::exp (-t / tau);
        EXPECT_NEAR (out.getSample (0, i), expected, 0.002) << t;
        EXPECT_NEAR (out.getSample (1, i), -expected, 0.002) << t;
    }
    // dcL is the mean of the last block after the filter: it follows it down.
    EXPECT_NEAR (host->dcL.load(), 0.1 * std::exp (-0.995 / tau), 1e-4);
    EXPECT_LT (std::abs (host->dcL.load()), 0.0001f);

    // Off: the offset passes and dcL reads it, while the filter keeps its state.
    Host plain (kRate, 480);
    plain.run (4800, [] (int, float& l, float& r) { l = 0.1f; r = -0.1f; });
    EXPECT_NEAR (plain->dcL.load(), 0.1f, 1e-6);
    EXPECT_NEAR (plain->dcR.load(), -0.1f, 1e-6);
}

// The filters decay towards zero in silence; processBlock flushes what would
// become subnormal (far slower to compute) to zero. The DC filter's state
// shows in dcL: after an offset and a long silence it reaches exactly zero
// without ever passing through a subnormal value.
TEST (Pipeline, DecayIntoSilenceNeverGoesSubnormal)
{
    Host host (kRate, 4096);
    host.setParameter (VelkMorvikProcessor::kDcRemove, 1);
    host.run (48000, [] (int, float& l, float& r) { l = 0.5f; r = -0.5f; });
    for (int b = 0; b < 160; ++b) // 13.6 s: the state falls through the float range
    {
        host.silence (4096, 4096);
        for (const float v : { host->dcL.load(), host->dcR.load() })
            ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL) << "block " << b;
    }
    EXPECT_EQ (host->dcL.load(), 0.0f);
}

// ---------------------------------------------------------------------------
// Scope rings and history

TEST (Pipeline, ScopeRingsHoldTheLastSamplesInOrder)
{
    // Blocks shorter than the ring, as long and longer.
    for (const int block : { 7, 2048, 4097 })
    {
        SCOPED_TRACE (block);
        Host host (kRate, block);
        const int total = 3000 + 2 * block;
        host.run (total, [] (int i, float& l, float& r) { l = (float) i; r = (float) -i; }, block);
        const int writePos = host->phaseFeed.writePos;
        EXPECT_EQ (writePos, total % 2048);
        const int newest = (writePos + 2047) % 2048;
        EXPECT_EQ (host->phaseFeed.left[(size_t) newest].load(), (float) (total - 1));
        EXPECT_EQ (host->phaseFeed.right[(size_t) newest].load(), (float) -(total - 1));
        EXPECT_EQ (host->phaseFeed.left[(size_t) writePos].load(), (float) (total - 2048)); // the oldest
    }
}

// Peak, hold and overs follow the samples, not the blocks: blocks that only
// let time pass are handled whole, and must end where single samples would.
TEST (Pipeline, PeakHoldAndOversAreTheSameInEveryBlockSize)
{
    // Bursts of noise and full-scale runs between silences of changing
    // length, after a click above full scale (held for ever with INF, so
    // later overs stay below the held value).
    auto program = [] (int i, float& l, float& r)
    {
        if (i == 100)
        {
            l = r = 1.25f;
            return;
        }
        const int cycle = i % 30011;
        const float burst = cycle < 9000 ? 0.9f * std::sin (0.05f * (float) i) * (float) ((i / 3001) % 4) / 3.0f : 0.0f;
        const bool over = cycle > 12000 && cycle < 12005 + (i / 30011) % 4;
        l = over ? 1.0f : burst;
        r = over && (i / 30011) % 2 ? -1.0f : 0.5f * burst;
    };
    for (const int hold : { 0, 1, 3 })
    {
        std::vector<std::array<float, 4>> ends;
        std::vector<std::array<int, 2>> overs;
        for (const int block : kBlockSizes)
        {
            Host host (kRate, block);
            host.setParameter (VelkMorvikProcessor::kPeakHold, hold);
            host.run (245760, program, block);
            ends.push_back ({ host->peakL.load(), host->peakR.load(), host->holdPeakL.load(), host->holdPeakR.load() });
            overs.push_back ({ host->overL.load(), host->overR.load() });
        }
        for (size_t k = 1; k < ends.size(); ++k)
        {
            EXPECT_EQ (ends[k], ends[0]) << "hold " << hold << ", block size " << k;
            EXPECT_EQ (overs[k], overs[0]) << "hold " << hold << ", block size " << k;
        }
        EXPECT_GT (overs[0][0], 5);
    }
}

TEST (Pipeline, HistoryAdvancesEvery100MsAtMostOncePerBlock)
{
    struct Case { int block; int samples; int expectedPoints; };
    const Case cases[] = {
        { 480, 48000, 10 },   // blocks that divide 100 ms: exactly ten a second
        { 512, 48000, 9 },    // the remainder is not carried over: every tenth block
        { 8192, 8192 * 5, 5 }, // blocks longer than 100 ms: one per block
        { 4800, 4799, 0 },
    };
    for (const auto& c : cases)
    {
        Host host (kRate, c.block);
        host.run (c.samples, [] (int, float& l, float& r) { l = 0.5f; r = 0.25f; }, c.block);
        EXPECT_EQ (host->historyCount.load(), c.expectedPoints) << c.block;
        EXPECT_EQ (host->historyWritePos.load(), c.expectedPoints % 600) << c.block;
    }
}

TEST (Pipeline, HistoryPointsCopyThePublishedValuesAndTheRingWraps)
{
    Host host (kRate, 4800);
    host.run (4800 * 3, [] (int, float& l, float& r) { l = 0.5f; r = 0.25f; }, 4800);
    const auto& p = host->history[2];
    EXPECT_EQ (p.peakL.load(), host->peakL.load());
    EXPECT_EQ (p.peakR.load(), host->peakR.load());
    EXPECT_EQ (p.dcL.load(), host->dcL.load());
    EXPECT_NEAR (p.dcR.load(), 0.25f, 1e-6);

    host.silence (4800 * 600, 4800);
    EXPECT_EQ (host->historyCount.load(), 600);
    EXPECT_EQ (host->historyWritePos.load(), 3);
}

// ---------------------------------------------------------------------------
// Bad samples never poison persistent state.

TEST (Pipeline, NonFiniteSamplesDoNotPoisonTheFilterOrTheMeters)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float value : bad)
        for (bool dcOn : { true, false })
        {
            Host host (kRate, 512);
            host.setParameter (VelkMorvikProcessor::kDcRemove, dcOn ? 1 : 0);
            auto first = host.run (1024, [value] (int i, float& l, float& r) {
                l = (i == 100) ? value : sine (1000, kRate, i, 0.5f);
                r = sine (1000, kRate, i, 0.5f);
            });
            // The bad sample is passed on as it came; the plug-in does not repair it.
            EXPECT_FALSE (std::isfinite (first.getSample (0, 100)));
            for (int i = 101; i < 1024; ++i)
                ASSERT_TRUE (std::isfinite (first.getSample (0, i))) << value << " at " << i;

            host.run (48000, [] (int i, float& l, float& r) { l = r = sine (1000, kRate, i, 0.5f); });
            for (auto* v : { &host->peakL, &host->holdPeakL, &host->rmsL, &host->phase, &host->dcL, &host->balance,
                             &host->vuL, &host->trueRmsL, &host->trueRms, &host->lufs, &host->lufsS, &host->lufsI, &host->tpMax })
                EXPECT_TRUE (std::isfinite (v->load())) << value << (dcOn ? " dc on" : " dc off");
            EXPECT_NEAR (host->peakL.load(), -6.02f, 0.05f);
            EXPECT_NEAR (host->rmsL.load(), -9.03f, 0.05f);
            EXPECT_NEAR (host->phase.load(), 1.0f, 1e-4f);
            for (const auto& s : host->phaseFeed.left)
                ASSERT_TRUE (std::isfinite (s.load()));
        }
}
