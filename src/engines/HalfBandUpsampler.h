#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qvr::master
{
// 4x upsampler for true peak: two 2x stages with the framework's half-band
// equiripple FIR filters at maximum quality (the design and the arithmetic of
// juce::dsp::Oversampling, sample for sample), reduced to the one thing the
// meter needs, the largest magnitude of the upsampled signal.
//
// The framework's stage shifts its whole delay line and runs the convolution
// one output at a time; here each stage keeps a linear history and runs the
// taps in the same order for a whole chunk at once, which vectorises across
// outputs without changing a single rounding step.
class HalfBandUpsampler
{
public:
    // Message thread. Allocates every buffer; process never does.
    void prepare (int numChannels, int maxBlock);
    void reset() noexcept;

    bool isPrepared() const noexcept { return numChannels > 0; }
    int getNumChannels() const noexcept { return numChannels; }

    // Upsamples `len` (<= maxBlock) samples of each of the prepared channels
    // and returns the largest |sample| of the 4x signal.
    float processMaxAbs (const float* const* channels, int len) noexcept;

    // The two stages' filters, as designed for juce::dsp::Oversampling.
    static std::vector<float> designStage (int stage);

private:
    struct Stage
    {
        std::vector<float> fir;  // full impulse response, N taps (N = 4m + 3)
        int half = 0;            // L = (N - 1) / 2: history length in inputs
        std::vector<std::vector<float>> history; // per channel: L past inputs (x2), then the chunk
        std::vector<float> even; // convolution outputs of the chunk

        void prepare (std::vector<float> taps, int channels, int maxInput);
        // Writes 2 * len outputs to out (interleaved even/odd) or, when out is
        // null, only returns their largest magnitude.
        float run (int channel, const float* in, int len, float* out) noexcept;
    };

    int numChannels = 0;
    int maxBlock = 0;
    Stage first, second;
    std::vector<float> middle; // first stage output, 2 * maxBlock
};
} // namespace qvr::master
