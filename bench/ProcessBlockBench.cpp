// processBlock cost at 48 kHz stereo: real-time factor and the worst block.
#include "PluginProcessor.h"
#include "common/DemoProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static juce::ScopedJuceInitialiser_GUI init;
    return init;
}

void BM_ProcessBlock (benchmark::State& state)
{
    juceRuntime();
    const int block = (int) state.range (0);
    const double rate = 48000.0;
    const auto program = varnolt::demo::makeDemoProgram (rate, 20.0);

    VelkMorvikProcessor processor;
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    int pos = 0;
    double worst = 0.0;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (pos + block > program.size())
            pos = 0;
        buffer.copyFrom (0, 0, program.left.data() + pos, block);
        buffer.copyFrom (1, 0, program.right.data() + pos, block);
        pos += block;
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const auto t1 = std::chrono::steady_clock::now();
        worst = std::max (worst, std::chrono::duration<double> (t1 - t0).count());
        ++blocks;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = (double) blocks * block / rate;
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["block_budget_us"] = block / rate * 1e6;
}
} // namespace

BENCHMARK (BM_ProcessBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
