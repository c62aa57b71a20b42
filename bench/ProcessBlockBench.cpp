// processBlock cost at 48 kHz stereo with every meter running: the real-time
// factor per core and the worst block, for music, music with dither, music
// with DC removal and digital silence (right after music, so every filter is
// still decaying), in 64- and 512-sample blocks.
//
// The factor comes from this thread's CPU time over whole passes, so other
// work on the machine does not count. The worst block is timed block by block
// over several passes of the same audio and each block keeps its fastest
// pass: a block that was merely pre-empted once does not show, one that is
// slow every time does.
#include "processor/PluginProcessor.h"
#include "ThreadClock.h"
#include "common/DemoProgram.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

namespace
{
juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static juce::ScopedJuceInitialiser_GUI init;
    return init;
}

enum class Signal { music, musicDithered, musicDcRemoved, silence };

constexpr double kRate = 48000.0;
constexpr double kPassSeconds = 10.0;
constexpr int kPasses = 5;

void setChoice (VelkMorvikProcessor& processor, const char* id, int index)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
}

// One pass over `audio` (a fresh copy each time: the processor works in
// place) in blocks of `block`, from a freshly prepared processor that has
// heard `lead` first. Returns the pass's thread CPU time in microseconds;
// with `blockMicros`, also keeps each block's fastest wall time over the passes.
double runPass (VelkMorvikProcessor& processor, const juce::AudioBuffer<float>& lead,
                const juce::AudioBuffer<float>& audio, int block, std::vector<double>* blockMicros)
{
    juce::AudioBuffer<float> work (audio), leadWork (lead);
    juce::MidiBuffer midi;
    processor.prepareToPlay (kRate, block);
    for (int start = 0; start + block <= lead.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> view (leadWork.getArrayOfWritePointers(), 2, start, block);
        processor.processBlock (view, midi);
    }
    const int blocks = audio.getNumSamples() / block;
    const double c0 = threadMicros();
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, b * block, block);
        if (blockMicros == nullptr)
        {
            processor.processBlock (view, midi);
            continue;
        }
        const auto t0 = std::chrono::steady_clock::now();
        processor.processBlock (view, midi);
        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
        auto& kept = (*blockMicros)[(size_t) b];
        kept = std::min (kept, us);
    }
    return threadMicros() - c0;
}

void measureProcessBlock (benchmark::State& state, Signal signal, int block, qvr::master::simd::Isa isa)
{
    juceRuntime();
    const auto program = varnolt::demo::makeDemoProgram (kRate, kPassSeconds);
    juce::AudioBuffer<float> audio (2, program.size()), lead (2, 0);
    audio.copyFrom (0, 0, program.left.data(), program.size());
    audio.copyFrom (1, 0, program.right.data(), program.size());
    if (signal == Signal::silence)
    {
        // Two seconds from the middle of the program, then silence.
        const int middle = program.size() / 2;
        lead.setSize (2, (int) (2.0 * kRate));
        for (int ch = 0; ch < 2; ++ch)
            lead.copyFrom (ch, 0, audio, ch, middle, lead.getNumSamples());
        audio.clear();
    }

    qvr::master::simd::limitIsa (isa);
    VelkMorvikProcessor processor;
    processor.stopServer();
    setChoice (processor, VelkMorvikProcessor::kDitherMode, signal == Signal::musicDithered ? 1 : 0);
    setChoice (processor, VelkMorvikProcessor::kDcRemove, signal == Signal::musicDcRemoved ? 1 : 0);

    const int blocks = audio.getNumSamples() / block;
    std::vector<double> fastest ((size_t) blocks, std::numeric_limits<double>::max());
    double bestPass = std::numeric_limits<double>::max();
    for (auto _ : state)
    {
        for (int pass = 0; pass < kPasses; ++pass)
            bestPass = std::min (bestPass, runPass (processor, lead, audio, block, nullptr));
        for (int pass = 0; pass < kPasses; ++pass)
            runPass (processor, lead, audio, block, &fastest);
        state.SetIterationTime (bestPass * 1e-6);
    }
    qvr::master::simd::limitIsa (qvr::master::simd::Isa::avx512);

    const double audioSeconds = (double) blocks * block / kRate;
    state.counters["realtime_x"] = audioSeconds / (bestPass * 1e-6);
    state.counters["mean_block_us"] = bestPass / blocks;
    state.counters["worst_block_us"] = *std::max_element (fastest.begin(), fastest.end());
    state.counters["block_budget_us"] = block / kRate * 1e6;
    state.SetLabel (qvr::master::simd::isaName (isa));
}

void BM_ProcessBlock (benchmark::State& state, Signal signal)
{
    measureProcessBlock (state, signal, (int) state.range (0), qvr::master::simd::bestIsa());
}

// Music on each instruction set this machine runs (0 baseline, 1 AVX2, 2 AVX-512).
void BM_ProcessBlockPerIsa (benchmark::State& state)
{
    const auto isas = qvr::master::simd::supportedIsas();
    if ((size_t) state.range (1) >= isas.size())
    {
        state.SkipWithError ("instruction set not available on this machine");
        return;
    }
    measureProcessBlock (state, Signal::music, (int) state.range (0), isas[(size_t) state.range (1)]);
}

// The dither alone (Normal, 16 bits) on the same music in 512-sample blocks.
void BM_Dither (benchmark::State& state)
{
    const auto program = varnolt::demo::makeDemoProgram (kRate, kPassSeconds);
    const int block = 512;
    const int blocks = program.size() / block;
    qvr::master::Dither dither (1);
    dither.prepare (kRate);
    std::vector<float> left, right;
    double best = std::numeric_limits<double>::max();
    for (auto _ : state)
    {
        left = program.left;
        right = program.right;
        const double c0 = threadMicros();
        for (int b = 0; b < blocks; ++b)
            dither.process (left.data() + b * block, right.data() + b * block, block, qvr::master::Dither::Mode::normal, 16);
        best = std::min (best, threadMicros() - c0);
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["realtime_x"] = kPassSeconds / (best * 1e-6);
    state.counters["ns_per_sample"] = best * 1e3 / (blocks * block);
}

// What one instance holds once prepared: the heap the constructing thread
// gave to constructing the processor and preparing it (the remote server's
// own threads aside), with the loudness engine's and the session trace's
// shares. At 48 and 192 kHz, in 512-sample blocks.
void BM_InstanceMemory (benchmark::State& state)
{
    juceRuntime();
    const double rate = (double) state.range (0);
    double instance = 0.0, loudness = 0.0, trace = 0.0;
    for (auto _ : state)
    {
        const auto before = mallinfo2();
        auto processor = std::make_unique<VelkMorvikProcessor>();
        processor->stopServer();
        processor->prepareToPlay (rate, 512);
        const auto after = mallinfo2();
        instance = (double) ((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
        loudness = (double) processor->getLoudness().getStateBytes();
        trace = (double) processor->getSessionTrace().getStateBytes();
    }
    state.counters["instance_kB"] = instance / 1024.0;
    state.counters["loudness_kB"] = loudness / 1024.0;
    state.counters["trace_kB"] = trace / 1024.0;
}
} // namespace

BENCHMARK (BM_ProcessBlockPerIsa)
    ->ArgsProduct ({ { 64, 512 }, { 0, 1, 2 } })->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Dither)->Iterations (10)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ProcessBlock, music, Signal::music)
    ->Arg (64)->Arg (512)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ProcessBlock, dither, Signal::musicDithered)
    ->Arg (64)->Arg (512)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ProcessBlock, dc_removal, Signal::musicDcRemoved)
    ->Arg (64)->Arg (512)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ProcessBlock, silence, Signal::silence)
    ->Arg (64)->Arg (512)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

BENCHMARK (BM_InstanceMemory)->Arg (48000)->Arg (192000)->Iterations (1)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
