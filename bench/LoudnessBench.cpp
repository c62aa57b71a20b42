// Loudness costs: the worst 128-sample block after eight hours of programme,
// and the engine against libebur128 on the same ten minutes of program.
#include "processor/PluginProcessor.h"
#include "ThreadClock.h"
#include "common/DemoProgram.h"
#include "engines/HalfBandUpsampler.h"
#include "engines/Loudness.h"
#include "engines/LoudnessHistogram.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace
{
using Clock = std::chrono::steady_clock;

juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static juce::ScopedJuceInitialiser_GUI init;
    return init;
}

const varnolt::demo::StereoProgram& program()
{
    static const auto p = varnolt::demo::makeDemoProgram (48000.0, 60.0);
    return p;
}

// Plays `samples` of the looped demo program through process(buffer) in
// blocks of `block`, starting at *pos.
template <typename Process>
void play (int64_t samples, int block, int& pos, juce::AudioBuffer<float>& buffer, Process&& process)
{
    const auto& p = program();
    for (int64_t done = 0; done < samples; done += block)
    {
        const int len = (int) std::min<int64_t> (block, samples - done);
        for (int i = 0; i < len; ++i, ++pos)
        {
            if (pos >= p.size())
                pos = 0;
            buffer.setSample (0, i, p.left[(size_t) pos]);
            buffer.setSample (1, i, p.right[(size_t) pos]);
        }
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, len);
        process (view);
    }
}

// The whole processBlock at 48 kHz, 128-sample blocks, after eight hours of
// program: the loudness state covers the whole programme in fixed memory, so
// a block costs the same in the ninth hour as in the first minute. The timed
// stretch also holds one restart (a RESET from the page), which clears it.
void BM_ProcessBlockAfterEightHours (benchmark::State& state)
{
    juceRuntime();
    const double rate = 48000.0;
    const int block = 128;
    VelkMorvikProcessor processor;
    processor.stopServer();
    processor.prepareToPlay (rate, block);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 8192);
    int pos = 0;
    const auto& lufs = processor.getLoudness();
    const size_t stateBytes = lufs.getStateBytes();

    // Fill: eight hours in long host blocks.
    play ((int64_t) (rate * 8.0 * 3600.0), 8192, pos, buffer, [&] (juce::AudioBuffer<float>& b) { processor.processBlock (b, midi); });

    double worstWall = 0.0, worst = 0.0, total = 0.0, worstUpdate = 0.0, restartBlock = 0.0;
    std::vector<double> updateCosts;
    updateCosts.reserve (1000);
    std::vector<double> allCosts;
    allCosts.reserve (4000);
    int64_t blocks = 0;
    const auto gatingBlocks = (double) lufs.getNumGatingBlocks();
    for (auto _ : state)
    {
        // Eight seconds of 128-sample blocks: 80 updates, and a restart half-way.
        play ((int64_t) (rate * 8.0), block, pos, buffer, [&] (juce::AudioBuffer<float>& b) {
            const bool restart = blocks == 1500;
            if (restart)
                processor.resetIntegrated();
            const auto before = lufs.getNumGatingBlocks();
            const auto t0 = Clock::now();
            const double c0 = threadMicros();
            processor.processBlock (b, midi);
            const double us = threadMicros() - c0;
            worstWall = std::max (worstWall, std::chrono::duration<double, std::micro> (Clock::now() - t0).count());
            worst = std::max (worst, us);
            if (restart)
                restartBlock = us;
            else if (lufs.getNumGatingBlocks() > before)
            {
                worstUpdate = std::max (worstUpdate, us);
                updateCosts.push_back (us);
            }
            total += us;
            ++blocks;
            allCosts.push_back (us);
        });
    }
    state.counters["gating_blocks_before"] = gatingBlocks;
    state.counters["state_kB"] = (double) stateBytes / 1024.0;
    state.counters["state_kB_after"] = (double) lufs.getStateBytes() / 1024.0;
    state.counters["cpu_mean_block_us"] = total / (double) blocks;
    state.counters["cpu_worst_block_us"] = worst;
    state.counters["cpu_worst_update_block_us"] = worstUpdate;
    state.counters["cpu_restart_block_us"] = restartBlock;
    std::sort (updateCosts.begin(), updateCosts.end());
    std::sort (allCosts.begin(), allCosts.end());
    state.counters["cpu_p99_block_us"] = allCosts[allCosts.size() * 99 / 100];
    state.counters["cpu_median_update_block_us"] = updateCosts.empty() ? 0.0 : updateCosts[updateCosts.size() / 2];
    state.counters["wall_worst_block_us"] = worstWall;
    state.counters["budget_us"] = 0.1 * block / rate * 1e6;
}

// The histogram's worst update: the block table full and crowded out over
// and over (blocks spread over a few LU around a gate that wanders through
// them), so that adding a block gives a bin up and moves the whole table.
// Timed per update (an add, the gate's sums and two ranks) over 200000; a
// 128-sample block at 48 kHz has 2667 µs.
void BM_HistogramWorstUpdate (benchmark::State& state)
{
    qvr::master::LoudnessHistogram h;
    h.allocate();
    double worst = 0.0, total = 0.0;
    int updates = 0;
    std::vector<double> costs;
    costs.reserve (200000);
    for (auto _ : state)
    {
        h.clear();
        uint32_t noise = 0x9e3779b9u;
        for (int i = 0; i < 200000; ++i)
        {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double lufs = -33.0 + 6.0 * (double) noise / 4294967296.0;
            const double gate = -30.0 + 2.0 * std::sin ((double) i * 1e-3);
            const double c0 = threadMicros();
            h.add (std::pow (10.0, (lufs + 0.691) / 10.0), lufs);
            const auto above = h.above (gate);
            h.watch ({ gate, h.nthFromTop (above.count / 10), h.nthFromTop (above.count / 2) });
            const double us = threadMicros() - c0;
            worst = std::max (worst, us);
            total += us;
            ++updates;
            costs.push_back (us);
        }
    }
    // The worst single update on a shared machine includes whatever else
    // stalled the core; the 99.99th percentile is the steadier figure.
    std::sort (costs.begin(), costs.end());
    state.counters["cpu_p9999_update_us"] = costs[costs.size() * 9999 / 10000];
    state.counters["cpu_worst_update_us"] = worst;
    state.counters["cpu_mean_update_us"] = total / (double) updates;
    state.counters["state_kB"] = (double) h.bytesUsed() / 1024.0;
}

// The same ten minutes through our engine and through libebur128 with the
// same measurements (momentary, short-term, integrated, range, true peak).
void BM_LoudnessVsEbur128TenMinutes (benchmark::State& state)
{
    juceRuntime();
    const double rate = 48000.0;
    const int block = 512;
    const auto& p = program();
    const int64_t samples = (int64_t) (rate * 600.0);

    double oursSeconds = 0.0, theirsSeconds = 0.0, theirQueriesSeconds = 0.0;
    float oursIntegrated = 0.0f;
    double theirsIntegrated = 0.0;
    for (auto _ : state)
    {
        qvr::master::Loudness meter;
        meter.prepare (rate, block, 2);
        juce::AudioBuffer<float> buffer (2, block);
        std::vector<float> interleaved ((size_t) block * 2);
        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> st (
            ebur128_init (2, (unsigned long) rate,
                          EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK),
            [] (ebur128_state* s) { ebur128_destroy (&s); });

        for (int64_t done = 0; done < samples; done += block)
        {
            const int start = (int) (done % (p.size() - block));
            buffer.copyFrom (0, 0, p.left.data() + start, block);
            buffer.copyFrom (1, 0, p.right.data() + start, block);
            for (int i = 0; i < block; ++i)
            {
                interleaved[(size_t) (2 * i)] = p.left[(size_t) (start + i)];
                interleaved[(size_t) (2 * i + 1)] = p.right[(size_t) (start + i)];
            }

            const double t0 = threadMicros();
            meter.process (buffer);
            const double t1 = threadMicros();
            ebur128_add_frames_float (st.get(), interleaved.data(), (size_t) block);
            const double t2 = threadMicros();
            // libebur128 computes its results on request; ask about as often
            // as our engine publishes them (every 100 ms), timed apart.
            if ((done / block) % 9 == 0)
            {
                double m, s, i, lra, tpL, tpR;
                ebur128_loudness_momentary (st.get(), &m);
                ebur128_loudness_shortterm (st.get(), &s);
                ebur128_loudness_global (st.get(), &i);
                ebur128_loudness_range (st.get(), &lra);
                ebur128_prev_true_peak (st.get(), 0, &tpL);
                ebur128_prev_true_peak (st.get(), 1, &tpR);
                benchmark::DoNotOptimize (m + s + i + lra + tpL + tpR);
            }
            const double t3 = threadMicros();
            oursSeconds += (t1 - t0) * 1e-6;
            theirsSeconds += (t2 - t1) * 1e-6;
            theirQueriesSeconds += (t3 - t2) * 1e-6;
        }
        oursIntegrated = meter.getIntegrated();
        ebur128_loudness_global (st.get(), &theirsIntegrated);
    }
    const auto runs = (double) state.iterations();
    state.counters["ours_s"] = oursSeconds / runs;
    state.counters["ebur128_feed_s"] = theirsSeconds / runs;
    state.counters["ebur128_queries_s"] = theirQueriesSeconds / runs;
    // Feeding alone is libebur128's best case; with the queries it does what
    // our engine does every 100 ms.
    state.counters["ebur128_feed_over_ours"] = theirsSeconds / oursSeconds;
    state.counters["ebur128_all_over_ours"] = (theirsSeconds + theirQueriesSeconds) / oursSeconds;
    state.counters["ours_realtime_x"] = 600.0 * runs / oursSeconds;
    state.counters["ours_I"] = oursIntegrated;
    state.counters["ebur128_I"] = theirsIntegrated;
}

// The 4x true-peak upsampler alone on ten seconds of stereo program in
// 512-sample chunks, with each kernel variant this machine runs.
void BM_TruePeakUpsampler (benchmark::State& state)
{
    juceRuntime();
    const auto isas = qvr::master::simd::supportedIsas();
    if ((size_t) state.range (0) >= isas.size())
    {
        state.SkipWithError ("instruction set not available on this machine");
        return;
    }
    const auto isa = isas[(size_t) state.range (0)];
    state.SetLabel (qvr::master::simd::isaName (isa));
    const auto& p = program();
    const int block = 512;
    const int blocks = (int) (48000.0 * 10.0) / block;
    qvr::master::HalfBandUpsampler upsampler;
    upsampler.prepare (2, block, isa);
    double best = 1e300;
    float peak = 0.0f;
    for (auto _ : state)
    {
        upsampler.reset();
        peak = 0.0f;
        const double c0 = threadMicros();
        for (int b = 0; b < blocks; ++b)
        {
            const float* chunk[] = { p.left.data() + b * block, p.right.data() + b * block };
            peak = std::max (peak, upsampler.processPeak (chunk, block, peak));
        }
        best = std::min (best, threadMicros() - c0);
        benchmark::DoNotOptimize (peak);
    }
    state.counters["realtime_x"] = 10.0 / (best * 1e-6);
}
} // namespace

BENCHMARK (BM_TruePeakUpsampler)->DenseRange (0, 2)->Iterations (20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProcessBlockAfterEightHours)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HistogramWorstUpdate)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoudnessVsEbur128TenMinutes)->Iterations (1)->Unit (benchmark::kMillisecond);
