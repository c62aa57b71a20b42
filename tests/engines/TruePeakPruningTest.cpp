// The upsampler computes exactly only what could beat the floor it is given:
// chunks it proves too quiet are passed over, and of the rest only the
// stretches of points that might reach. Whatever it leaves out, the peak it
// reports at or above the floor must be the one full upsampling gives, to
// the bit. Here the full 4x signal comes from the framework's oversampler
// (the same arithmetic, sample for sample) and the refinement is applied to
// every point.
#include "engines/HalfBandUpsampler.h"
#include "engines/Signals.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>

using qvr::master::HalfBandUpsampler;
using namespace testing_support;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

// The refinement as the meter defines it: a local extreme of the 4x points is
// raised to the peak of the parabola through it and its neighbours, by no more
// than the grid's largest error.
float refined (float a, float b, float c)
{
    const float gridGain = 1.0824f;
    auto parabola = [&] (float l, float m, float r)
    {
        const float d = l - 2.0f * m + r;
        if (! (d < 0.0f))
            return m;
        const float p = 0.5f * (l - r) / d;
        return std::min (m - 0.25f * (l - r) * p, m * gridGain);
    };
    if (b > 0.0f && b >= a && b >= c)
        return parabola (a, b, c);
    if (b < 0.0f && b <= a && b <= c)
        return parabola (-a, -b, -c);
    return 0.0f;
}

struct Program
{
    const char* name;
    std::function<float (int n, int channel)> sample;
};

std::vector<Program> programs()
{
    // Values fixed per index, so every run is the same.
    auto noiseAt = [] (int n, int channel)
    {
        uint32_t x = (uint32_t) n * 2654435761u + (uint32_t) channel * 40503u + 17u;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return (float) ((double) x / 2147483648.0 - 1.0);
    };
    return {
        { "tone 997 Hz", [] (int n, int ch) { return 0.8f * (float) std::sin (kTwoPi * 997.0 * n / kRate + ch); } },
        { "tone at 0.47 of the rate",
          [] (int n, int ch) { return 0.5f * (float) std::sin (kTwoPi * 0.47 * n + 0.3 * ch); } },
        { "white noise", [=] (int n, int ch) { return 0.7f * noiseAt (n, ch); } },
        { "clipped square 1 kHz",
          [] (int n, int) { return std::sin (kTwoPi * 1000.0 * n / kRate) >= 0.0 ? 0.9f : -0.9f; } },
        { "bass, a pad and noise bursts (music-like)",
          [=] (int n, int ch)
          {
              const double t = n / kRate;
              const double burst = std::fmod (t, 0.125) < 0.02 ? 0.15 : 0.01;
              return (float) (0.5 * std::sin (kTwoPi * 55.0 * t) + 0.2 * std::sin (kTwoPi * 440.0 * t + ch)
                              + burst * noiseAt (n, ch));
          } },
        { "quiet tone with loud clicks",
          [] (int n, int)
          { return n % 3001 == 1500 ? 0.95f : 0.02f * (float) std::sin (kTwoPi * 300.0 * n / kRate); } },
        { "alternating samples, slowly swelling",
          [] (int n, int) { return (n % 2 ? 1.0f : -1.0f) * (0.1f + 0.4f * (float) (n % 9000) / 9000.0f); } },
        // The first stage's worst case: around the middle of every 400
        // samples, each input takes the sign of the tap that weighs it for
        // the point halfway between the middle two, so that point's sum
        // adds every tap at full size (4 dB above the samples, where the
        // bounds are closest to what they bound).
        { "samples signed to match the first stage's taps",
          [taps = HalfBandUpsampler::designStage (0)] (int n, int ch)
          {
              const int half = (int) (taps.size() - 1) / 2, k = n % 400 - 200;
              const int fromCentre = k <= 0 ? -k : k - 1; // the pair of taps that weighs input n
              if (fromCentre > half / 2)
                  return 0.0f;
              return (taps[(size_t) (half - 1 - 2 * fromCentre)] > 0.0f ? 0.5f : -0.5f) * (ch == 0 ? 1.0f : 0.8f);
          } },
        { "rising sweep 20 Hz to 22 kHz",
          [] (int n, int)
          {
              const double t = n / kRate, seconds = 0.5;
              return 0.6f * (float) std::sin (kTwoPi * 20.0 * seconds / std::log (1100.0)
                                               * (std::pow (1100.0, t / seconds) - 1.0));
          } },
    };
}
} // namespace

// Each chunk is played to several upsamplers in step, each given a floor at
// its own fraction of the chunk's true peak: at or below the peak every one
// must report it exactly (the floors just under it leave the least to
// compute, where a bound too tight would show), and above it none may report
// more than the peak.
TEST (TruePeakPruning, AChunksPeakIsExactForEveryFloorUpToIt)
{
    const int channels = 2, samples = 24000;
    const float fractions[] = { 0.0f, 0.5f, 0.9f, 0.99f, 0.999f, 0.99999f, 1.0f, 1.001f, 2.0f };
    constexpr int kUpsamplers = (int) std::size (fractions);
    for (const int maxBlock : { 512, 97 })
        for (const auto& program : programs())
        {
            juce::AudioBuffer<float> audio (channels, samples);
            for (int ch = 0; ch < channels; ++ch)
                for (int n = 0; n < samples; ++n)
                    audio.setSample (ch, n, program.sample (n, ch));

            // The whole 4x signal, in one go.
            juce::dsp::Oversampling<float> framework ((size_t) channels);
            for (int stage : { 0, 1 })
                framework.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                HalfBandUpsampler::kTransitionWidth[stage], HalfBandUpsampler::kStopbandDb[stage],
                                                HalfBandUpsampler::kTransitionWidth[stage], HalfBandUpsampler::kStopbandDb[stage]);
            framework.initProcessing ((size_t) samples);
            juce::AudioBuffer<float> copy (audio);
            auto block = juce::dsp::AudioBlock<float> (copy);
            const auto up = framework.processSamplesUp (block);
            auto y = [&] (int ch, int i) { return i < 0 ? 0.0f : up.getSample (ch, i); };

            for (const auto isa : qvr::master::simd::supportedIsas())
            {
                SCOPED_TRACE (testing::Message() << program.name << ", chunks up to " << maxBlock << ", "
                                                 << qvr::master::simd::isaName (isa));
                HalfBandUpsampler upsamplers[kUpsamplers];
                for (auto& u : upsamplers)
                    u.prepare (channels, maxBlock, isa);
                WhiteNoise lengths;
                for (int start = 0; start < samples;)
                {
                    const int len = std::min (samples - start, 1 + (int) (lengths.uniform() * (maxBlock - 1)));

                    // The chunk's true peak: its points as they are, each but
                    // the last refined, the previous chunk's last point refined
                    // now that its neighbour is here, and never below the
                    // chunk's own sample peak.
                    float peak = 0.0f;
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        for (int p = 4 * start; p < 4 * (start + len); ++p)
                            peak = std::max (peak, std::abs (y (ch, p)));
                        for (int p = std::max (0, 4 * start - 1); p < 4 * (start + len) - 1; ++p)
                            peak = std::max (peak, refined (y (ch, p - 1), y (ch, p), y (ch, p + 1)));
                        peak = std::max (peak, audio.getMagnitude (ch, start, len));
                    }

                    const float* in[] = { audio.getReadPointer (0, start), audio.getReadPointer (1, start) };
                    for (int k = 0; k < kUpsamplers; ++k)
                    {
                        const float floor = fractions[k] * peak;
                        const float got = upsamplers[k].processPeak (in, len, floor);
                        if (floor <= peak)
                            ASSERT_EQ (got, peak) << "floor " << fractions[k] << " of the peak, chunk at " << start;
                        else
                            ASSERT_LE (got, peak) << "floor " << fractions[k] << " of the peak, chunk at " << start;
                    }
                    start += len;
                }
            }
        }
}

// The inequality the estimate rests on, checked on the real taps: what the
// outer pairs add to an even output never exceeds the bound, on smooth,
// noisy and alternating input and on input signed to match every outer tap,
// where it comes within a factor of 2.5 of the bound (so a bound made that
// much tighter fails here).
TEST (TruePeakPruning, OuterTapsNeverAddMoreThanTheirBound)
{
    struct Case
    {
        int stage, near;
    };
    for (const auto& c : { Case { 0, 8 }, Case { 0, 0 }, Case { 0, 30 }, Case { 1, 0 }, Case { 1, 2 } })
    {
        SCOPED_TRACE (testing::Message() << "stage " << c.stage << ", " << c.near << " pairs computed");
        const auto fir = HalfBandUpsampler::designStage (c.stage);
        const int half = (int) (fir.size() - 1) / 2;
        std::vector<float> pairTaps;
        for (int k = 0; k < half; k += 2)
            pairTaps.push_back (fir[(size_t) k]);
        const int pairs = (int) pairTaps.size(), outer = pairs - c.near;
        const auto bound = HalfBandUpsampler::boundOuterPairs (pairTaps, c.near);

        // The outer pairs' sum over a window h[0 .. half], as the stage runs it.
        auto outerSum = [&] (const std::vector<double>& h)
        {
            double sum = 0.0, step = 0.0, level = 0.0;
            for (int j = 0; j < outer; ++j)
                sum += pairTaps[(size_t) j] * (h[(size_t) j] + h[(size_t) (half - j)]);
            for (int i = 0; i <= half; ++i)
            {
                level = std::max (level, std::abs (h[(size_t) i]));
                if (i > 0)
                    step = std::max (step, std::abs (h[(size_t) i] - h[(size_t) i - 1]));
            }
            return std::pair { std::abs (sum), 2.0 * (bound.perStep * step + bound.perLevel * level) };
        };

        WhiteNoise noise;
        for (int trial = 0; trial < 400; ++trial)
        {
            std::vector<double> h ((size_t) half + 1);
            for (int i = 0; i <= half; ++i)
                switch (trial % 4)
                {
                    case 0: h[(size_t) i] = noise.next(); break;
                    case 1: h[(size_t) i] = std::sin (0.01 * (trial + 1) * i); break;
                    case 2: h[(size_t) i] = (i % 2 ? 1.0 : -1.0) * (0.5 + 0.5 * noise.uniform()); break;
                    default: h[(size_t) i] = std::sin (0.05 * i) + 0.1 * noise.next(); break;
                }
            const auto [sum, limit] = outerSum (h);
            ASSERT_LE (sum, limit) << "trial " << trial;
        }

        // Each outer input takes its tap's sign; the inner ones are silent.
        std::vector<double> aligned ((size_t) half + 1, 0.0);
        for (int j = 0; j < outer; ++j)
            aligned[(size_t) j] = aligned[(size_t) (half - j)] = pairTaps[(size_t) j] > 0.0f ? 1.0 : -1.0;
        const auto [sum, limit] = outerSum (aligned);
        EXPECT_LE (sum, limit);
        EXPECT_GT (sum, 0.4 * limit);
    }
}

