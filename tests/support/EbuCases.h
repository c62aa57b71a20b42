#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The EBU loudness conformance signals (Tech 3341 "EBU Mode" and Tech 3342
// loudness range), synthesised here from their published descriptions so that
// no audio file needs to be kept. Every case is stereo at 48 kHz and says what
// a compliant meter reads, with the published tolerance.
namespace testing_support::ebu
{
enum class Reading
{
    integrated,       // LUFS
    range,            // LU
    maxMomentary,     // LUFS
    maxShortTerm,     // LUFS
    truePeak,         // dBTP
    momentarySteady,  // LUFS, every momentary value from `steadyFrom` on
    shortTermSteady,  // LUFS, every short-term value from `steadyFrom` on
};

struct Expect
{
    Reading reading;
    double value, below, above; // accepted: value - below .. value + above
};

struct Case
{
    std::string name;
    int64_t samples = 0;
    std::function<void (int64_t, float&, float&)> sample; // fills left and right of sample i
    std::vector<Expect> expect;
    double steadyFrom = 0.0; // seconds, for the steady readings
};

constexpr double kRate = 48000.0;
constexpr double kPi = juce::MathConstants<double>::pi;

inline double gainOf (double dbfs) { return std::pow (10.0, dbfs / 20.0); }

// A stereo 1 kHz sine through consecutive (seconds, dBFS) segments; a level
// below -200 dBFS is silence.
inline Case toneSegments (std::string name, std::vector<std::pair<double, double>> segments, std::vector<Expect> expect)
{
    std::vector<int64_t> ends;
    std::vector<double> gains;
    int64_t end = 0;
    for (const auto& [seconds, db] : segments)
    {
        end += (int64_t) std::llround (seconds * kRate);
        ends.push_back (end);
        gains.push_back (db < -200.0 ? 0.0 : gainOf (db));
    }
    Case c;
    c.name = std::move (name);
    c.samples = end;
    c.expect = std::move (expect);
    c.sample = [ends, gains] (int64_t i, float& l, float& r) {
        const auto seg = (size_t) (std::upper_bound (ends.begin(), ends.end(), i) - ends.begin());
        const double g = seg < gains.size() ? gains[seg] : 0.0;
        l = r = (float) (g * std::sin (2.0 * kPi * 1000.0 * (double) i / kRate));
    };
    return c;
}

// A sine at rate/divisor whose samples fall `phaseDeg` off its crests, so the
// waveform peaks between the samples.
inline Case intersampleTone (std::string name, int divisor, double phaseDeg, double peakDb, double expected)
{
    Case c;
    c.name = std::move (name);
    c.samples = (int64_t) (2 * kRate);
    const double g = gainOf (peakDb), w = 2.0 * kPi / divisor, p = phaseDeg * kPi / 180.0;
    // Faded in and out over 10 ms: an abrupt start would add an overshoot of
    // its own between the samples.
    const auto n = c.samples;
    c.sample = [g, w, p, n] (int64_t i, float& l, float& r) {
        const double edge = (double) std::min (i, n - 1 - i) / (0.01 * kRate);
        const double fade = edge >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (kPi * edge);
        l = r = (float) (fade * g * std::cos (w * (double) i + p));
    };
    c.expect = { { Reading::truePeak, expected, 0.4, 0.2 } };
    return c;
}

// Hann-windowed pulses band-limited to a quarter of the rate, each centred
// half-way between two samples, alternating in sign: the samples reach about
// -3.9 dBFS while the waveform reaches exactly full scale between them.
inline Case halfSamplePulses (std::string name)
{
    Case c;
    c.name = std::move (name);
    c.samples = (int64_t) (2 * kRate);
    c.sample = [] (int64_t i, float& l, float& r) {
        constexpr int64_t period = 4800, half = 32;
        const int64_t k = i % period;
        const double t = (double) (k - period / 2) + 0.5; // samples from the pulse's centre
        double v = 0.0;
        if (std::abs (t) < (double) half)
        {
            const double x = 0.5 * t; // cut-off at a quarter of the rate
            const double sinc = std::sin (kPi * x) / (kPi * x);
            v = sinc * 0.5 * (1.0 + std::cos (kPi * t / (double) half));
        }
        const double sign = (i / period) % 2 == 0 ? 1.0 : -1.0;
        l = r = (float) (sign * v);
    };
    c.expect = { { Reading::truePeak, 0.0, 0.4, 0.2 } };
    return c;
}

// A burst of a stereo 1 kHz sine at -23 dBFS, `burst` seconds long, starting
// `offset` seconds into the file and followed by a second of silence.
inline Case burst (std::string name, double offset, double burstSeconds, Reading reading)
{
    const auto from = (int64_t) std::llround (offset * kRate);
    const auto to = from + (int64_t) std::llround (burstSeconds * kRate);
    Case c;
    c.name = std::move (name);
    c.samples = to + (int64_t) kRate;
    const double g = gainOf (-23.0);
    c.sample = [from, to, g] (int64_t i, float& l, float& r) {
        l = r = (i >= from && i < to) ? (float) (g * std::sin (2.0 * kPi * 1000.0 * (double) (i - from) / kRate)) : 0.0f;
    };
    c.expect = { { reading, -23.0, 0.1, 0.1 } };
    return c;
}

// Alternating levels whose windowed mean is the same at every instant.
inline Case alternating (std::string name, double loudSeconds, double quietSeconds, int repeats, Reading steady,
                         double from)
{
    std::vector<std::pair<double, double>> segments;
    for (int i = 0; i < repeats; ++i)
    {
        segments.push_back ({ loudSeconds, -20.0 });
        segments.push_back ({ quietSeconds, -30.0 });
    }
    auto c = toneSegments (std::move (name), segments, { { steady, -23.0, 0.1, 0.1 } });
    c.steadyFrom = from;
    return c;
}

inline std::vector<Case> allCases()
{
    using R = Reading;
    const Expect i23 { R::integrated, -23.0, 0.1, 0.1 };
    auto first = toneSegments ("3341-1", { { 20.0, -23.0 } },
                               { i23, { R::momentarySteady, -23.0, 0.1, 0.1 }, { R::shortTermSteady, -23.0, 0.1, 0.1 } });
    first.steadyFrom = 3.0;
    std::vector<Case> cases = {
        first,
        toneSegments ("3341-2", { { 20.0, -33.0 } }, { { R::integrated, -33.0, 0.1, 0.1 } }),
        toneSegments ("3341-3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, { i23 }),
        toneSegments ("3341-4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
                      { i23 }),
        toneSegments ("3341-5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, { i23 }),
        alternating ("3341-9", 1.34, 1.66, 5, R::shortTermSteady, 3.0),
        alternating ("3341-12", 0.18, 0.22, 25, R::momentarySteady, 1.0),
        intersampleTone ("3341-15", 4, 0.0, -6.0, -6.0),
        intersampleTone ("3341-16", 4, 45.0, -6.0, -6.0),
        intersampleTone ("3341-17", 6, 60.0, -6.0, -6.0),
        intersampleTone ("3341-18", 8, 67.5, -6.0, -6.0),
        intersampleTone ("3341-19", 4, 45.0, 20.0 * std::log10 (std::sqrt (2.0)), 3.0),
        intersampleTone ("3341-20", 4, 45.0, 0.0, 0.0),
        intersampleTone ("3341-21", 6, 60.0, 0.0, 0.0),
        intersampleTone ("3341-22", 8, 67.5, 0.0, 0.0),
        halfSamplePulses ("3341-23"),
        toneSegments ("3342-1", { { 20.0, -20.0 }, { 20.0, -30.0 } }, { { R::range, 10.0, 1.0, 1.0 } }),
        toneSegments ("3342-2", { { 20.0, -20.0 }, { 20.0, -15.0 } }, { { R::range, 5.0, 1.0, 1.0 } }),
        toneSegments ("3342-3", { { 20.0, -40.0 }, { 20.0, -20.0 } }, { { R::range, 20.0, 1.0, 1.0 } }),
        toneSegments ("3342-4", { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } },
                      { { R::range, 15.0, 1.0, 1.0 } }),
    };

    // Twenty bursts each, at offsets that fall anywhere on a 10 ms grid: the
    // maxima must not depend on where the burst lies.
    for (int k = 1; k <= 20; ++k)
    {
        const double offset = 0.25 + 0.0731 * k + 0.00013 * k * k;
        cases.push_back (burst ("3341-10-" + std::to_string (k), offset, 3.0, R::maxShortTerm));
        cases.push_back (burst ("3341-13-" + std::to_string (k), offset, 0.4, R::maxMomentary));
    }
    return cases;
}

inline const char* nameOf (Reading r)
{
    switch (r)
    {
        case Reading::integrated: return "integrated";
        case Reading::range: return "range";
        case Reading::maxMomentary: return "max momentary";
        case Reading::maxShortTerm: return "max short-term";
        case Reading::truePeak: return "true peak";
        case Reading::momentarySteady: return "momentary (steady)";
        case Reading::shortTermSteady: return "short-term (steady)";
    }
    return "?";
}
} // namespace testing_support::ebu
