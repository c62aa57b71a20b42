#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// A music-like stereo program made in code, so demos and tests need no audio
// files: a quiet intro, a build, a loud section with a few overs, a stereo
// image that widens and then collapses to mono, and a short out-of-phase
// passage before the outro. The sections scale with the requested length.
namespace varnolt::demo
{
struct StereoProgram
{
    double sampleRate = 48000.0;
    std::vector<float> left, right;
    int size() const { return (int) left.size(); }
};

namespace detail
{
// Small deterministic noise source (xorshift), so every run is identical.
struct Noise
{
    uint32_t state = 0x9e3779b9u;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) state / 2147483648.0 - 1.0);
    }
};

inline double smoothstep (double a, double b, double x)
{
    if (x <= a) return 0.0;
    if (x >= b) return 1.0;
    const double t = (x - a) / (b - a);
    return t * t * (3.0 - 2.0 * t);
}
} // namespace detail

inline StereoProgram makeDemoProgram (double sampleRate = 48000.0, double seconds = 30.0)
{
    constexpr double twoPi = 6.283185307179586;
    StereoProgram p;
    p.sampleRate = sampleRate;
    const int n = (int) (sampleRate * seconds);
    p.left.resize ((size_t) n);
    p.right.resize ((size_t) n);

    detail::Noise noise;
    const double bpm = 120.0;
    const double beat = 60.0 / bpm;
    // A minor progression: A, F, C, G (root frequencies of the bass).
    const double roots[4] = { 55.0, 43.65, 65.41, 49.0 };
    const double third[4] = { 1.189, 1.26, 1.26, 1.26 };
    double hatEnv = 0.0, kickPhase = 0.0, lp = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const double u = t / seconds; // position in the program, 0..1
        const int bar = (int) (t / (4.0 * beat));
        const double root = roots[bar % 4];
        const double beatPos = std::fmod (t, beat) / beat;

        // Level plan: quiet intro, build, loud section, outro.
        const double level = 0.06 + 0.30 * detail::smoothstep (0.15, 0.35, u)
                           + 0.55 * detail::smoothstep (0.40, 0.45, u) * (1.0 - detail::smoothstep (0.85, 0.95, u));

        // Kick on every beat, from the build on.
        const double kickEnv = std::exp (-beatPos * beat * 18.0) * detail::smoothstep (0.12, 0.2, u);
        kickPhase += twoPi * (45.0 + 90.0 * std::exp (-beatPos * beat * 30.0)) / sampleRate;
        const double kick = std::sin (kickPhase) * kickEnv;

        // Bass and a chord pad.
        const double bass = 0.5 * std::sin (twoPi * root * t) + 0.15 * std::sin (twoPi * root * 2.0 * t);
        const double padL = std::sin (twoPi * root * 4.0 * t) + 0.7 * std::sin (twoPi * root * 4.0 * third[bar % 4] * t)
                          + 0.6 * std::sin (twoPi * root * 6.0 * t + 0.3);
        const double padR = std::sin (twoPi * root * 4.0 * t + 0.9) + 0.7 * std::sin (twoPi * root * 4.0 * third[bar % 4] * t + 1.7)
                          + 0.6 * std::sin (twoPi * root * 6.0 * t + 2.1);

        // Hats: filtered noise bursts on the off-beats.
        if (std::fmod (t + beat / 2.0, beat) < 1.0 / sampleRate)
            hatEnv = 1.0;
        hatEnv *= std::exp (-60.0 / sampleRate);
        const double wn = noise.next();
        lp += 0.2 * (wn - lp);
        const double hat = (wn - lp) * hatEnv * 0.4;

        // Stereo width: narrow intro, widening through the loud part, then
        // collapsing to mono near the end.
        const double width = 0.2 + 0.8 * detail::smoothstep (0.3, 0.6, u) - 1.0 * detail::smoothstep (0.7, 0.78, u);
        const double w = std::max (0.0, width);
        const double mid = 0.9 * kick + 0.6 * bass + 0.12 * (padL + padR) + hat;
        const double side = 0.12 * (padL - padR) + hat * 0.5;
        double l = level * (mid + w * side);
        double r = level * (mid - w * side);

        // A few overs: the loud section drives some beats into full scale.
        if (u > 0.5 && u < 0.62 && beatPos < 0.02 && bar % 2 == 0)
        {
            l = l >= 0 ? 1.0 : -1.0;
            r = r >= 0 ? 1.0 : -1.0;
        }

        // A short out-of-phase passage.
        if (u > 0.8 && u < 0.84)
            r = -l;

        p.left[(size_t) i] = (float) std::fmax (-1.0, std::fmin (1.0, l));
        p.right[(size_t) i] = (float) std::fmax (-1.0, std::fmin (1.0, r));
    }
    return p;
}
} // namespace varnolt::demo
