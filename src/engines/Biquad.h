#pragma once

namespace qvr::master
{
// One second-order section, transposed direct form II coefficients (a0 = 1).
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // Magnitude of the response at `freq` Hz when run at `rate` Hz.
    double magnitudeAt (double freq, double rate) const noexcept;
};

// Two doubles in one vector register (SSE2 on x86-64, NEON on arm64).
using DoublePair = double __attribute__ ((vector_size (16)));

// The states of one biquad run on two channels side by side, one per lane.
// A biquad is a chain of dependent operations, so a single channel leaves
// the core waiting; two lanes cost little more than one. Each lane does the
// scalar filter's operations in its order, so each channel gets the same
// bits as it would alone.
struct BiquadPair
{
    DoublePair s1 {}, s2 {};

    inline DoublePair step (const Biquad& f, DoublePair x) noexcept
    {
        const DoublePair y = f.b0 * x + s1;
        s1 = f.b1 * x - f.a1 * y + s2;
        s2 = f.b2 * x - f.a2 * y;
        return y;
    }
};
} // namespace qvr::master
