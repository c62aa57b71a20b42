#include "engines/KWeighting.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace qvr::master
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kTableRate = 48000.0;

// The shelf's analogue prototype: corner 1681.97 Hz, +4 dB high shelf.
constexpr double kShelfCorner = 1681.974450955533;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfVh = 1.5848647011308556;
constexpr double kShelfVb = 1.2587209302325617;
// The RLB high-pass prototype: corner 38.14 Hz.
constexpr double kHighPassCorner = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

Biquad shelf (double rate, double cornerScale, double qScale)
{
    const double K = std::tan (kPi * kShelfCorner / rate) * cornerScale;
    const double Q = kShelfQ * qScale;
    const double a0 = 1.0 + K / Q + K * K;
    Biquad f;
    f.b0 = (kShelfVh + kShelfVb * K / Q + K * K) / a0;
    f.b1 = 2.0 * (K * K - kShelfVh) / a0;
    f.b2 = (kShelfVh - kShelfVb * K / Q + K * K) / a0;
    f.a1 = 2.0 * (K * K - 1.0) / a0;
    f.a2 = (1.0 - K / Q + K * K) / a0;
    return f;
}

double highPassA0 (double rate)
{
    const double K = std::tan (kPi * kHighPassCorner / rate);
    return 1.0 + K / kHighPassQ + K * K;
}

// Largest difference in dB between `f` at `rate` and the 48 kHz shelf.
double worstDeviationDb (const Biquad& f, double rate, const std::vector<double>& freqs,
                         const std::vector<double>& target)
{
    double worst = 0.0;
    for (size_t i = 0; i < freqs.size(); ++i)
        worst = std::max (worst, std::abs (20.0 * std::log10 (f.magnitudeAt (freqs[i], rate) / target[i])));
    return worst;
}
} // namespace

double Biquad::magnitudeAt (double freq, double rate) const noexcept
{
    const auto z = std::polar (1.0, -2.0 * kPi * freq / rate);
    return std::abs ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
}

Biquad kWeightingShelf (double rate)
{
    const double top = std::min (20000.0, 0.45 * rate);
    if (rate == kTableRate || ! (top > 40.0))
        return shelf (rate, 1.0, 1.0);

    // Log-spaced check points over the audible band the rate can carry.
    std::vector<double> freqs, target;
    for (int i = 0; i < 96; ++i)
    {
        freqs.push_back (20.0 * std::pow (top / 20.0, i / 95.0));
        target.push_back (shelf (kTableRate, 1.0, 1.0).magnitudeAt (freqs.back(), kTableRate));
    }

    // Pattern search on the corner and Q scales, from the plain re-derivation.
    double corner = 1.0, q = 1.0;
    double best = worstDeviationDb (shelf (rate, corner, q), rate, freqs, target);
    for (double step = 0.02; step > 1e-7;)
    {
        bool moved = false;
        for (const auto& [dc, dq] : { std::pair { step, 0.0 }, { -step, 0.0 }, { 0.0, step }, { 0.0, -step } })
        {
            const double d = worstDeviationDb (shelf (rate, corner + dc, q + dq), rate, freqs, target);
            if (d < best)
            {
                best = d;
                corner += dc;
                q += dq;
                moved = true;
                break;
            }
        }
        if (! moved)
            step *= 0.5;
    }
    return shelf (rate, corner, q);
}

Biquad kWeightingHighPass (double rate)
{
    const double K = std::tan (kPi * kHighPassCorner / rate);
    const double a0 = highPassA0 (rate);
    const double gain = highPassA0 (kTableRate) / a0; // exactly 1 at 48 kHz
    Biquad f;
    f.b0 = gain;
    f.b1 = -2.0 * gain;
    f.b2 = gain;
    f.a1 = 2.0 * (K * K - 1.0) / a0;
    f.a2 = (1.0 - K / kHighPassQ + K * K) / a0;
    return f;
}
} // namespace qvr::master
