// Long run: hours of audio through the processor as fast as the machine
// allows, with random parameter changes, transport starts and resets. Checks
// that every published value stays finite, the history ring and counters stay
// in range and memory does not grow. Usage: varnolt_soak [hours] (default 24).
#include "processor/PluginProcessor.h"
#include "common/DemoProgram.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace
{
long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

struct PlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
    bool playing = true;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double hours = argc > 1 ? std::atof (argv[1]) : 24.0;
    const double rate = 48000.0;
    const int block = 512;
    const auto program = varnolt::demo::makeDemoProgram (rate, 30.0);

    VelkMorvikProcessor processor;
    PlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random rng (2026);

    const auto totalBlocks = (long long) (hours * 3600.0 * rate / block);
    const auto start = std::chrono::steady_clock::now();
    long rssAfterWarmup = -1, rssMax = 0;
    int pos = 0;
    long long failures = 0;

    auto check = [&] (long long b)
    {
        for (auto* v : { &processor.peakL, &processor.peakR, &processor.holdPeakL, &processor.holdPeakR, &processor.rmsL,
                         &processor.rmsR, &processor.phase, &processor.dcL, &processor.dcR, &processor.balance, &processor.vuL,
                         &processor.vuR, &processor.lufs, &processor.lufsS, &processor.lufsI, &processor.lra, &processor.lufsMaxM,
                         &processor.tpMax, &processor.trueRmsL, &processor.trueRmsR, &processor.trueRms })
            if (! std::isfinite (v->load()))
            {
                std::printf ("block %lld: a published value is not finite\n", b);
                ++failures;
                return;
            }
        const int count = processor.historyCount.load(), writePos = processor.historyWritePos.load();
        if (count < 0 || count > 600 || writePos < 0 || writePos >= 600 || processor.overL.load() < 0 || processor.overR.load() < 0
            || processor.phaseFeed.writePos.load() < 0 || processor.phaseFeed.writePos.load() >= 2048)
        {
            std::printf ("block %lld: a counter left its range\n", b);
            ++failures;
        }
    };

    for (long long b = 0; b < totalBlocks; ++b)
    {
        if (pos + block > program.size())
            pos = 0;
        buffer.copyFrom (0, 0, program.left.data() + pos, block);
        buffer.copyFrom (1, 0, program.right.data() + pos, block);
        pos += block;
        processor.processBlock (buffer, midi);

        // About once a minute of audio: a random change of settings.
        if (rng.nextInt (5625) == 0)
        {
            switch (rng.nextInt (6))
            {
                case 0: processor.setCurrentProgram (rng.nextInt (36)); break;
                case 1: processor.resetIntegrated(); break;
                case 2: playHead.playing = ! playHead.playing; break;
                case 3: processor.vuSpeed = rng.nextInt (2); break;
                case 4: processor.meterSpeed = 0.1f + 5.0f * rng.nextFloat(); break;
                default: processor.lufsAutoReset = rng.nextBool(); break;
            }
        }

        if (b % 28125 == 0) // every 5 minutes of audio
        {
            check (b);
            const long rss = residentKilobytes();
            rssMax = std::max (rssMax, rss);
            if (b >= 28125 * 24 && rssAfterWarmup < 0) // after two hours the loudness lists are at their limit
                rssAfterWarmup = rss;
        }
    }
    check (totalBlocks);

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const long rssEnd = residentKilobytes();
    std::printf ("%.1f hours of audio in %.1f s (%.0fx real time)\n", hours, seconds, hours * 3600.0 / seconds);
    std::printf ("resident memory: %ld kB after two hours of audio, %ld kB at the end, %ld kB at most\n",
                 rssAfterWarmup, rssEnd, rssMax);
    std::printf ("history %d points, overs %d/%d, integrated %.1f LUFS, range %.1f LU\n", processor.historyCount.load(),
                 processor.overL.load(), processor.overR.load(), processor.lufsI.load(), processor.lra.load());
    const bool grew = rssAfterWarmup > 0 && rssEnd > rssAfterWarmup + 1024;
    if (grew)
        std::printf ("memory grew after the warm-up\n");
    return failures == 0 && ! grew ? 0 : 1;
}
