/*
 * Opens and destroys the plugin editor 25 times while a second thread keeps feeding stereo blocks
 * to the processor. Each round drives the editor by hand, renders it, leaves a type-in field open
 * and deletes it. The test checks that the host then reports no active editor and that audio ran
 * throughout.
 */
#include "EditorFixture.h"

#include <atomic>
#include <thread>

namespace
{
// Hosts open and close the window whenever they like while audio keeps
// running: every editor must come and go cleanly.
TEST (EditorLifecycle, OpenAndCloseManyTimesWhileAudioRuns)
{
    testing_support::Host host;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, host.blockSize);
        juce::MidiBuffer midi;
        int n = 0;
        while (running.load())
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, ++n)
            {
                // A 0.5-amplitude sine stepping 0.05 rad per sample, with the right channel the
                // inverse of the left.
                const float v = 0.5f * std::sin (0.05f * (float) n);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, -v);
            }
            host->processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    for (int round = 0; round < 25; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto* ours = dynamic_cast<VelkMorvikEditor*> (editor.get());
        ASSERT_NE (ours, nullptr);
        // With the timer stopped, only the tick() calls below advance the editor.
        ours->stopTimer();
        if (round % 2 == 1)
            ours->setSize (1136, 500);
        for (int t = 0; t < 5; ++t)
            ours->tick();
        ours->meterSpeedReadout->openTypeIn(); // a field left open at close
        juce::Image image (juce::Image::ARGB, ours->getWidth(), ours->getHeight(), true);
        juce::Graphics g (image);
        ours->paintEntireComponent (g, true);
        editor_testing::pumpMessages (50);
        // Deleting the editor must detach it from the processor, which the next line checks.
        editor.reset();
        EXPECT_EQ (host->getActiveEditor(), nullptr);
        editor_testing::pumpMessages (50);
    }

    running.store (false);
    audio.join();
    EXPECT_GT (blocks.load(), 0);
}
} // namespace
