#include "engines/Dither.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qvr::master
{
namespace
{
constexpr float kStepsPerLsb = 4294967296.0f; // 2^32
constexpr int64_t kHalfLsb = int64_t (1) << 31;
constexpr int64_t kWholeLsbs = -(int64_t (1) << 32); // clears the steps below one lsb
// Up to twice full scale the chain's numbers stay far inside 64 bits at
// every word length; louder samples take the floating-point formula.
constexpr float kFixedRange = 2.0f;

uint64_t splitMix (uint64_t& x) noexcept
{
    uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A uniform number in [0, 1) from the top 24 bits of a random word.
inline float unit (uint32_t word) noexcept
{
    return (float) (word >> 8) * (1.0f / 16777216.0f);
}

// Triangular noise of +-1 lsb, in 2^-32 lsb, from two uniform words.
inline int64_t triangular (uint32_t a, uint32_t b) noexcept
{
    return (int64_t) a + (int64_t) b - (int64_t (1) << 32);
}

// The feedback chain of one channel, in 2^-32 lsb: five integer operations
// from one sample's error to the next. Returns the output in lsb.
inline int32_t quantiseFixed (float x, float toSteps, int64_t noise, int64_t& error) noexcept
{
    const auto steps = (int64_t) (x * toSteps); // x * 2^k: exact
    const int64_t v = steps + noise - (error >> 1);
    const int64_t q = (v + kHalfLsb) & kWholeLsbs;
    error = q - steps;
    return (int32_t) (q >> 32);
}

// The same step in floating point, for samples too loud for the chain.
inline float quantiseFloat (float x, float scale, float lsb, float noise, int64_t& error) noexcept
{
    const float fedBack = (float) ((double) error / ((double) kStepsPerLsb * scale));
    const float v = (noise - 0.5f * fedBack) + x;
    const float q = Dither::roundHalfAway (v * scale) * lsb;
    // An error that overflowed (absurdly loud input) restarts the feedback.
    const float e = (q - x) * scale;
    error = std::abs (e) < 1.0e9f ? (int64_t) ((double) e * (double) kStepsPerLsb) : 0;
    return q;
}
} // namespace

Dither::Dither (uint64_t seed) noexcept : kernels (&simd::kernelsFor (simd::bestIsa()))
{
    for (size_t i = 0; i < noiseState.size(); i += 2)
    {
        const uint64_t v = splitMix (seed);
        noiseState[i] = (uint32_t) v;
        noiseState[i + 1] = (uint32_t) (v >> 32);
    }
}

void Dither::prepare (double sampleRate) noexcept
{
    errorL = errorR = 0;
    // Start as if silence had lasted the hold: silence from the first sample
    // on stays exactly zero.
    autoBlackHold = std::max (1, (int) std::lround (kAutoBlackHoldSeconds * sampleRate));
    autoBlackQuiet = autoBlackHold;
}

float Dither::roundHalfAway (float x) noexcept
{
    constexpr float kWhole = 8388608.0f; // 2^23: from here on every float is whole
    const float a = std::abs (x);
    if (! (a < kWhole))
        return x; // whole already, or not a number
    float r = (a + kWhole) - kWhole; // nearest whole number, ties to even
    if (r - a == -0.5f)
        r += 1.0f; // a tie that went down goes up: halves away from zero
    return std::copysign (r, x);
}


void Dither::process (float* left, float* right, int n, Mode mode, int bits) noexcept
{
    if (mode == Mode::off)
        return;
    for (int start = 0; start < n; start += kChunk)
        processChunk (left + start, right + start, std::min (kChunk, n - start), mode, bits);
}

void Dither::processChunk (float* left, float* right, int n, Mode mode, int bits) noexcept
{
    kernels->noise (noiseState.data(), words.data(), (4 * n + simd::kNoiseLanes - 1) / simd::kNoiseLanes);

    const float scale = (float) (1 << (bits - 1));
    const bool low = mode == Mode::low;
    const Grid grid { scale, 1.0f / scale, scale * kStepsPerLsb, (low ? 0.5f : 1.0f) / scale, low ? 1 : 0 };

    // The usual case, a chunk that is all within the chain's range and no
    // Auto Black, runs without a test per sample. (A NaN's magnitude
    // compares above any number's.)
    if (mode != Mode::autoBlack && kernels->maxAbs (left, n) <= kFixedRange && kernels->maxAbs (right, n) <= kFixedRange)
    {
        if (low)
            quantiseInRange (left, right, n, grid, std::integral_constant<int, 1>());
        else
            quantiseInRange (left, right, n, grid, std::integral_constant<int, 0>());
    }
    else
    {
        quantiseEachSample (left, right, n, grid, mode == Mode::autoBlack);
    }
}

template <typename NoiseShift>
void Dither::quantiseInRange (float* left, float* right, int n, const Grid& grid, NoiseShift shift) noexcept
{
    // The running state in locals: as members, every sample's error would
    // make a trip through memory (the output stores might alias them).
    int64_t eL = errorL, eR = errorR;
    for (int i = 0; i < n; ++i)
    {
        const uint32_t* w = words.data() + 4 * i;
        gridL[(size_t) i] = quantiseFixed (left[i], grid.toSteps, triangular (w[0], w[1]) >> shift.value, eL);
        gridR[(size_t) i] = quantiseFixed (right[i], grid.toSteps, triangular (w[2], w[3]) >> shift.value, eR);
    }
    // Back to samples in a separate pass, which vectorises.
    for (int i = 0; i < n; ++i)
    {
        left[i] = (float) gridL[(size_t) i] * grid.lsb;
        right[i] = (float) gridR[(size_t) i] * grid.lsb;
    }
    errorL = eL;
    errorR = eR;
}

void Dither::quantiseEachSample (float* left, float* right, int n, const Grid& grid, bool autoBlack) noexcept
{
    int64_t eL = errorL, eR = errorR;
    int quietRun = autoBlackQuiet;
    for (int i = 0; i < n; ++i)
    {
        const float l = left[i];
        const float r = right[i];

        if (autoBlack)
        {
            // A non-finite sample is not quiet: it ends the silence.
            const bool quiet = std::abs (l) < kAutoBlackLevel && std::abs (r) < kAutoBlackLevel;
            quietRun = quiet ? std::min (quietRun + 1, autoBlackHold) : 0;
        }
        if (autoBlack && quietRun >= autoBlackHold)
        {
            // No noise over silence: the samples only go to the grid (digital
            // silence stays exactly zero, and the few quiet samples before a
            // signal's first -80 dBFS one are on the grid too). The error
            // feedback starts afresh when the signal returns.
            left[i] = roundHalfAway (l * grid.scale) * grid.lsb;
            right[i] = roundHalfAway (r * grid.scale) * grid.lsb;
            eL = eR = 0;
            continue;
        }

        const uint32_t* w = words.data() + 4 * i;
        if (std::abs (l) <= kFixedRange && std::abs (r) <= kFixedRange)
        {
            left[i] = (float) quantiseFixed (l, grid.toSteps, triangular (w[0], w[1]) >> grid.noiseShift, eL) * grid.lsb;
            right[i] = (float) quantiseFixed (r, grid.toSteps, triangular (w[2], w[3]) >> grid.noiseShift, eR) * grid.lsb;
        }
        else if (std::isfinite (l) && std::isfinite (r))
        {
            const float noiseL = ((unit (w[0]) - 0.5f) + (unit (w[1]) - 0.5f)) * grid.amplitude;
            const float noiseR = ((unit (w[2]) - 0.5f) + (unit (w[3]) - 0.5f)) * grid.amplitude;
            left[i] = quantiseFloat (l, grid.scale, grid.lsb, noiseL, eL);
            right[i] = quantiseFloat (r, grid.scale, grid.lsb, noiseR, eR);
        }
        // A non-finite sample is passed on as it came, and its partner with
        // it; neither reaches the error feedback, which would carry it into
        // every later sample.
    }
    errorL = eL;
    errorR = eR;
    autoBlackQuiet = quietRun;
}
} // namespace qvr::master
