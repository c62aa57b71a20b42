#pragma once

#include "common/DemoProgram.h"

#include <cmath>
#include <vector>

// Programmes with the loudness shapes engineers meet, made in code: a spoken
// one (two voices taking turns, words and pauses), a loud clipped master, and
// a long mixed one. Mono; scan measures a mono file on both sides.
namespace cli_support
{
// Two voices, a louder and a quieter one, in sentences of words of
// syllables: a voiced buzz under a syllable envelope with a little breath
// noise, short gaps between words, longer ones between sentences.
inline std::vector<float> makeSpokenProgram (double rate, double seconds, float level = 1.0f)
{
    constexpr double twoPi = 6.283185307179586;
    varnolt::demo::detail::Noise random;
    auto uniform = [&] { return 0.5 * (random.next() + 1.0); }; // 0..1

    struct Syllable { double start, length; int voice; };
    std::vector<Syllable> syllables;
    int voice = 0;
    for (double t = 0.3; t < seconds;)
    {
        const int words = 4 + (int) (uniform() * 7.0);
        for (int w = 0; w < words && t < seconds; ++w)
        {
            const int count = 1 + (int) (uniform() * 3.0);
            for (int s = 0; s < count; ++s)
            {
                const double length = 0.12 + 0.12 * uniform();
                syllables.push_back ({ t, length, voice });
                t += length;
            }
            t += 0.05 + 0.12 * uniform();
        }
        t += 0.4 + 0.8 * uniform();
        if (uniform() < 0.4)
            voice = 1 - voice;
    }

    std::vector<float> out ((size_t) (rate * seconds), 0.0f);
    const double pitch[2] = { 118.0, 205.0 };
    const double gain[2] = { 0.16, 0.10 };
    double phase = 0.0, breath = 0.0;
    size_t current = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        while (current < syllables.size() && syllables[current].start + syllables[current].length < t)
            ++current;
        const double n = random.next();
        breath += 0.3 * (n - breath);
        if (current >= syllables.size() || t < syllables[current].start)
            continue;
        const auto& s = syllables[current];
        const double env = std::pow (std::sin (3.141592653589793 * (t - s.start) / s.length), 2.0);
        phase += twoPi * pitch[s.voice] * (1.0 + 0.05 * std::sin (twoPi * 3.0 * t)) / rate;
        double buzz = 0.0;
        for (int k = 1; k <= 12; ++k)
            buzz += std::sin (k * phase) / k;
        out[i] = (float) (level * gain[s.voice] * env * (buzz + 0.4 * breath));
    }
    return out;
}

// The demo program driven 9 dB hotter and clipped, as an over-loud master:
// dense, with runs of full-scale samples and intersample peaks above 0 dBTP.
inline std::vector<float> makeLoudMaster (double rate, double seconds)
{
    const auto program = varnolt::demo::makeDemoProgram (rate, seconds);
    std::vector<float> out (program.left.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = std::fmax (-1.0f, std::fmin (1.0f, 2.8f * 0.5f * (program.left[i] + program.right[i])));
    return out;
}

// Alternating music and talk, each section at its own level, for `minutes`.
inline std::vector<float> makeLongProgramme (double rate, int minutes)
{
    std::vector<float> out;
    out.reserve ((size_t) (rate * 60.0 * minutes));
    const float musicLevel[] = { 0.8f, 0.5f, 1.0f };
    for (int section = 0; section * 5 < minutes; ++section)
    {
        const double seconds = 60.0 * std::min (5, minutes - section * 5);
        if (section % 2 == 0)
        {
            const auto music = varnolt::demo::makeDemoProgram (rate, seconds);
            for (size_t i = 0; i < music.left.size(); ++i)
                out.push_back (musicLevel[(section / 2) % 3] * 0.5f * (music.left[i] + music.right[i]));
        }
        else
        {
            const auto talk = makeSpokenProgram (rate, seconds, section % 4 == 1 ? 1.0f : 0.7f);
            out.insert (out.end(), talk.begin(), talk.end());
        }
    }
    return out;
}
} // namespace cli_support
