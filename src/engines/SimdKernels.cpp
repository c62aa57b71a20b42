#include "engines/SimdKernels.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #define QVR_SIMD_X86 1
#else
 #define QVR_SIMD_X86 0
#endif

#if defined(__GNUC__) || defined(__clang__)
 #define QVR_INLINE inline __attribute__ ((always_inline))
#else
 #define QVR_INLINE inline
#endif

namespace qvr::master::simd
{
namespace
{
// The bodies are written for the auto-vectoriser: fixed-size tiles whose
// lanes are independent outputs, kept in registers for the whole sum. Each
// variant below inlines them under its own instruction set.

// A tile of outputs (32, 64 and 128 floats for the three sets below) fills
// eight vector registers: enough independent sums to hide the adder's
// latency, few enough to leave registers for the inputs.
constexpr int kSmallTile = 8;

template <int W>
QVR_INLINE void halfBandTile (const float* h, int span, const float* taps, int pairs, float centre, float scale,
                              float* out) noexcept
{
    float even[(size_t) W] = {};
    for (int j = 0; j < pairs; ++j)
    {
        const float f = taps[j];
        const float* a = h + j;
        const float* b = h + span - j;
        for (int t = 0; t < W; ++t)
            even[t] += (a[t] + b[t]) * f;
    }
    const float* c = h + (span + 1) / 2;
    for (int t = 0; t < W; ++t)
    {
        out[2 * t] = even[t] * scale;
        out[2 * t + 1] = (c[t] * centre) * scale;
    }
}

// Tiles of kTile outputs, then of half as many and so on down to kSmallTile,
// then one output at a time: a short chunk still runs in wide tiles.
template <int kTile>
QVR_INLINE void halfBandStageBody (const float* h, int span, const float* taps, int pairs, float centre,
                                   float scale, float* out, int n) noexcept
{
    int i = 0;
    for (; i + kTile <= n; i += kTile)
        halfBandTile<kTile> (h + i, span, taps, pairs, centre, scale, out + 2 * i);
    if constexpr (kTile > kSmallTile)
        halfBandStageBody<kTile / 2> (h + i, span, taps, pairs, centre, scale, out + 2 * i, n - i);
    else
        for (; i < n; ++i)
            halfBandTile<1> (h + i, span, taps, pairs, centre, scale, out + 2 * i);
}

// Compares magnitudes as integers: for non-negative floats the bit patterns
// order as the values do, and integer maxima vectorise where float ones
// (with their NaN and signed-zero rules) do not. Infinity and NaN patterns
// lie above every number's, so a block holding one returns one.
QVR_INLINE float maxAbsBody (const float* x, int n) noexcept
{
    int32_t largest = 0;
    for (int i = 0; i < n; ++i)
    {
        int32_t bits;
        std::memcpy (&bits, x + i, sizeof (bits));
        largest = std::max (largest, bits & 0x7fffffff);
    }
    float value;
    std::memcpy (&value, &largest, sizeof (value));
    return value;
}

// The same comparison over the steps between neighbours.
QVR_INLINE float maxStepBody (const float* x, int n) noexcept
{
    int32_t largest = 0;
    for (int i = 0; i + 1 < n; ++i)
    {
        const float step = x[i + 1] - x[i];
        int32_t bits;
        std::memcpy (&bits, &step, sizeof (bits));
        largest = std::max (largest, bits & 0x7fffffff);
    }
    float value;
    std::memcpy (&value, &largest, sizeof (value));
    return value;
}

// xoshiro128+ (Blackman and Vigna), one generator per lane; the lanes are
// independent, so a round vectorises across them.
QVR_INLINE void noiseBody (uint32_t* state, uint32_t* out, int rounds) noexcept
{
    constexpr int L = kNoiseLanes;
    uint32_t s0[L], s1[L], s2[L], s3[L];
    std::memcpy (s0, state, sizeof (s0));
    std::memcpy (s1, state + L, sizeof (s1));
    std::memcpy (s2, state + 2 * L, sizeof (s2));
    std::memcpy (s3, state + 3 * L, sizeof (s3));
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < L; ++k)
        {
            out[r * L + k] = s0[k] + s3[k];
            const uint32_t t = s1[k] << 9;
            s2[k] ^= s0[k];
            s3[k] ^= s1[k];
            s1[k] ^= s2[k];
            s0[k] ^= s3[k];
            s2[k] ^= t;
            s3[k] = (s3[k] << 11) | (s3[k] >> 21);
        }
    std::memcpy (state, s0, sizeof (s0));
    std::memcpy (state + L, s1, sizeof (s1));
    std::memcpy (state + 2 * L, s2, sizeof (s2));
    std::memcpy (state + 3 * L, s3, sizeof (s3));
}

#define QVR_KERNEL_SET(suffix, tile, attributes)                                                                     \
    attributes void halfBandStage##suffix (const float* h, int span, const float* taps, int pairs, float centre, \
                                           float scale, float* out, int n) noexcept                              \
    {                                                                                                            \
        halfBandStageBody<tile> (h, span, taps, pairs, centre, scale, out, n);                                   \
    }                                                                                                            \
    attributes float maxAbs##suffix (const float* x, int n) noexcept { return maxAbsBody (x, n); }               \
    attributes float maxStep##suffix (const float* x, int n) noexcept { return maxStepBody (x, n); }             \
    attributes void noise##suffix (uint32_t* state, uint32_t* out, int rounds) noexcept                          \
    {                                                                                                            \
        noiseBody (state, out, rounds);                                                                          \
    }                                                                                                            \
    const Kernels kernels##suffix { halfBandStage##suffix, maxAbs##suffix, maxStep##suffix, noise##suffix };

QVR_KERNEL_SET (Baseline, 32, )
#if QVR_SIMD_X86
QVR_KERNEL_SET (Avx2, 64, __attribute__ ((target ("avx2"))))
QVR_KERNEL_SET (Avx512, 128, __attribute__ ((target ("avx512f"))))
#endif
#undef QVR_KERNEL_SET

bool cpuHas (Isa isa) noexcept
{
#if QVR_SIMD_X86
    switch (isa)
    {
        case Isa::baseline: return true;
        case Isa::avx2: return __builtin_cpu_supports ("avx2");
        case Isa::avx512: return __builtin_cpu_supports ("avx512f");
    }
    return false;
#else
    return isa == Isa::baseline;
#endif
}
} // namespace

std::vector<Isa> supportedIsas()
{
    std::vector<Isa> isas;
    for (auto isa : { Isa::baseline, Isa::avx2, Isa::avx512 })
        if (cpuHas (isa))
            isas.push_back (isa);
    return isas;
}

namespace
{
std::atomic<int> isaLimit { (int) Isa::avx512 };
} // namespace

Isa bestIsa() noexcept
{
    const int limit = isaLimit.load (std::memory_order_relaxed);
    for (auto isa : { Isa::avx512, Isa::avx2 })
        if ((int) isa <= limit && cpuHas (isa))
            return isa;
    return Isa::baseline;
}

void limitIsa (Isa highest) noexcept
{
    isaLimit.store ((int) highest, std::memory_order_relaxed);
}

const char* isaName (Isa isa) noexcept
{
    switch (isa)
    {
        case Isa::baseline: return "baseline";
        case Isa::avx2: return "avx2";
        case Isa::avx512: return "avx512";
    }
    return "?";
}

const Kernels& kernelsFor (Isa isa) noexcept
{
#if QVR_SIMD_X86
    if (isa == Isa::avx512 && cpuHas (isa))
        return kernelsAvx512;
    if (isa != Isa::baseline && cpuHas (Isa::avx2))
        return kernelsAvx2;
#else
    (void) isa;
#endif
    return kernelsBaseline;
}
} // namespace qvr::master::simd
