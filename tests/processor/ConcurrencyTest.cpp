// The audio thread, the server thread and the message thread together:
// audio streaming, remote requests arriving, the editor opening, ticking and
// closing, loudness resets, presets and state loads. Run under
// ThreadSanitizer in the test suite; in a plain build it checks that nothing
// deadlocks, crashes or produces a non-finite meter value.
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// One HTTP GET on loopback; returns the whole answer (empty on failure).
juce::String httpGet (int port, const juce::String& path)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 1000))
        return {};
    const auto request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    juce::MemoryBlock answer;
    char buffer[4096];
    for (int i = 0; i < 200; ++i)
    {
        if (socket.waitUntilReady (true, 50) != 1)
            continue;
        const int n = socket.read (buffer, sizeof (buffer), false);
        if (n <= 0)
            break;
        answer.append (buffer, (size_t) n);
    }
    return answer.toString();
}
} // namespace

TEST (Concurrency, AudioServerAndMessageThreadsTogether)
{
    testing_support::Host host (48000.0, 256);
    auto& processor = *host;
    host.playHead.playing = true;

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random rng (5);
        int n = 0;
        while (running.load())
        {
            for (int i = 0; i < 256; ++i, ++n)
            {
                const float s = 0.8f * std::sin (0.05f * (float) n);
                buffer.setSample (0, i, s + 0.05f * rng.nextFloat());
                buffer.setSample (1, i, (n % 20000 < 4) ? 1.0f : -s);
            }
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    std::atomic<int> answers { 0 };
    std::thread client ([&] {
        // The report is drawn on its own thread while the editor paints on
        // this one: the graphics classes and fonts are shared between them.
        const char* paths[] = { "/data", "/set?p=dcRemove&v=1", "/cycle?p=ditherMode", "/reset", "/data", "/",
                                "/instances", "/report.png", "/report.json", "/report.csv" };
        constexpr int kPaths = (int) (sizeof (paths) / sizeof (paths[0]));
        for (int i = 0; running.load() && i < 400; ++i)
            if (httpGet (processor.getServerPort(), paths[i % kPaths]).startsWith ("HTTP/1.1 200 OK"))
                answers.fetch_add (1);
    });

    // A host that renames the track from a thread of its own, while the server
    // reads the label and the message thread records it in the registry.
    std::thread renamer ([&] {
        VelkMorvikProcessor::TrackProperties track;
        for (int i = 0; running.load(); ++i)
        {
            track.name = "Bus " + juce::String (i % 7);
            processor.updateTrackProperties (track);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    for (int round = 0; round < 6; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        for (int tick = 0; tick < 20; ++tick)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            juce::Image frame (juce::Image::ARGB, editor->getWidth() / 2, editor->getHeight() / 2, true);
            juce::Graphics g (frame);
            g.addTransform (juce::AffineTransform::scale (0.5f));
            editor->paintEntireComponent (g, false);
        }
        editor.reset();
        processor.resetIntegrated();
        processor.setCurrentProgram ((round * 5) % 36);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.vuSpeed = round % 2;
        processor.meterSpeed = 0.5f + (float) round;
        processor.overL = 0;
    }

    running = false;
    audio.join();
    client.join();
    renamer.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_GT (blocks.load(), 0);
    if (processor.isServerRunning())
    {
        EXPECT_GT (answers.load(), 0);
    }
    for (auto* v : { &processor.peakL, &processor.rmsL, &processor.phase, &processor.vuL, &processor.lufs,
                     &processor.lufsS, &processor.lufsI, &processor.lra, &processor.tpMax, &processor.trueRms })
        EXPECT_TRUE (std::isfinite (v->load()));
}
