#pragma once

#include "editor/PluginEditor.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// The message loop's own single step (Linux); lets a test deliver pending
// asynchronous calls without a modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

#ifndef VARNOLT_RENDER_DIR
 #define VARNOLT_RENDER_DIR "."
#endif

namespace editor_testing
{
// Rendered pictures land here (the build tree) to be looked at.
inline juce::File renderDir() { return juce::File (VARNOLT_RENDER_DIR); }

inline void writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << file.getFullPathName();
}

inline void pumpMessages (int maxMessages = 500)
{
    for (int i = 0; i < maxMessages && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
}

// A fixed address for the QR card: tests never probe the network.
inline const char* kTestAddress = "http://192.168.0.7:9881";

// An editor on a prepared processor, its timer stopped so that each test
// drives the 60 Hz tick itself.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override { open(); }
    void TearDown() override { editor.reset(); }

    void open()
    {
        editor.reset();
        editor = std::make_unique<VelkMorvikEditor> (*host, [] { return juce::String (kTestAddress); });
        editor->stopTimer();
    }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            editor->tick();
    }

    juce::Image render (int width, int height)
    {
        editor->setSize (width, height);
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    void setParameter (const char* id, int index) { host.setParameter (id, index); }

    testing_support::Host host;
    std::unique_ptr<VelkMorvikEditor> editor;
};
} // namespace editor_testing
