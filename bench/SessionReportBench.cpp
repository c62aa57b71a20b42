// The session report's costs: what the per-second trace adds to processBlock
// at 512-sample blocks (on average, and in the block that merges a full
// trace), the memory the trace holds, and drawing a 12-hour session's
// picture (with its PNG).
#include "processor/PluginProcessor.h"
#include "ThreadClock.h"
#include "common/DemoProgram.h"
#include "report/LoudnessPlot.h"
#include "report/SessionReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The loudness meter's CPU time for one pass over `audio` in 512-sample
// blocks, freshly started.
double loudnessPass (qvr::master::Loudness& meter, juce::AudioBuffer<float>& audio)
{
    meter.restartIntegrated();
    const double c0 = threadMicros();
    for (int start = 0; start + kBlock <= audio.getNumSamples(); start += kBlock)
        meter.process (juce::AudioBuffer<float> (audio.getArrayOfWritePointers(), 2, start, kBlock));
    return threadMicros() - c0;
}

// What the trace adds to processBlock at 512 samples, per second of music:
// the exact true peak of every second and the second's point (the meter
// with the trace listening against the same meter alone, which only needs
// the programme's peak), against the whole processBlock. Each is the
// fastest of its passes, taken in turn. (The trace's other work is one
// addition a block, for the overs.)
void BM_TracePerSecond (benchmark::State& state)
{
    // Shut down before the program's static objects go, not among them.
    juce::ScopedJuceInitialiser_GUI runtime;
    VelkMorvikProcessor processor;
    processor.stopServer();
    processor.prepareToPlay (kRate, kBlock);
    const auto program = varnolt::demo::makeDemoProgram (kRate, 10.0);
    juce::AudioBuffer<float> audio (2, program.size());
    audio.copyFrom (0, 0, program.left.data(), program.size());
    audio.copyFrom (1, 0, program.right.data(), program.size());
    juce::MidiBuffer midi;

    SessionTrace trace;
    trace.prepare();
    qvr::master::Loudness heard, alone;
    heard.setSecondListener (&trace);
    heard.prepare (kRate, kBlock, 2);
    alone.prepare (kRate, kBlock, 2);
    constexpr double kSeconds = 10.0;
    double process = 1e30, withTrace = 1e30, without = 1e30;
    for (auto _ : state)
    {
        juce::AudioBuffer<float> work (audio);
        const double c0 = threadMicros();
        for (int start = 0; start + kBlock <= work.getNumSamples(); start += kBlock)
        {
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, start, kBlock);
            processor.processBlock (view, midi);
        }
        process = std::min (process, threadMicros() - c0);
        for (int pass = 0; pass < 4; ++pass)
        {
            withTrace = std::min (withTrace, loudnessPass (heard, audio));
            without = std::min (without, loudnessPass (alone, audio));
        }

    }
    state.counters["processBlock_us_per_s"] = process / kSeconds;
    state.counters["second_peaks_us_per_s"] = (withTrace - without) / kSeconds;
    state.counters["trace_share_pct"] = 100.0 * (withTrace - without) / process;
}
BENCHMARK (BM_TracePerSecond)->Unit (benchmark::kMillisecond)->Iterations (8);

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

// Twelve hours of one-second points, drawn and encoded as /report.png and
// /report.pdf do.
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
    size_t png = 0, pdf = 0;
    for (auto _ : state)
    {
        png = qvr::report::drawReportPage (trace, summary, { -23.0 }, qvr::report::PageFormat::png).size();
        pdf = qvr::report::drawReportPage (trace, summary, { -23.0 }, qvr::report::PageFormat::pdf).size();
        benchmark::DoNotOptimize (png + pdf);
    }
    state.counters["png_bytes"] = (double) png;
    state.counters["pdf_bytes"] = (double) pdf;
    state.counters["json_bytes"] = (double) qvr::report::reportJson (summary, trace, { -23.0 }).size();
}
BENCHMARK (BM_Report12HourRender)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
