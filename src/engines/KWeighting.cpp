#include "engines/KWeighting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <mutex>
#include <utility>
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

// Where the fit and its check look: 10 Hz up to this much of the rate.
constexpr double kLowestCheck = 10.0;
double highestCheck (double rate)
{
    return std::min (20000.0, 0.45 * rate);
}

// Scales of the prototype's corner, Q, Vh, Vb and overall gain.
using Scales = std::array<double, 5>;

Biquad shelf (double rate, const Scales& s)
{
    const double K = std::tan (kPi * kShelfCorner / rate) * s[0];
    const double Q = kShelfQ * s[1];
    const double vh = kShelfVh * s[2], vb = kShelfVb * s[3], g = s[4];
    const double a0 = 1.0 + K / Q + K * K;
    Biquad f;
    f.b0 = g * (vh + vb * K / Q + K * K) / a0;
    f.b1 = g * 2.0 * (K * K - vh) / a0;
    f.b2 = g * (vh - vb * K / Q + K * K) / a0;
    f.a1 = 2.0 * (K * K - 1.0) / a0;
    f.a2 = (1.0 - K / Q + K * K) / a0;
    return f;
}

double highPassA0 (double rate)
{
    const double K = std::tan (kPi * kHighPassCorner / rate);
    return 1.0 + K / kHighPassQ + K * K;
}

double pairGain (const Biquad& a, const Biquad& b, double freq, double rate)
{
    return a.magnitudeAt (freq, rate) * b.magnitudeAt (freq, rate);
}

// The shelf's deviation from a target over log-spaced points, in dB: the
// largest, and a p-norm of them that leads a simplex towards the minimax.
class ShelfFit
{
public:
    ShelfFit (double r) : rate (r)
    {
        const auto highPass = kWeightingHighPass (rate);
        const auto shelf48 = shelf (kTableRate, { 1, 1, 1, 1, 1 });
        const auto highPass48 = kWeightingHighPass (kTableRate);
        const double top = highestCheck (rate);
        for (int i = 0; i < kPoints; ++i)
        {
            const double f = kLowestCheck * std::pow (top / kLowestCheck, i / (kPoints - 1.0));
            const double w = 2.0 * kPi * f / rate;
            cos1[(size_t) i] = std::cos (w);
            cos2[(size_t) i] = std::cos (2.0 * w);
            // What the shelf must do for the pair to match the 48 kHz pair.
            const double t = pairGain (shelf48, highPass48, f, kTableRate) / highPass.magnitudeAt (f, rate);
            targetDb[(size_t) i] = 20.0 * std::log10 (t);
        }
    }

    // 1e30 for an unstable filter or a nonsensical prototype.
    double cost (const Scales& s, int p) const
    {
        const auto f = shelf (rate, s);
        if (! (s[0] > 0.0 && s[1] > 0.0 && std::abs (f.a2) < 0.999 && std::abs (f.a1) < 1.0 + f.a2))
            return 1e30;
        // |H|^2 as ratios of polynomials in cos w and cos 2w: no complex maths.
        const double n0 = f.b0 * f.b0 + f.b1 * f.b1 + f.b2 * f.b2, n1 = 2.0 * (f.b0 * f.b1 + f.b1 * f.b2), n2 = 2.0 * f.b0 * f.b2;
        const double d0 = 1.0 + f.a1 * f.a1 + f.a2 * f.a2, d1 = 2.0 * (f.a1 + f.a1 * f.a2), d2 = 2.0 * f.a2;
        std::array<double, kPoints> e {};
        double largest = 0.0;
        for (size_t i = 0; i < e.size(); ++i)
        {
            const double num = n0 + n1 * cos1[i] + n2 * cos2[i], den = d0 + d1 * cos1[i] + d2 * cos2[i];
            e[i] = std::abs (10.0 * std::log10 (num / den) - targetDb[i]);
            largest = std::max (largest, e[i]);
        }
        if (! (largest > 0.0))
            return largest;
        double sum = 0.0;
        for (double x : e)
        {
            double v = (x / largest) * (x / largest);
            for (int k = 2; k < p; k *= 2)
                v *= v; // (x / largest)^p for p a power of two
            sum += v;
        }
        return largest * std::pow (sum, 1.0 / p);
    }

private:
    static constexpr int kPoints = 48;
    double rate;
    std::array<double, kPoints> cos1 {}, cos2 {}, targetDb {};
};

// Nelder-Mead simplex from `start`, `iterations` steps.
Scales simplex (const ShelfFit& fit, int p, Scales start, double spread, int iterations)
{
    constexpr int n = 5;
    std::array<Scales, n + 1> pts;
    std::array<double, n + 1> val {};
    for (int i = 0; i <= n; ++i)
    {
        pts[(size_t) i] = start;
        if (i > 0)
            pts[(size_t) i][(size_t) i - 1] *= 1.0 + spread;
        val[(size_t) i] = fit.cost (pts[(size_t) i], p);
    }
    std::array<int, n + 1> order {};
    for (int it = 0; it < iterations; ++it)
    {
        for (int i = 0; i <= n; ++i)
            order[(size_t) i] = i;
        std::sort (order.begin(), order.end(), [&] (int a, int b) { return val[(size_t) a] < val[(size_t) b]; });
        Scales centre {};
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                centre[(size_t) j] += pts[(size_t) order[(size_t) k]][(size_t) j] / n;
        const auto worst = (size_t) order[n];
        const auto along = [&] (double t) {
            Scales r;
            for (int j = 0; j < n; ++j)
                r[(size_t) j] = centre[(size_t) j] + t * (pts[worst][(size_t) j] - centre[(size_t) j]);
            return r;
        };
        const auto reflected = along (-1.0);
        const double fr = fit.cost (reflected, p);
        if (fr < val[(size_t) order[0]])
        {
            const auto expanded = along (-2.0);
            const double fe = fit.cost (expanded, p);
            pts[worst] = fe < fr ? expanded : reflected;
            val[worst] = std::min (fe, fr);
        }
        else if (fr < val[(size_t) order[n - 1]])
        {
            pts[worst] = reflected;
            val[worst] = fr;
        }
        else
        {
            const auto contracted = along (fr < val[worst] ? -0.5 : 0.5);
            const double fc = fit.cost (contracted, p);
            if (fc < std::min (fr, val[worst]))
            {
                pts[worst] = contracted;
                val[worst] = fc;
            }
            else
            {
                const auto& best = pts[(size_t) order[0]];
                for (int k = 1; k <= n; ++k)
                {
                    auto& q = pts[(size_t) order[(size_t) k]];
                    for (int j = 0; j < n; ++j)
                        q[(size_t) j] = best[(size_t) j] + 0.5 * (q[(size_t) j] - best[(size_t) j]);
                    val[(size_t) order[(size_t) k]] = fit.cost (q, p);
                }
            }
        }
    }
    return pts[(size_t) (std::min_element (val.begin(), val.end()) - val.begin())];
}

Biquad fitShelf (double rate)
{
    // From the plain re-derivation, towards the minimax in three tightening
    // norms, each from a wide and then a narrow simplex.
    const ShelfFit fit (rate);
    Scales s { 1.0, 1.0, 1.0, 1.0, 1.0 };
    for (int p : { 2, 8, 32 })
    {
        s = simplex (fit, p, s, 0.01, 400);
        s = simplex (fit, p, s, 0.001, 400);
    }
    return shelf (rate, s);
}
} // namespace

double Biquad::magnitudeAt (double freq, double rate) const noexcept
{
    const auto z = std::polar (1.0, -2.0 * kPi * freq / rate);
    return std::abs ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
}

Biquad kWeightingShelf (double rate)
{
    if (rate == kTableRate || ! (rate >= kLowestKWeightingRate))
        return shelf (rate, { 1.0, 1.0, 1.0, 1.0, 1.0 });

    // Hosts change between a few rates; each is fitted once per process.
    static std::mutex lock;
    static std::vector<std::pair<double, Biquad>> seen;
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (const auto& [r, f] : seen)
            if (r == rate)
                return f;
    }
    const auto f = fitShelf (rate);
    const std::lock_guard<std::mutex> guard (lock);
    if (seen.size() < 64)
        seen.emplace_back (rate, f);
    return f;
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

double kWeightingDeviationDb (double rate)
{
    const auto s = kWeightingShelf (rate), h = kWeightingHighPass (rate);
    const auto s48 = kWeightingShelf (kTableRate), h48 = kWeightingHighPass (kTableRate);
    const double top = highestCheck (rate);
    double worst = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        const double f = kLowestCheck * std::pow (top / kLowestCheck, i / 1999.0);
        worst = std::max (worst, std::abs (20.0 * std::log10 (pairGain (s, h, f, rate) / pairGain (s48, h48, f, kTableRate))));
    }
    return worst;
}
} // namespace qvr::master
