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
    double integrated = -100, range = 0, maxMomentary = -100, maxShortTerm = -100;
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
    return { meter.getIntegrated(), meter.getRange(), meter.getMaxMomentary(), meter.getMaxShortTerm() };
}

// libebur128 fed in 10 ms steps, its momentary and short-term read after
// each. It takes one short-term block a second for the loudness range, where
// EBU Tech 3342 asks for ten: nine more meters, each started 100 ms later into
// the programme, supply the blocks in between, and the range is taken over
// the blocks of all ten.
Reading measureEbur128 (const Program& p)
{
    using State = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;
    const auto destroy = [] (ebur128_state* s) { ebur128_destroy (&s); };
    std::vector<State> meters;
    for (int k = 0; k < 10; ++k)
        meters.emplace_back (ebur128_init (2, (unsigned long) p.sampleRate,
                                           k == 0 ? EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                                                  : EBUR128_MODE_LRA),
                             destroy);

    const int step = (int) std::lround (p.sampleRate * 0.01);
    std::vector<float> frames ((size_t) p.size() * 2);
    for (int i = 0; i < p.size(); ++i)
    {
        frames[(size_t) (2 * i)] = p.left[(size_t) i];
        frames[(size_t) (2 * i + 1)] = p.right[(size_t) i];
    }

    Reading r;
    for (int pos = 0; pos + step <= p.size(); pos += step)
    {
        ebur128_add_frames_float (meters[0].get(), frames.data() + 2 * pos, (size_t) step);
        double m = 0, s = 0;
        if (ebur128_loudness_momentary (meters[0].get(), &m) == EBUR128_SUCCESS)
            r.maxMomentary = std::max (r.maxMomentary, m);
        if (ebur128_loudness_shortterm (meters[0].get(), &s) == EBUR128_SUCCESS)
            r.maxShortTerm = std::max (r.maxShortTerm, s);
    }
    const int whole = p.size() / step * step;
    for (int k = 1; k < 10; ++k)
    {
        const int from = k * 10 * step;
        ebur128_add_frames_float (meters[(size_t) k].get(), frames.data() + 2 * from, (size_t) (whole - from));
    }

    ebur128_loudness_global (meters[0].get(), &r.integrated);
    std::vector<ebur128_state*> all;
    for (auto& m : meters)
        all.push_back (m.get());
    ebur128_loudness_range_multiple (all.data(), all.size(), &r.range);
    return r;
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
    for (double rate : { 44100.0, 48000.0 })
    {
        auto p = varnolt::demo::makeDemoProgram (rate, 30.0);
        for (int i = 0; i < (int) (rate * 0.5); ++i)
        {
            const auto s = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (rate / 4.0) * i / rate
                                             + juce::MathConstants<double>::pi / 4.0);
            p.left[(size_t) i] = 0.95f * s;
        }
        cases.push_back ({ rate == 44100.0 ? "44.1 kHz program" : "48 kHz program", std::move (p) });
    }
    return cases;
}
} // namespace

// Both meters follow BS.1770 to the letter, so they agree far inside the EBU
// tolerances.
TEST (LoudnessVsEbur128, AgreeReadEveryTenMilliseconds)
{
    for (const auto& c : programs())
    {
        SCOPED_TRACE (c.name);
        const auto ours = measureOurs (c.program, 512);
        const auto ref = measureEbur128 (c.program);

        EXPECT_NEAR (ours.integrated, ref.integrated, 0.01);
        EXPECT_NEAR (ours.maxMomentary, ref.maxMomentary, 0.02);
        EXPECT_NEAR (ours.maxShortTerm, ref.maxShortTerm, 0.02);
        EXPECT_NEAR (ours.range, ref.range, 0.1);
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
