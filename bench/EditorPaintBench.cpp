// One full-frame editor paint at 1436 x 700 into a software image, with the
// meters showing a loud program that keeps playing: median and worst frame.
#include "editor/PluginEditor.h"
#include "ThreadClock.h"
#include "common/DemoProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <time.h>

namespace
{
juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static juce::ScopedJuceInitialiser_GUI init;
    return init;
}

double threadCpuMs()
{
    return threadMicros() / 1e3;
}

// Plays the loud part of the program, from `pos`, block by block.
class Player
{
public:
    Player (VelkMorvikProcessor& p, const varnolt::demo::StereoProgram& prog, int end) : processor (p), program (prog), loudEnd (end) {}

    void play (int samples)
    {
        for (int done = 0; done < samples; done += kBlock)
        {
            if (pos + kBlock > loudEnd)
                pos = loudEnd / 2;
            buffer.copyFrom (0, 0, program.left.data() + pos, kBlock);
            buffer.copyFrom (1, 0, program.right.data() + pos, kBlock);
            processor.processBlock (buffer, midi);
            pos += kBlock;
        }
    }

    static constexpr int kBlock = 400;

private:
    VelkMorvikProcessor& processor;
    const varnolt::demo::StereoProgram& program;
    int loudEnd;
    int pos = 0;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
};

// One frame as the editor lives it: audio has moved on by a 60th of a second
// (outside the timing), then the tick and a full paint. A history point
// arrives every sixth frame, as on screen.
void BM_EditorFullFramePaint (benchmark::State& state)
{
    juceRuntime();
    const double rate = 48000.0;
    const auto program = varnolt::demo::makeDemoProgram (rate, 20.0);

    VelkMorvikProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, Player::kBlock);
    processor.prepareToPlay (rate, Player::kBlock);
    // 70 s of program, ending in the loud section: the history ring is full.
    Player player (processor, program, (int) (0.6 * program.size()));
    player.play ((int) (70.0 * rate));

    VelkMorvikEditor editor (processor, [] { return juce::String ("http://192.168.0.7:9881"); });
    editor.stopTimer();
    for (int i = 0; i <= VelkMorvikEditor::kTipTicks; ++i) // past the opening tip
        editor.tick();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    // The first frames load typefaces and fill caches; a running editor has
    // done that long before.
    for (int i = 0; i < 30; ++i)
    {
        player.play ((int) (rate / 60.0));
        editor.tick();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }
    std::vector<double> wall, cpu;
    wall.reserve (8192);
    cpu.reserve (8192);

    for (auto _ : state)
    {
        state.PauseTiming();
        player.play ((int) (rate / 60.0));
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        editor.tick();
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }
        cpu.push_back (threadCpuMs() - cpuStart);
        wall.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    // Wall time includes preemption on a busy machine; the thread's CPU time does not.
    std::sort (wall.begin(), wall.end());
    std::sort (cpu.begin(), cpu.end());
    // The 99th percentile next to the worst: on a shared machine a single
    // frame can lose the processor to another tenant, CPU clock included.
    const auto p99 = [] (const std::vector<double>& v) { return v[v.size() * 99 / 100]; };
    state.counters["median_ms"] = wall[wall.size() / 2];
    state.counters["p99_ms"] = p99 (wall);
    state.counters["worst_ms"] = wall.back();
    state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
    state.counters["cpu_p99_ms"] = p99 (cpu);
    state.counters["cpu_worst_ms"] = cpu.back();
}
BENCHMARK (BM_EditorFullFramePaint)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// Where a frame's time goes: each panel painter alone, and the child
// components (controls, readout, overlays) on top of an empty frame.
void BM_EditorPanel (benchmark::State& state)
{
    juceRuntime();
    VelkMorvikProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.peakL = -3.0f;
    processor.peakR = -4.0f;
    processor.lufs = -9.0f;
    processor.lufsS = -11.0f;
    processor.lufsI = -12.0f;
    processor.tpMax = -0.5f;
    VelkMorvikEditor editor (processor, [] { return juce::String ("http://192.168.0.7:9881"); });
    editor.stopTimer();
    for (int i = 0; i <= VelkMorvikEditor::kTipTicks; ++i)
        editor.tick();

    const int W = editor.getWidth(), H = editor.getHeight();
    juce::Image image (juce::Image::ARGB, W, H, true);
    const int which = (int) state.range (0);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        switch (which)
        {
            case 0: g.fillAll (juce::Colour (0xff0a0a0a)); break;
            case 1: editor.drawLoudnessBlock (g, editor.layout.loudnessArea); break;
            case 2: editor.drawPeakMeters (g, editor.peakArea); break;
            case 3: editor.drawBalanceIndicator (g); break;
            case 4: editor.drawHistoryDisplay (g, editor.layout.historyArea); break;
            default: editor.paint (g); break;
        }
    }
    static const char* names[] = { "background fill", "loudness block", "peak meters", "status panel", "history display", "whole paint() without children" };
    state.SetLabel (names[which]);
}
BENCHMARK (BM_EditorPanel)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
} // namespace
