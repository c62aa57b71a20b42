#pragma once

#include "engines/SimdKernels.h"

#include <array>
#include <cstdint>

namespace qvr::master
{
// Output dither for a stereo signal: TPDF noise, quantisation to the word
// length (halves away from zero), and half of the previous total error fed
// back with the opposite sign, which tilts the noise towards Nyquist.
//
// The feedback makes every sample wait for the one before, so that chain is
// kept short: it runs in whole numbers of 2^-32 steps of the target word
// (the grid itself is a whole number of steps, the noise comes as 32-bit
// words), where it is five integer operations per sample. The noise for a
// stretch of samples is drawn beforehand by vectorised generators. Samples
// beyond twice full scale take the same formula in floating point; a
// non-finite sample passes as it came and never reaches the feedback.
class Dither
{
public:
    enum class Mode
    {
        off,
        normal,    // TPDF of +-1 lsb
        low,       // TPDF of +-0.5 lsb
        autoBlack  // normal, but silence stays digital silence
    };

    // "Auto Black" adds no noise only once both channels have stayed below
    // kAutoBlackLevel (-80 dBFS) for kAutoBlackHoldSeconds, and comes back on
    // the first sample at or above it. The hold outlasts the quiet stretch
    // around the zero crossings of any tone down to 5 Hz, so quiet music is
    // dithered throughout and only silence is left black.
    static constexpr float kAutoBlackLevel = 1e-4f;
    static constexpr double kAutoBlackHoldSeconds = 0.1;

    // Seeds the noise; a different seed gives different noise, nothing else.
    explicit Dither (uint64_t seed) noexcept;

    // Before audio (any thread that owns the object): clears the feedback and
    // starts as if silence had lasted the hold.
    void prepare (double sampleRate) noexcept;

    // Audio thread. Dithers n samples of both channels in place to `bits`
    // (16, 20 or 24) bits.
    void process (float* left, float* right, int n, Mode mode, int bits) noexcept;

    // Rounds halves away from zero, as std::round does, without its call.
    static float roundHalfAway (float x) noexcept;

private:
    static constexpr int kChunk = 256; // samples of noise drawn at a time

    // The word length's grid: samples per lsb, lsb, 2^-32 lsb steps per
    // sample unit, the noise's peak (float path) and its shift (fixed path).
    struct Grid
    {
        float scale, lsb, toSteps, amplitude;
        int noiseShift;
    };

    void processChunk (float* left, float* right, int n, Mode mode, int bits) noexcept;
    template <typename NoiseShift>
    void quantiseInRange (float* left, float* right, int n, const Grid& grid, NoiseShift shift) noexcept;
    void quantiseEachSample (float* left, float* right, int n, const Grid& grid, bool autoBlack) noexcept;

    const simd::Kernels* kernels;
    std::array<uint32_t, 4 * simd::kNoiseLanes> noiseState {};
    std::array<uint32_t, 4 * kChunk> words {}; // four per sample: two for each channel
    std::array<int32_t, kChunk> gridL {}, gridR {}; // quantised samples, in lsb
    int64_t errorL = 0, errorR = 0;            // fed-back error, in 2^-32 lsb
    int autoBlackHold = 1;                     // samples
    int autoBlackQuiet = 1;                    // quiet samples in a row, saturating at the hold
};
} // namespace qvr::master
