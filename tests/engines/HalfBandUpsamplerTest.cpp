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
