// The true-peak upsampler gives exactly what the framework's oversampler
// gives, with every instruction set this machine runs.
#include "engines/HalfBandUpsampler.h"
#include "engines/Signals.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

using qvr::master::HalfBandUpsampler;
using namespace testing_support;

TEST (HalfBandUpsampler, SameLargestSampleAsTheFrameworkOversampler)
{
    struct Case
    {
        int channels, maxBlock;
    };
    for (const auto isa : qvr::master::simd::supportedIsas())
    {
        for (const auto& c : { Case { 2, 512 }, Case { 1, 64 }, Case { 6, 257 } })
        {
            SCOPED_TRACE (testing::Message() << c.channels << " channels, chunks up to " << c.maxBlock << ", "
                                             << qvr::master::simd::isaName (isa));
            juce::dsp::Oversampling<float> framework ((size_t) c.channels);
            for (int stage : { 0, 1 })
                framework.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                HalfBandUpsampler::kTransitionWidth[stage], HalfBandUpsampler::kStopbandDb[stage],
                                                HalfBandUpsampler::kTransitionWidth[stage], HalfBandUpsampler::kStopbandDb[stage]);
            framework.initProcessing ((size_t) c.maxBlock);
            HalfBandUpsampler ours;
            ours.prepare (c.channels, c.maxBlock, isa);

            // Noise with level jumps and some full-scale stretches, in chunks of
            // changing length (including 1 and the maximum).
            WhiteNoise noise;
            juce::AudioBuffer<float> chunk (c.channels, c.maxBlock);
            int checked = 0;
            for (int round = 0; round < 400; ++round)
            {
                const int len = round % 7 == 0 ? c.maxBlock : 1 + (int) (noise.uniform() * (c.maxBlock - 1));
                const float gain = round % 11 == 0 ? 1.0f : (float) noise.uniform();
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < len; ++i)
                        chunk.setSample (ch, i, round % 13 == 0 ? (i % 2 ? 1.0f : -1.0f) : gain * noise.next());

                auto block = juce::dsp::AudioBlock<float> (chunk).getSubBlock (0, (size_t) len);
                const auto up = framework.processSamplesUp (block);
                float expected = 0.0f;
                for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
                    for (size_t i = 0; i < up.getNumSamples(); ++i)
                        expected = std::max (expected, std::abs (up.getSample ((int) ch, (int) i)));

                ASSERT_EQ (ours.processMaxAbs (chunk.getArrayOfReadPointers(), len), expected) << "chunk " << round;
                ++checked;
            }
            EXPECT_EQ (checked, 400);

            // After a reset both start again from silence.
            framework.reset();
            ours.reset();
            chunk.clear();
            chunk.setSample (0, 0, 0.5f);
            auto block = juce::dsp::AudioBlock<float> (chunk).getSubBlock (0, 8);
            const auto up = framework.processSamplesUp (block);
            float expected = 0.0f;
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                expected = std::max (expected, std::abs (up.getSample (0, (int) i)));
            EXPECT_EQ (ours.processMaxAbs (chunk.getArrayOfReadPointers(), 8), expected);
        }
    }
}

TEST (HalfBandUpsampler, FiltersHaveTheShapeTheArithmeticReliesOn)
{
    // N = 4m + 3 taps, so the centre tap's partner lands on a stored input.
    for (int stage : { 0, 1 })
    {
        const auto fir = HalfBandUpsampler::designStage (stage);
        EXPECT_EQ (fir.size() % 4, 3u) << "stage " << stage;
        // A real filter, not a pass-through: the first stage's narrow
        // transition needs a couple of hundred taps.
        EXPECT_GT (fir.size(), stage == 0 ? 200u : 15u) << "stage " << stage;
    }
}

// Chunks too quiet to beat the peak so far are passed over, computing only
// what the next chunk reads. Passing over every other chunk (a floor no
// signal reaches) must leave the upsampler where upsampling them would: the
// chunks between, upsampled by both with nothing passed over, read the same.
TEST (HalfBandUpsampler, PassingOverAChunkLeavesTheStateAsUpsamplingIt)
{
    for (const auto isa : qvr::master::simd::supportedIsas())
    {
        SCOPED_TRACE (qvr::master::simd::isaName (isa));
        const int channels = 2, maxBlock = 300;
        HalfBandUpsampler passing, full;
        passing.prepare (channels, maxBlock, isa);
        full.prepare (channels, maxBlock, isa);
        WhiteNoise noise;
        juce::AudioBuffer<float> chunk (channels, maxBlock);
        for (int round = 0; round < 2000; ++round)
        {
            // Every length from one sample up, short ones often.
            const int len = round % 4 < 2 ? 1 + round % 9 : 1 + (int) (noise.uniform() * (maxBlock - 1));
            const float gain = (float) noise.uniform();
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < len; ++i)
                    chunk.setSample (ch, i, gain * noise.next());
            const bool pass = round % 2 == 0;
            const float a = passing.processPeak (chunk.getArrayOfReadPointers(), len, pass ? 1e30f : 0.0f);
            const float b = full.processPeak (chunk.getArrayOfReadPointers(), len, 0.0f);
            if (! pass)
            {
                ASSERT_EQ (a, b) << "chunk " << round << " of " << len;
            }
        }
    }
}

// Only chunks that cannot beat the peak are passed over: a chunk built to
// reach the upsampler's largest gain (each sample with the sign of the tap it
// meets) from small samples still raises the peak, and on ordinary material
// the running peak is the one every chunk upsampled and refined gives.
TEST (HalfBandUpsampler, PassingOverQuietChunksNeverHidesAPeak)
{
    const int maxBlock = 256;
    // The 4x response to a unit impulse, phase by phase, from the framework.
    juce::dsp::Oversampling<float> framework (1);
    for (int stage : { 0, 1 })
        framework.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                        HalfBandUpsampler::kTransitionWidth[stage], HalfBandUpsampler::kStopbandDb[stage],
                                        HalfBandUpsampler::kTransitionWidth[stage], HalfBandUpsampler::kStopbandDb[stage]);
    framework.initProcessing ((size_t) maxBlock);
    juce::AudioBuffer<float> impulse (1, maxBlock);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    auto impulseBlock = juce::dsp::AudioBlock<float> (impulse);
    const auto response = framework.processSamplesUp (impulseBlock);
    int bestPhase = 0;
    double bestGain = 0.0;
    for (int phase = 0; phase < 4; ++phase)
    {
        double gain = 0.0;
        for (int n = 0; n < maxBlock; ++n)
            gain += std::abs (response.getSample (0, 4 * n + phase));
        if (gain > bestGain)
            bestGain = gain, bestPhase = phase;
    }
    ASSERT_GT (bestGain, 2.5);

    for (const auto isa : qvr::master::simd::supportedIsas())
    {
        SCOPED_TRACE (qvr::master::simd::isaName (isa));
        HalfBandUpsampler passing, full;
        passing.prepare (1, maxBlock, isa);
        full.prepare (1, maxBlock, isa);
        float peakPassing = 0.0f, peakFull = 0.0f;
        auto play = [&] (const juce::AudioBuffer<float>& chunk, int len)
        {
            peakPassing = std::max (peakPassing, passing.processPeak (chunk.getArrayOfReadPointers(), len, peakPassing));
            peakFull = std::max (peakFull, full.processPeak (chunk.getArrayOfReadPointers(), len, 0.0f));
            ASSERT_EQ (peakPassing, peakFull);
        };

        // A click sets the peak; silence follows (passed over).
        juce::AudioBuffer<float> chunk (1, maxBlock);
        chunk.clear();
        chunk.setSample (0, 0, 0.9f);
        play (chunk, maxBlock);
        chunk.clear();
        play (chunk, maxBlock);
        play (chunk, maxBlock);
        const float before = peakFull;

        // Samples of a third of the peak, signed to add up at one 4x point
        // to a little more than the peak.
        const float amplitude = (float) (1.05 * before / bestGain);
        for (int n = 0; n < maxBlock; ++n)
        {
            const float tap = response.getSample (0, 4 * (maxBlock - 1 - n) + bestPhase);
            chunk.setSample (0, n, tap > 0.0f ? amplitude : (tap < 0.0f ? -amplitude : 0.0f));
        }
        play (chunk, maxBlock);
        EXPECT_GT (peakFull, before);
        EXPECT_LT (amplitude, 0.4f * before);

        // Quiet and loud stretches, the loud ones rising, in uneven chunks.
        WhiteNoise noise;
        for (int round = 0, t = 0; round < 2000; ++round)
        {
            const int len = 1 + (int) (noise.uniform() * (maxBlock - 1));
            for (int i = 0; i < len; ++i, ++t)
            {
                const float level = (t / 20000) % 3 == 2 ? 0.3f + 0.01f * (float) (t / 20000) : 0.03f;
                chunk.setSample (0, i, level * (float) std::sin (0.7 * t) + 0.1f * level * noise.next());
            }
            play (chunk, len);
        }
    }
}
