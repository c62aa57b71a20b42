// The session trace against a plain per-second record of the same meter:
// every point, merged or not, across a restart, with no allocation or lock
// on the audio thread, and whole copies for a reader running alongside.
#include "processor/SessionTrace.h"
#include "support/AllocationCounter.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using qvr::master::Loudness;
using Point = std::array<float, 4>; // momentary max, short-term, integrated, true peak

constexpr double kRate = 48000.0;
constexpr int kStep = 480; // one 10 ms step of the grid at 48 kHz

// A programme whose loudness changes every 7 s, with a crest here and there.
float sample (int channel, int i)
{
    const double t = i / kRate;
    const double db = -34.0 + 5.0 * (double) ((int) (t / 7.0) % 5);
    const double level = std::pow (10.0, db / 20.0) * (std::fmod (t, 3.3) < 0.01 ? 4.0 : 1.0);
    return (float) (level * std::sin (2.0 * M_PI * (channel == 0 ? 440.0 : 660.0) * t));
}

// The reference: a second meter fed one grid step at a time, read after
// each, and a true-peak upsampler fed each second whole.
struct Reference
{
    Reference()
    {
        meter.prepare (kRate, kStep, 2);
        upsampler.prepare (2, (int) kRate);
        second.setSize (2, (int) kRate);
    }

    void restart()
    {
        meter.restartIntegrated();
        upsampler.reset();
        seconds.clear();
        overs.clear();
        filled = 0;
        maxM = qvr::levels::kNoReading;
    }

    void feedStep (const juce::AudioBuffer<float>& audio, int start)
    {
        juce::AudioBuffer<float> step (2, kStep);
        for (int ch = 0; ch < 2; ++ch)
        {
            step.copyFrom (ch, 0, audio, ch, start, kStep);
            second.copyFrom (ch, filled, audio, ch, start, kStep);
        }
        meter.process (step);
        filled += kStep;
        maxM = std::max (maxM, meter.getMomentary());
        if (filled == (int) kRate)
        {
            const float peak = upsampler.processPeak (second.getArrayOfReadPointers(), filled, 0.0f);
            seconds.push_back ({ maxM, meter.getShortTerm(), meter.getIntegrated(), 20.0f * std::log10 (peak + 1e-9f) });
            filled = 0;
            maxM = qvr::levels::kNoReading;
        }
    }

    void addOvers (int secondIndex, int n)
    {
        if ((int) overs.size() <= secondIndex)
            overs.resize ((size_t) secondIndex + 1);
        overs[(size_t) secondIndex] += n;
    }

    // The points of `span` seconds each that the first `count * span` seconds make.
    std::vector<Point> merged (int span, int count, std::vector<int>& mergedOvers) const
    {
        std::vector<Point> out;
        mergedOvers.clear();
        for (int p = 0; p < count; ++p)
        {
            Point v = seconds[(size_t) (p * span)];
            int o = 0;
            for (int s = p * span; s < (p + 1) * span; ++s)
            {
                const auto& x = seconds[(size_t) s];
                v = { std::max (v[0], x[0]), x[1], x[2], std::max (v[3], x[3]) };
                o += s < (int) overs.size() ? overs[(size_t) s] : 0;
            }
            out.push_back (v);
            mergedOvers.push_back (o);
        }
        return out;
    }

    Loudness meter;
    qvr::master::HalfBandUpsampler upsampler;
    juce::AudioBuffer<float> second;
    int filled = 0;
    float maxM = qvr::levels::kNoReading;
    std::vector<Point> seconds;
    std::vector<int> overs;
};

void expectMatches (const SessionTrace& trace, const Reference& ref, int expectedSpan)
{
    qvr::report::LoudnessTrace t;
    ASSERT_TRUE (trace.read (t));
    EXPECT_EQ (t.secondsPerPoint, expectedSpan);
    const int count = (int) ref.seconds.size() / expectedSpan;
    ASSERT_EQ ((int) t.size(), count);
    EXPECT_DOUBLE_EQ (t.seconds, count * expectedSpan);
    std::vector<int> overs;
    const auto expected = ref.merged (expectedSpan, count, overs);
    for (size_t i = 0; i < t.size(); ++i)
    {
        SCOPED_TRACE ("point " + std::to_string (i) + " of " + std::to_string (expectedSpan) + " s");
        EXPECT_FLOAT_EQ (t.momentary[i], expected[i][0]);
        EXPECT_FLOAT_EQ (t.shortTerm[i], expected[i][1]);
        EXPECT_FLOAT_EQ (t.integrated[i], expected[i][2]);
        EXPECT_FLOAT_EQ (t.truePeak[i], expected[i][3]);
        EXPECT_EQ (t.overs[i], overs[i]);
    }
}
} // namespace

// 23.5 s, a restart, then 46.5 s, into a trace of 16 points: one merge
// before the restart, two after it, and an unfinished end.
TEST (SessionTrace, EveryPointAndMergedPointIsTheMetersOwnSecond)
{
    const int restartAt = 2352 * kStep, total = (int) (70.0 * kRate) / kStep * kStep;
    juce::AudioBuffer<float> audio (2, total);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            audio.setSample (ch, i, sample (ch, i));

    Loudness meter;
    SessionTrace trace;
    trace.prepare (16);
    meter.setSecondListener (&trace);
    meter.prepare (kRate, 512, 2);
    Reference ref;

    testing_support::ThreadActivity activity;
    int referenced = 0;
    for (int start = 0, block = 0; start < total; ++block)
    {
        // Host blocks of 512, cut at the restart as a host's reset would.
        const int n = std::min ({ 512, total - start, start < restartAt ? restartAt - start : total });
        if (start == restartAt)
        {
            expectMatches (trace, ref, 2); // 23 s: one merge so far
            meter.restartIntegrated();
            ref.restart();
            referenced = restartAt;
        }
        // Overs in blocks that lie inside one second of the grid.
        const int since = start - (start >= restartAt ? restartAt : 0);
        const bool oneSecond = since / (int) kRate == (since + n - 1) / (int) kRate;
        const int overs = oneSecond && block % 97 == 0 ? 1 + block % 3 : 0;
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, n);
        {
            testing_support::CountingScope counting;
            trace.addOvers (overs);
            meter.process (view);
            const auto a = counting.counts();
            activity.allocations += a.allocations;
            activity.locks += a.locks;
        }
        start += n;
        for (; referenced + kStep <= start; referenced += kStep)
            ref.feedStep (audio, referenced);
        if (overs > 0)
            ref.addOvers (since / (int) kRate, overs);
    }
    expectMatches (trace, ref, 4); // 46 s after the restart: two more merges
    if (testing_support::countingAvailable())
    {
        EXPECT_EQ (activity.allocations, 0);
        EXPECT_EQ (activity.locks, 0);
    }

    // The end of the programme makes the unfinished span a last, shorter point.
    meter.endOfProgramme();
    qvr::report::LoudnessTrace t;
    ASSERT_TRUE (trace.read (t));
    ASSERT_EQ (t.size(), 12u);
    EXPECT_NEAR (t.seconds, (total - restartAt) / kRate, 1e-9);
    EXPECT_NEAR (t.endOf (11), t.seconds, 1e-9);
    EXPECT_EQ (t.integrated.back(), meter.getIntegrated());
    EXPECT_GE (t.momentary.back(), std::max (ref.seconds[44][0], ref.seconds[45][0]));
}

// A reader copying while the audio thread writes, merges and restarts
// always gets a whole trace: every point's span, never a half-moved one.
TEST (SessionTrace, ReadersGetWholeCopiesWhileTheWriterMoves)
{
    SessionTrace trace;
    trace.prepare (8);
    std::atomic<bool> done { false }, reading { false };
    std::thread writer ([&] {
        while (! reading) // the reader is copying before the first move, however the threads are scheduled
            std::this_thread::yield();
        for (int round = 0; round < 400; ++round)
        {
            trace.restarted();
            for (int s = 0; s < 40; ++s)
                trace.secondEnded ({ (float) s, (float) -s, -23.0f, -1.0f, 1.0f });
        }
        done = true;
    });
    int copies = 0;
    reading = true;
    do
    {
        qvr::report::LoudnessTrace t;
        if (! trace.read (t))
            continue;
        ++copies;
        ASSERT_LE (t.size(), 8u);
        ASSERT_DOUBLE_EQ (t.seconds, (double) t.size() * t.secondsPerPoint);
        for (size_t i = 0; i < t.size(); ++i)
        {
            // Point i spans seconds [i * span, (i + 1) * span): its highest
            // momentary value is its last second's number, its short-term
            // that second's negative.
            const auto last = (float) ((i + 1) * (size_t) t.secondsPerPoint - 1);
            ASSERT_EQ (t.momentary[i], last);
            ASSERT_EQ (t.shortTerm[i], -last);
        }
    } while (! done);
    writer.join();
    EXPECT_GT (copies, 0);
}

// In the processor, a play start with auto reset on begins a new trace, as
// it restarts the loudness readings; with it off the trace runs on.
TEST (SessionTrace, PlayStartWithAutoResetBeginsANewTrace)
{
    for (const bool autoReset : { true, false })
    {
        SCOPED_TRACE (autoReset ? "auto reset on" : "auto reset off");
        testing_support::Host host;
        host->lufsAutoReset = autoReset;
        auto tone = [] (int i, float& l, float& r) { l = r = 0.1f * (float) std::sin (0.05 * i); };
        host.run (3 * 48000, tone);
        host.playHead.playing = true;
        host.run (2 * 48000, tone);
        qvr::report::LoudnessTrace t;
        ASSERT_TRUE (host->readSessionTrace (t));
        EXPECT_EQ (t.size(), autoReset ? 2u : 5u);
    }
}
