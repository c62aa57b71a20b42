#pragma once

#include <cstdint>
#include <vector>

// The per-sample loops that carry the metering cost, compiled once for the
// baseline instruction set and, on x86-64 with GCC or Clang, again for AVX2
// and AVX-512. An engine picks its variant once, when it is built or
// prepared, from what the CPU offers; the build never targets one machine.
//
// Every variant computes each output with the same operations in the same
// order (the vectors run across outputs, never along a sum), and none uses a
// fused multiply-add, so all variants give the same bits.
namespace qvr::master::simd
{
enum class Isa
{
    baseline, // SSE2 on x86-64, NEON on arm64: whatever the build targets
    avx2,
    avx512
};

// The instruction sets this machine runs, baseline first. Allocates.
std::vector<Isa> supportedIsas();
// The best of them, up to the limit below.
Isa bestIsa() noexcept;
// Caps bestIsa() for the engines prepared from now on, so that tests and
// benchmarks can run whole processors on each variant. Plug-in and tools never
// call it.
void limitIsa (Isa highest) noexcept;
const char* isaName (Isa isa) noexcept;

struct Kernels
{
    // One 2x stage of a half-band FIR upsampler over n inputs. `history`
    // holds `span` earlier inputs followed by the n new ones, each already
    // doubled. Output i is, interleaved at out[2i] and out[2i + 1] and both
    // multiplied by `outScale` (a power of two):
    //   even: the sum over j < pairs, in that order, of
    //         (history[i + j] + history[i + span - j]) * pairTaps[j]
    //   odd:  history[i + (span + 1) / 2] * centreTap
    void (*halfBandStage) (const float* history, int span, const float* pairTaps, int pairs, float centreTap,
                           float outScale, float* out, int n) noexcept;

    // The largest |x[i]| for i < n (0 for n = 0); infinite or NaN when
    // some x[i] is not a finite number.
    float (*maxAbs) (const float* x, int n) noexcept;

    // The largest |x[i + 1] - x[i]| for i + 1 < n (0 for n < 2), each step
    // rounded as a float subtraction rounds it; non-finite as maxAbs is.
    float (*maxStep) (const float* x, int n) noexcept;

    // Uniform random words from kNoiseLanes interleaved xoshiro128+
    // generators: `state` holds their four state words, word by word
    // (kNoiseLanes of s0, then of s1, s2, s3). Writes `rounds` * kNoiseLanes
    // words to out, lane after lane for each round.
    void (*noise) (uint32_t* state, uint32_t* out, int rounds) noexcept;
};

constexpr int kNoiseLanes = 16;

const Kernels& kernelsFor (Isa isa) noexcept;
} // namespace qvr::master::simd
