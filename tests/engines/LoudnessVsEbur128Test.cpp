// The loudness engine side by side with libebur128 on generated programs.
#include "common/DemoProgram.h"
#include "engines/Loudness.h"
#include "engines/Signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <memory>

using qvr::master::Loudness;
using namespace testing_support;

namespace
{
using Program = varnolt::demo::StereoProgram;

struct Reading
{
    double integrated = -100, range = 0, maxMomentary = -100, truePeak = -100;
};

Reading measureOurs (const Program& p, int block)
{
    Loudness meter;
    meter.prepare (p.sampleRate, block, 2);
    juce::AudioBuffer<float> buffer (2, block);
    for (int pos = 0; pos < p.size(); pos += block)
    {
        const int len = std::min (block, p.size() - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, len);
        view.copyFrom (0, 0, p.left.data() + pos, len);
        view.copyFrom (1, 0, p.right.data() + pos, len);
        meter.process (view);
    }
    return { meter.getIntegrated(), meter.getRange(), meter.getMaxMomentary(), meter.getTruePeakMax() };
}

// libebur128 fed in 100 ms steps, its momentary read after each step.
Reading measureEbur128 (const Program& p)
{
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> st (
        ebur128_init (2, (unsigned long) p.sampleRate,
                      EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    const int step = (int) std::lround (p.sampleRate * 0.1);
    std::vector<float> frames ((size_t) step * 2);
    Reading r;
    for (int pos = 0; pos + step <= p.size(); pos += step)
    {
        for (int i = 0; i < step; ++i)
        {
            frames[(size_t) (2 * i)] = p.left[(size_t) (pos + i)];
            frames[(size_t) (2 * i + 1)] = p.right[(size_t) (pos + i)];
        }
        ebur128_add_frames_float (st.get(), frames.data(), (size_t) step);
        double m = 0;
        if (pos + step >= 4 * step && ebur128_loudness_momentary (st.get(), &m) == EBUR128_SUCCESS)
            r.maxMomentary = std::max (r.maxMomentary, m);
    }
    ebur128_loudness_global (st.get(), &r.integrated);
    ebur128_loudness_range (st.get(), &r.range);
    double peak = 0, tp = 0;
    for (unsigned ch = 0; ch < 2; ++ch)
        if (ebur128_true_peak (st.get(), ch, &tp) == EBUR128_SUCCESS)
            peak = std::max (peak, tp);
    r.truePeak = 20.0 * std::log10 (peak + 1e-9);
    return r;
}

// Our high-pass numerator is divided by its a0; libebur128 keeps 1, -2, 1.
double stage2OffsetDb (double rate)
{
    const double k = std::tan (119.8061151453059 / rate);
    return 20.0 * std::log10 (1.0 + k / 0.5003270373238773 + k * k);
}

Program make (double rate, double seconds, const std::function<void (double t, WhiteNoise&, float& l, float& r)>& gen)
{
    Program p;
    p.sampleRate = rate;
    const auto n = (size_t) std::lround (rate * seconds);
    p.left.resize (n);
    p.right.resize (n);
    WhiteNoise noise;
    for (size_t i = 0; i < n; ++i)
        gen ((double) i / rate, noise, p.left[i], p.right[i]);
    return p;
}

struct Case
{
    const char* name;
    Program program;
};

std::vector<Case> programs()
{
    std::vector<Case> cases;

    // Band-limited noise (two one-pole low-passes near 6 kHz): true-peak
    // tolerances are meant for program, not for full-band white noise, whose
    // peaks between samples depend on how far each upsampler's passband reaches.
    struct Shaped
    {
        float a = 0.0f, b = 0.0f;
        float next (WhiteNoise& n)
        {
            a += 0.54f * (2.0f * n.next() - a);
            b += 0.54f * (a - b);
            return b;
        }
    };

    // Bursts of noise at changing levels and irregular lengths, quiet gaps between.
    cases.push_back ({ "noise bursts", [&] {
                          Shaped sl, sr;
                          WhiteNoise pattern;
                          double burstEnd = 0.0, gapEnd = 0.0;
                          float g = 0.0f;
                          return make (48000.0, 60.0, [=] (double t, WhiteNoise& n, float& l, float& r) mutable {
                              if (t >= gapEnd)
                              {
                                  burstEnd = t + 1.5 + 4.0 * pattern.uniform();
                                  gapEnd = burstEnd + 0.5 + 2.0 * pattern.uniform();
                                  g = dbToGain (-32.0 + 26.0 * pattern.uniform());
                              }
                              const float level = t < burstEnd ? g : 0.001f;
                              const float common = sl.next (n);
                              l = level * common;
                              r = level * (0.6f * common + 0.4f * sr.next (n));
                          });
                      }() });

    // A slow ramp from -45 to -5 dBFS, a tone plus noise.
    cases.push_back ({ "level ramp", [&] {
                          Shaped sl, sr;
                          return make (48000.0, 60.0, [=] (double t, WhiteNoise& n, float& l, float& r) mutable {
                              const float g = dbToGain (-45.0 + 40.0 * t / 60.0);
                              const float tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t);
                              l = g * (0.5f * tone + 0.5f * sl.next (n));
                              r = g * (0.5f * tone - 0.5f * sr.next (n));
                          });
                      }() });

    // Program, digital silence, program: the gates keep the silence out.
    cases.push_back ({ "gated silence", [&] {
                          Shaped sl, sr;
                          return make (48000.0, 50.0, [=] (double t, WhiteNoise& n, float& l, float& r) mutable {
                              const float g = t < 15.0 ? dbToGain (-18.0) : (t < 35.0 ? 0.0f : dbToGain (-24.0));
                              l = g * sl.next (n);
                              r = g * sr.next (n);
                          });
                      }() });

    // Music-like material at the other common rates, with an inter-sample
    // peak near full scale at the start.
    for (double rate : { 44100.0, 96000.0 })
    {
        auto p = varnolt::demo::makeDemoProgram (rate, 30.0);
        for (int i = 0; i < (int) (rate * 0.5); ++i)
        {
            const auto s = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (rate / 4.0) * i / rate
                                             + juce::MathConstants<double>::pi / 4.0);
            p.left[(size_t) i] = 0.95f * s;
        }
        cases.push_back ({ rate == 44100.0 ? "44.1 kHz program" : "96 kHz program", std::move (p) });
    }
    return cases;
}
} // namespace

TEST (LoudnessVsEbur128, AgreeWithinEbuTolerances)
{
    for (const auto& c : programs())
    {
        SCOPED_TRACE (c.name);
        const auto ours = measureOurs (c.program, 512);
        const auto ref = measureEbur128 (c.program);
        const double offset = stage2OffsetDb (c.program.sampleRate);

        EXPECT_NEAR (ours.integrated + offset, ref.integrated, 0.1);
        EXPECT_NEAR (ours.maxMomentary + offset, ref.maxMomentary, 0.1);
        EXPECT_NEAR (ours.range, ref.range, 1.0);
        EXPECT_LE (ours.truePeak - ref.truePeak, 0.2);
        EXPECT_GE (ours.truePeak - ref.truePeak, -0.4);
    }
}

TEST (LoudnessVsEbur128, SilenceBetweenPartsLeavesTheIntegratedValue)
{
    // The same program with its 20 s of silence cut out reads the same: the
    // silent blocks never pass the absolute gate.
    const auto cases = programs();
    const auto& gated = cases[2].program;
    Program joined;
    joined.sampleRate = gated.sampleRate;
    const auto cutFrom = (size_t) (15.0 * gated.sampleRate), cutTo = (size_t) (35.0 * gated.sampleRate);
    for (size_t i = 0; i < (size_t) gated.size(); ++i)
    {
        if (i >= cutFrom && i < cutTo)
            continue;
        joined.left.push_back (gated.left[i]);
        joined.right.push_back (gated.right[i]);
    }
    const auto withSilence = measureOurs (gated, 512);
    const auto without = measureOurs (joined, 512);
    EXPECT_NEAR (withSilence.integrated, without.integrated, 0.05);
    EXPECT_GT (withSilence.integrated, -25.0);
}
