// The session report's costs: what the per-second trace adds to processBlock
// at 512-sample blocks (on average, and in the one block a second that ends
// a second, and in the block that merges a full trace), the memory the trace
// holds, and drawing a 12-hour session's picture (with its PNG).
#include "processor/PluginProcessor.h"
#include "ThreadClock.h"
#include "common/DemoProgram.h"
#include "report/LoudnessPlot.h"
#include "report/SessionReport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

qvr::master::Loudness::Second someSecond (int i)
{
    return { -20.0f + (float) (i % 7), -21.0f + (float) (i % 5), -22.0f, -3.0f + 0.1f * (float) (i % 11), 1.0f };
}

// processBlock's CPU time per second of music at 512 samples, against the
// trace's own per-second work (a second's point, and the overs of each block).
void BM_TracePerSecond (benchmark::State& state)
{
    // Shut down before the program's static objects go, not among them.
    juce::ScopedJuceInitialiser_GUI runtime;
    VelkMorvikProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    const auto program = varnolt::demo::makeDemoProgram (kRate, 10.0);
    juce::AudioBuffer<float> audio (2, program.size());
    audio.copyFrom (0, 0, program.left.data(), program.size());
    audio.copyFrom (1, 0, program.right.data(), program.size());
    juce::MidiBuffer midi;

    SessionTrace trace;
    trace.prepare();
    double processMicros = 0.0, traceMicros = 0.0;
    int seconds = 0;
    for (auto _ : state)
    {
        juce::AudioBuffer<float> work (audio);
        const double c0 = threadMicros();
        for (int start = 0; start + kBlock <= work.getNumSamples(); start += kBlock)
        {
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, start, kBlock);
            processor.processBlock (view, midi);
        }
        processMicros += threadMicros() - c0;

        // The same ten seconds' worth of trace work, a thousand times over for a readable clock.
        const double t0 = threadMicros();
        for (int rep = 0; rep < 1000; ++rep)
        {
            if (rep == 0)
                trace.restarted();
            for (int s = 0; s < 10; ++s)
            {
                for (int b = 0; b < (int) (kRate / kBlock); ++b)
                    trace.addOvers (0);
                trace.secondEnded (someSecond (s));
            }
        }
        traceMicros += (threadMicros() - t0) / 1000.0;
        seconds += 10;
    }
    state.counters["processBlock_us_per_s"] = processMicros / seconds;
    state.counters["trace_us_per_s"] = traceMicros / seconds;
    state.counters["trace_share_pct"] = 100.0 * traceMicros / processMicros;
}
BENCHMARK (BM_TracePerSecond)->Unit (benchmark::kMillisecond)->Iterations (5);

// The slowest trace calls: the second that fills a 12-hour trace and merges
// it (once per doubling of the session), against a 512-sample block's time.
void BM_TraceWorstBlock (benchmark::State& state)
{
    SessionTrace trace;
    trace.prepare();
    double worstMergeMicros = 0.0;
    for (auto _ : state)
    {
        trace.restarted();
        for (int s = 0; s + 1 < trace.getCapacity(); ++s)
            trace.secondEnded (someSecond (s));
        const auto t0 = std::chrono::steady_clock::now();
        trace.secondEnded (someSecond (0)); // the last place: merges all
        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
        worstMergeMicros = worstMergeMicros == 0.0 ? us : std::min (worstMergeMicros, us);
    }
    state.counters["merge_block_us"] = worstMergeMicros;
    state.counters["block_budget_us"] = 1e6 * kBlock / kRate;
    state.counters["trace_state_bytes"] = (double) trace.getStateBytes();
}
BENCHMARK (BM_TraceWorstBlock)->Unit (benchmark::kMillisecond)->Iterations (5);

// Twelve hours of one-second points, drawn and encoded as /report.png does.
void BM_Report12HourRender (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    qvr::report::LoudnessTrace trace;
    const int points = 12 * 3600;
    trace.resize ((size_t) points);
    trace.seconds = points;
    for (int i = 0; i < points; ++i)
    {
        const float base = -18.0f + 6.0f * std::sin ((float) i / 900.0f);
        trace.momentary[(size_t) i] = base + 3.0f * std::sin ((float) i * 0.7f);
        trace.shortTerm[(size_t) i] = base;
        trace.integrated[(size_t) i] = -18.0f;
        trace.truePeak[(size_t) i] = base + 12.0f + 2.0f * std::sin ((float) i * 0.3f);
        trace.overs[(size_t) i] = i % 5000 == 0;
    }
    trace.rangeLow = -24.0f;
    trace.rangeHigh = -12.0f;
    qvr::report::PlotSummary summary;
    summary.title = "Varnolt session";
    summary.sampleRate = kRate;
    summary.channels = 2;
    summary.seconds = points;
    summary.lufsI = -18.0f;
    summary.lra = 12.0f;
    summary.lufsMaxM = -9.0f;
    summary.lufsMaxS = -12.0f;
    summary.tpMax = 0.5f;
    summary.plr = 18.5;
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto image = qvr::report::drawLoudnessPlot (trace, summary, { -23.0 });
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat().writeImageToStream (image, stream);
        bytes = stream.getDataSize();
        benchmark::DoNotOptimize (bytes);
    }
    state.counters["png_bytes"] = (double) bytes;
    state.counters["json_bytes"] = (double) qvr::report::reportJson (summary, trace, { -23.0 }).size();
}
BENCHMARK (BM_Report12HourRender)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
