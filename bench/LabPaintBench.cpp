// Paint cost of the lab cards and the history display at their places in the
// 1436 x 700 editor, fed by a music-like program: median and worst per paint.
#include "processor/PluginProcessor.h"
#include "ThreadClock.h"
#include "common/DemoProgram.h"
#include "editor/lab/LabNumberMeter.h"
#include "editor/lab/LabPhaseMeter.h"
#include "editor/lab/LabRtaMeter.h"
#include "editor/lab/LabVuMeter.h"
#include "editor/ui/HistoryDisplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <time.h>

namespace
{
using namespace qvr::meters;

// Built once on first call and kept for the whole run; every benchmark reaches it, directly or
// through playedProcessor, before it makes any JUCE component or image.
juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static juce::ScopedJuceInitialiser_GUI init;
    return init;
}

// A processor that has played 66 s of the demo program: full history ring,
// loud section in the scope rings.
VelkMorvikProcessor& playedProcessor()
{
    // The lambda runs only on the first call, so every benchmark in this binary shares one
    // processor, and the 66 s of playback is paid once.
    static std::unique_ptr<VelkMorvikProcessor> processor = [] {
        juceRuntime();
        auto p = std::make_unique<VelkMorvikProcessor>();
        const double rate = 48000.0;
        const auto program = varnolt::demo::makeDemoProgram (rate, 66.0);
        p->setRateAndBufferSizeDetails (rate, 512);
        p->prepareToPlay (rate, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        // Only whole 512-sample blocks are played. If the program holds 3,168,000 samples (66 s at
        // 48 kHz), that makes 6187 blocks, and the last 256 samples are dropped.
        for (int pos = 0; pos + 512 <= program.size(); pos += 512)
        {
            block.copyFrom (0, 0, program.left.data() + pos, 512);
            block.copyFrom (1, 0, program.right.data() + pos, 512);
            p->processBlock (block, midi);
        }
        return p;
    }();
    return *processor;
}

qvr::shell::HistoryRing historyOf (const VelkMorvikProcessor& p)
{
    // The data pointer points into the processor's own history storage. The write position and
    // count are read at call time.
    return { p.history.data(), (int) p.history.size(), p.historyWritePos.load(), p.historyCount.load() };
}

// Times each paint itself; Google Benchmark's mean hides the worst frame.
// Wall time includes preemption on a busy machine, the thread's CPU time
// does not, so both are reported.
void runPaints (benchmark::State& state, int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    // The image is cleared to transparent once. Later paints draw over the previous one without
    // clearing it.
    juce::Image img (juce::Image::ARGB, w, h, true);
    // The first paints load typefaces and fill glyph caches; a running editor
    // has done that long before.
    for (int i = 0; i < 20; ++i)
    {
        juce::Graphics g (img);
        paint (g);
    }
    std::vector<double> wall, cpu;
    // The CPU push happens after the CPU sample is taken but before the steady clock is read
    // again, so it lies inside the wall-time span. Reserving keeps it from reallocating there, up
    // to 100000 paints.
    wall.reserve (100000);
    cpu.reserve (100000);
    for (auto _ : state)
    {
        // The Graphics is built before t0, so its setup is not counted in either figure.
        juce::Graphics g (img);
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadMicros();
        paint (g);
        cpu.push_back (threadMicros() - c0);
        wall.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count());
    }
    std::sort (wall.begin(), wall.end());
    std::sort (cpu.begin(), cpu.end());
    // Index size/2 is the upper of the two middle values when the count is even: with 4 paints it
    // is the third smallest.
    state.counters["median_us"] = wall[wall.size() / 2];
    state.counters["worst_us"] = wall.back();
    state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
    state.counters["cpu_worst_us"] = cpu.back();
}

template <typename Card>
void runCard (benchmark::State& state, Card& card, int w, int h)
{
    // Every card gets the first palette. Bounds at the origin make the card's local area match the
    // w by h image.
    card.palette = &qvr::shell::palettes()[0];
    card.setBounds (0, 0, w, h);
    runPaints (state, w, h, [&] (juce::Graphics& g) { card.paint (g); });
}

void BM_VuCard (benchmark::State& state)
{
    auto& p = playedProcessor();
    LabVuMeter card ("VU L", &p.vuL);
    // Arg 0 paints the default face and Arg 1 the traditional one.
    card.traditionalFace = state.range (0) != 0;
    // The sizes used here match each card's place in BM_LabAndHistoryFrame.
    runCard (state, card, 149, 196);
}

void BM_RmsCard (benchmark::State& state)
{
    auto& p = playedProcessor();
    LabNumberMeter card ("RMS", "dBFS true RMS", &p.trueRms, 2);
    card.label1 = "L";
    card.source1 = &p.trueRmsL;
    card.label2 = "R";
    card.source2 = &p.trueRmsR;
    runCard (state, card, 110, 196);
}

void BM_LufsCard (benchmark::State& state)
{
    auto& p = playedProcessor();
    LabNumberMeter card ("LUFS SHORT-TERM", "BS.1770-4", &p.lufsS, 1);
    card.label1 = "INTEGRATED";
    card.source1 = &p.lufsI;
    card.label2 = "LRA";
    card.source2 = &p.lra;
    runCard (state, card, 144, 196);
}

void BM_PhaseCard (benchmark::State& state)
{
    auto& p = playedProcessor();
    LabPhaseMeter card ("PHASE", &p.phaseFeed);
    runCard (state, card, 140, 196);
}

void BM_RtaCard (benchmark::State& state)
{
    auto& p = playedProcessor();
    LabRtaMeter card ("RTA", &p.phaseFeed, &p.spectrum, [&p] { return p.getSampleRate(); });
    // 104 is the card's width in the frame layout below; 332 gives a wider card.
    runCard (state, card, (int) state.range (0), 196);
}

void BM_HistoryFullRing (benchmark::State& state)
{
    auto& p = playedProcessor();
    qvr::shell::HistoryDisplay display;
    runPaints (state, 1200, 385, [&] (juce::Graphics& g) { display.draw (g, { 0, 0, 1200, 385 }, historyOf (p)); });
    // Reports how many history points the ring held when the paints ran.
    state.counters["points"] = p.historyCount.load();
}

// Everything this area paints in one editor frame: six cards and the history.
void BM_LabAndHistoryFrame (benchmark::State& state)
{
    auto& p = playedProcessor();
    const auto* palette = &qvr::shell::palettes()[0];
    LabVuMeter vuL ("VU L", &p.vuL), vuR ("VU R", &p.vuR);
    LabNumberMeter rms ("RMS", "dBFS true RMS", &p.trueRms, 2), lufs ("LUFS SHORT-TERM", "BS.1770-4", &p.lufsS, 1);
    LabPhaseMeter phase ("PHASE", &p.phaseFeed);
    LabRtaMeter rta ("RTA", &p.phaseFeed, &p.spectrum, [&p] { return p.getSampleRate(); });
    rms.label1 = "L", rms.source1 = &p.trueRmsL, rms.label2 = "R", rms.source2 = &p.trueRmsR;
    lufs.label1 = "INTEGRATED", lufs.source1 = &p.lufsI, lufs.label2 = "LRA", lufs.source2 = &p.lra;
    vuL.setBounds (238, 463, 149, 196);
    vuR.setBounds (395, 463, 149, 196);
    rms.setBounds (552, 463, 110, 196);
    lufs.setBounds (670, 463, 144, 196);
    rta.setBounds (822, 463, 104, 196);
    phase.setBounds (934, 463, 140, 196);
    // Component pointers give each card's position and local bounds for the frame paint. The
    // palette is a LabCard member, hence the separate list of casts below.
    juce::Component* cards[] = { &vuL, &vuR, &rms, &lufs, &rta, &phase };
    for (auto* c : { static_cast<LabCard*> (&vuL), static_cast<LabCard*> (&vuR), static_cast<LabCard*> (&rms),
                     static_cast<LabCard*> (&lufs), static_cast<LabCard*> (&rta), static_cast<LabCard*> (&phase) })
        c->palette = palette;

    qvr::shell::HistoryDisplay display;
    runPaints (state, 1436, 700, [&] (juce::Graphics& g) {
        // The history is drawn first, from y 37, above the cards' row at y 463.
        display.draw (g, { 0, 37, 1200, 385 }, historyOf (p));
        for (auto* c : cards)
        {
            // Restores origin and clip after each card. Without it, the next card's setOrigin
            // would add to this card's offset, and its clip would be cut to this card's area.
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (c->getPosition());
            g.reduceClipRegion (c->getLocalBounds());
            c->paint (g);
        }
    });
}
} // namespace

// Arg 0 and Arg 1 select the two VU faces.
BENCHMARK (BM_VuCard)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RmsCard)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LufsCard)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PhaseCard)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RtaCard)->Arg (104)->Arg (332)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HistoryFullRing)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LabAndHistoryFrame)->Unit (benchmark::kMicrosecond);

// Supplies this binary's main, which runs every benchmark registered above.
BENCHMARK_MAIN();
