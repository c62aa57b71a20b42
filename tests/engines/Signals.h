#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <functional>

// Test signals for the engines, generated block by block so that long
// programs never sit in memory whole.
namespace testing_support
{
inline float dbToGain (double db) { return (float) std::pow (10.0, db / 20.0); }

// Deterministic white noise in [-1, 1).
struct WhiteNoise
{
    uint32_t state = 0x12345678u;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) state / 2147483648.0 - 1.0);
    }
    double uniform() { return 0.5 * (next() + 1.0); }
};

// Fills `buffer` (all channels) sample by sample from gen(absoluteIndex, channel).
inline void fill (juce::AudioBuffer<float>& buffer, int64_t first, const std::function<float (int64_t, int)>& gen)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, gen (first + i, ch));
}

// Feeds `seconds` of gen to process(buffer) in blocks of `block` samples.
template <typename Process>
void feed (double rate, int channels, double seconds, int block, const std::function<float (int64_t, int)>& gen,
           Process&& process, int64_t first = 0)
{
    const auto total = (int64_t) std::llround (rate * seconds);
    juce::AudioBuffer<float> buffer (channels, block);
    for (int64_t pos = 0; pos < total; pos += block)
    {
        const int len = (int) std::min<int64_t> (block, total - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, len);
        fill (view, first + pos, gen);
        process (view);
    }
}

inline std::function<float (int64_t, int)> sineGen (double freq, double rate, double dbfs, double phase = 0.0)
{
    const float g = dbToGain (dbfs);
    return [=] (int64_t i, int) {
        return g * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * (double) i / rate + phase);
    };
}
} // namespace testing_support
