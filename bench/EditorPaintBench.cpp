// One full-frame editor paint at 1436 x 700 into a software image, with the
// meters showing a loud program: median and worst frame.
#include "PluginEditor.h"
#include "common/DemoProgram.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static juce::ScopedJuceInitialiser_GUI init;
    return init;
}

void BM_EditorFullFramePaint (benchmark::State& state)
{
    juceRuntime();
    const double rate = 48000.0;
    const int block = 512;
    const auto program = varnolt::demo::makeDemoProgram (rate, 20.0);

    VelkMorvikProcessor processor;
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // 70 s of program, ending in the loud section: the history ring is full.
    const int loudEnd = (int) (0.6 * program.size());
    const int total = (int) (70.0 * rate);
    for (int done = 0; done + block <= total; done += block)
    {
        const int pos = (loudEnd - total % loudEnd + done) % (loudEnd - block);
        buffer.copyFrom (0, 0, program.left.data() + pos, block);
        buffer.copyFrom (1, 0, program.right.data() + pos, block);
        processor.processBlock (buffer, midi);
    }

    VelkMorvikEditor editor (processor, [] { return juce::String ("http://192.168.0.7:9881"); });
    editor.stopTimer();
    for (int i = 0; i <= VelkMorvikEditor::kTipTicks; ++i) // past the opening tip
        editor.tick();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    std::vector<double> frames;
    frames.reserve (4096);

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        editor.tick();
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }
        frames.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (frames.begin(), frames.end());
    state.counters["median_ms"] = frames[frames.size() / 2];
    state.counters["worst_ms"] = frames.back();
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
            case 3: editor.drawBalanceIndicator (g, editor.statusArea); break;
            case 4: editor.drawHistoryDisplay (g, editor.layout.historyArea); break;
            default: editor.paint (g); break;
        }
    }
    static const char* names[] = { "background fill", "loudness block", "peak meters", "status panel", "history display", "whole paint() without children" };
    state.SetLabel (names[which]);
}
BENCHMARK (BM_EditorPanel)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
} // namespace
