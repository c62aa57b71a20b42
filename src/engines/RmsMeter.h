#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace qvr::master
{
// Per-channel mean square of the last N samples, sliding one sample at a
// time. The level is the plain mean square in dB: a full-scale sine reads -3.01.
class RmsMeter
{
public:
    struct Chan
    {
        std::vector<float> ring; // the last N samples
        double sum = 0.0;         // sliding sum of the ring
        double pass = 0.0;        // plain sum of the squares written since pos was last 0
        int pos = 0;              // next ring index
    };

    // Message thread, before audio. Clears every ring; levels read -100.
    void prepare (double sampleRate, int numChannels, double windowSeconds);

    // Clears rings, sums and positions without reallocating.
    void reset() noexcept;

    // Audio thread.
    void process (const juce::AudioBuffer<float>& buffer);

    int getNumChannels() const noexcept { return numChannels; }
    int getWindowSamples() const noexcept { return windowSamples; }
    float getLevel (int channel) const noexcept;

private:
    double sampleRate = 48000.0;
    int windowSamples = 14400;
    int numChannels = 0;
    std::vector<Chan> chans;
    std::unique_ptr<std::atomic<float>[]> levels;
};
} // namespace qvr::master
