// Every variant of the vector kernels that this machine runs gives exactly
// what a plain one-output-at-a-time loop gives: on lengths that leave
// remainders after every tile size, from pointers that are not aligned to
// any vector width. The noise generators give the same words everywhere, and
// a whole processor reads the same on each.
#include "common/DemoProgram.h"
#include "engines/HalfBandUpsampler.h"
#include "engines/Signals.h"
#include "engines/SimdKernels.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace qvr::master::simd;
using testing_support::WhiteNoise;

namespace
{
std::vector<float> noise (size_t n, uint32_t seed)
{
    WhiteNoise source;
    source.state = seed;
    std::vector<float> v (n);
    for (auto& x : v)
        x = source.next();
    return v;
}

const int kLengths[] = { 0, 1, 2, 7, 8, 9, 31, 33, 63, 64, 65, 127, 129, 200, 511, 1024 };
} // namespace

TEST (SimdKernels, HalfBandStageMatchesThePlainLoop)
{
    for (const int stage : { 0, 1 })
    {
        const auto fir = qvr::master::HalfBandUpsampler::designStage (stage);
        const int span = (int) (fir.size() - 1) / 2;
        std::vector<float> pairTaps;
        for (int k = 0; k < span; k += 2)
            pairTaps.push_back (fir[(size_t) k]);
        const float centre = fir[(size_t) span];

        for (const auto isa : supportedIsas())
            for (const int n : kLengths)
                for (const int offset : { 0, 1, 3 })
                {
                    SCOPED_TRACE (testing::Message() << isaName (isa) << ", stage " << stage << ", n " << n
                                                     << ", offset " << offset);
                    const auto input = noise ((size_t) (offset + span + n), (uint32_t) (n * 7 + offset + 1));
                    const float* h = input.data() + offset;
                    std::vector<float> out ((size_t) (2 * n + 1), -1.0f);
                    const float scale = stage == 0 ? 2.0f : 1.0f;
                    kernelsFor (isa).halfBandStage (h, span, pairTaps.data(), (int) pairTaps.size(), centre, scale,
                                                    out.data() + 1 - (offset & 1), n);
                    const float* got = out.data() + 1 - (offset & 1);
                    for (int i = 0; i < n; ++i)
                    {
                        float even = 0.0f;
                        for (int j = 0; j < (int) pairTaps.size(); ++j)
                            even += (h[i + j] + h[i + span - j]) * pairTaps[(size_t) j];
                        ASSERT_EQ (got[2 * i], even * scale) << "even output " << i;
                        ASSERT_EQ (got[2 * i + 1], h[i + (span + 1) / 2] * centre * scale) << "odd output " << i;
                    }
                }
    }
}

TEST (SimdKernels, MaxAbsMatchesThePlainLoop)
{
    for (const auto isa : supportedIsas())
        for (const int n : kLengths)
            for (const int offset : { 0, 1, 2, 5 })
            {
                SCOPED_TRACE (testing::Message() << isaName (isa) << ", n " << n << ", offset " << offset);
                auto x = noise ((size_t) (n + offset), (uint32_t) (n + 11 * offset + 3));
                // The largest magnitude sits at each end in turn, negative or positive.
                for (const int at : { 0, n - 1, n / 2 })
                {
                    if (n == 0)
                        break;
                    auto v = x;
                    v[(size_t) (offset + at)] = at % 2 ? 1.5f : -1.5f;
                    float expected = 0.0f;
                    for (int i = 0; i < n; ++i)
                        expected = std::max (expected, std::abs (v[(size_t) (offset + i)]));
                    EXPECT_EQ (kernelsFor (isa).maxAbs (v.data() + offset, n), expected) << "largest at " << at;
                }
                EXPECT_EQ (kernelsFor (isa).maxAbs (x.data() + offset, 0), 0.0f);
                // A non-finite sample anywhere makes the result non-finite:
                // the processor finds them this way.
                for (const float bad : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() })
                {
                    if (n == 0)
                        break;
                    auto v = x;
                    v[(size_t) (offset + n - 1 - n / 3)] = bad;
                    EXPECT_FALSE (std::isfinite (kernelsFor (isa).maxAbs (v.data() + offset, n)));
                }
            }
}

// The largest step between neighbours, which bounds what the upsampler's
// outer taps can add: a missed step would let it pass over a real peak.
TEST (SimdKernels, MaxStepMatchesThePlainLoop)
{
    for (const auto isa : supportedIsas())
        for (const int n : kLengths)
            for (const int offset : { 0, 3 })
            {
                SCOPED_TRACE (testing::Message() << isaName (isa) << ", n " << n << ", offset " << offset);
                const auto x = noise ((size_t) (n + offset), (uint32_t) (7 * n + offset + 1));
                // The largest step at the first pair, the last pair and in the middle.
                for (const int at : { 0, n - 2, n / 2 })
                {
                    if (n < 2)
                        break;
                    auto v = x;
                    v[(size_t) (offset + at)] = at % 2 ? 2.5f : -2.5f;
                    float expected = 0.0f;
                    for (int i = 0; i + 1 < n; ++i)
                        expected = std::max (expected, std::abs (v[(size_t) (offset + i + 1)] - v[(size_t) (offset + i)]));
                    EXPECT_EQ (kernelsFor (isa).maxStep (v.data() + offset, n), expected) << "step at " << at;
                    auto bad = v;
                    bad[(size_t) (offset + n - 1)] = std::numeric_limits<float>::quiet_NaN();
                    EXPECT_FALSE (std::isfinite (kernelsFor (isa).maxStep (bad.data() + offset, n)));
                }
                if (n < 2)
                {
                    EXPECT_EQ (kernelsFor (isa).maxStep (x.data() + offset, n), 0.0f);
                }
            }
}

TEST (SimdKernels, NoiseIsTheSameWordsOnEveryInstructionSetAndUniform)
{
    std::vector<uint32_t> seedState (4 * kNoiseLanes);
    for (size_t i = 0; i < seedState.size(); ++i)
        seedState[i] = (uint32_t) (0x9e3779b9u * (i + 1));

    std::vector<uint32_t> reference;
    for (const auto isa : supportedIsas())
    {
        SCOPED_TRACE (isaName (isa));
        auto state = seedState;
        std::vector<uint32_t> words (kNoiseLanes * 1000);
        // In uneven pieces: the state carries on from call to call.
        int done = 0;
        for (const int rounds : { 1, 7, 992 })
        {
            kernelsFor (isa).noise (state.data(), words.data() + done * kNoiseLanes, rounds);
            done += rounds;
        }
        if (reference.empty())
            reference = words;
        ASSERT_EQ (words, reference);

        // Each bit of the word is set half of the time, give or take.
        for (int bit = 0; bit < 32; ++bit)
        {
            size_t set = 0;
            for (const auto w : words)
                set += (w >> bit) & 1u;
            EXPECT_NEAR ((double) set / (double) words.size(), 0.5, 0.02) << "bit " << bit;
        }
    }
}

TEST (SimdKernels, TheBestInstructionSetIsOneThisMachineRuns)
{
    const auto isas = supportedIsas();
    ASSERT_FALSE (isas.empty());
    EXPECT_EQ (isas.front(), Isa::baseline);
    EXPECT_EQ (isas.back(), bestIsa());
    limitIsa (Isa::baseline);
    EXPECT_EQ (bestIsa(), Isa::baseline);
    limitIsa (Isa::avx512);
    EXPECT_EQ (bestIsa(), isas.back());
}

// The whole pipeline (DC removal on, every meter) on each instruction set
// the machine runs: the same output, the same published values.
TEST (SimdKernels, TheProcessorReadsTheSameOnEveryInstructionSet)
{
    const auto program = varnolt::demo::makeDemoProgram (48000.0, 8.0);
    auto measure = [&] (Isa isa)
    {
        limitIsa (isa);
        testing_support::Host host (48000.0, 512);
        limitIsa (Isa::avx512);
        host.setParameter (VelkMorvikProcessor::kDcRemove, 1);
        // The program, then two seconds of silence.
        auto out = host.run (program.size() + 96000, [&] (int i, float& l, float& r) {
            l = i < program.size() ? program.left[(size_t) i] : 0.0f;
            r = i < program.size() ? program.right[(size_t) i] : 0.0f;
        });
        std::vector<float> values;
        for (const auto* v : { &host->peakL, &host->holdPeakR, &host->rmsL, &host->phase, &host->dcR, &host->vuL,
                               &host->vuR, &host->lufs, &host->lufsS, &host->lufsI, &host->lra, &host->lufsMaxM,
                               &host->tpMax, &host->trueRms })
            values.push_back (v->load());
        for (int ch = 0; ch < 2; ++ch)
            values.insert (values.end(), out.getReadPointer (ch), out.getReadPointer (ch) + out.getNumSamples());
        return values;
    };
    const auto reference = measure (Isa::baseline);
    for (const auto isa : supportedIsas())
    {
        SCOPED_TRACE (isaName (isa));
        EXPECT_EQ (measure (isa), reference);
    }
}
