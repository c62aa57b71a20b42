#pragma once

#include "processor/PluginProcessor.h"

#include <functional>
#include <memory>
#include <vector>

// The small host layer the tests drive the processor through: a play head
// whose transport the test sets, and helpers that prepare the processor and
// feed it audio in blocks of any size.
namespace testing_support
{
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! available)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }

    bool playing = false;
    bool available = true;
};

struct Host
{
    explicit Host (double rate = 48000.0, int maxBlock = 512) : sampleRate (rate), blockSize (maxBlock)
    {
        processor = std::make_unique<VelkMorvikProcessor>();
        processor->setPlayHead (&playHead);
        prepare (rate, maxBlock);
    }

    ~Host()
    {
        processor->setPlayHead (nullptr);
    }

    void prepare (double rate, int maxBlock)
    {
        sampleRate = rate;
        blockSize = maxBlock;
        processor->setRateAndBufferSizeDetails (rate, maxBlock);
        processor->prepareToPlay (rate, maxBlock);
    }

    // Processes the whole buffer in place, in consecutive blocks of `block`
    // samples (the last one may be shorter).
    void process (juce::AudioBuffer<float>& audio, int block = 0)
    {
        if (block <= 0)
            block = blockSize;
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            const int len = std::min (block, audio.getNumSamples() - start);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, len);
            processor->processBlock (view, midi);
        }
    }

    // Generates and processes `numSamples` samples, where gen(i, l, r) fills sample i.
    juce::AudioBuffer<float> run (int numSamples, const std::function<void (int, float&, float&)>& gen, int block = 0)
    {
        juce::AudioBuffer<float> audio (2, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            float l = 0.0f, r = 0.0f;
            gen (i, l, r);
            audio.setSample (0, i, l);
            audio.setSample (1, i, r);
        }
        process (audio, block);
        return audio;
    }

    juce::AudioBuffer<float> silence (int numSamples, int block = 0)
    {
        return run (numSamples, [] (int, float&, float&) {}, block);
    }

    void setParameter (const char* id, int index)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
    }

    VelkMorvikProcessor& operator*() { return *processor; }
    VelkMorvikProcessor* operator->() { return processor.get(); }

    TestPlayHead playHead;
    std::unique_ptr<VelkMorvikProcessor> processor;
    double sampleRate;
    int blockSize;
};

inline float sine (double freq, double rate, int i, float amplitude = 1.0f)
{
    return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / rate);
}
} // namespace testing_support
