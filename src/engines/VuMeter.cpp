#include "engines/VuMeter.h"

#include <cmath>

namespace qvr::master
{
void VuMeter::prepare (double newSampleRate, int newNumChannels)
{
    newNumChannels = std::max (1, newNumChannels);
    sampleRate = newSampleRate;
    chans.assign ((size_t) newNumChannels, Chan {});
    levels.reset (new std::atomic<float>[(size_t) newNumChannels]);
    for (int i = 0; i < newNumChannels; ++i)
        levels[(size_t) i].store (-60.0f, std::memory_order_relaxed);
    numChannels = newNumChannels;
    updateCoefficients();
}

void VuMeter::setBallistics (double newWnBase, double newZeta) noexcept
{
    wnBase = newWnBase;
    zeta = newZeta;
}

void VuMeter::setNaturalFrequency (double newWn) noexcept
{
    wn = newWn;
}

// Bilinear transform of wn^2 / (s^2 + 2 zeta wn s + wn^2), pre-warped at wn.
void VuMeter::updateCoefficients() noexcept
{
    const double k = wn / std::tan (wn / (2.0 * sampleRate));
    const double wn2 = wn * wn;
    const double k2 = k * k;
    const double d = wn2 + k2 + 2.0 * zeta * wn * k;
    b0 = wn2 / d;
    b1 = 2.0 * wn2 / d;
    b2 = wn2 / d;
    a1 = (2.0 * wn2 - 2.0 * k2) / d;
    a2 = (wn2 + k2 - 2.0 * zeta * wn * k) / d;
    buildChunkResponse();
}

// The filter's state (s1, s2) moves as S' = A S + B v, with A = [-a1 1; -a2 0]
// and B = (b1 - a1 b0, b2 - a2 b0). Over a chunk it is A^n S plus each input
// times A^d B, d samples before the end.
void VuMeter::buildChunkResponse() noexcept
{
    double g1 = b1 - a1 * b0, g2 = b2 - a2 * b0; // A^d B
    double p11 = 1.0, p12 = 0.0, p21 = 0.0, p22 = 1.0; // A^d
    for (int d = 0; d < kChunk; ++d)
    {
        inputToS1[(size_t) (kChunk - 1 - d)] = g1;
        inputToS2[(size_t) (kChunk - 1 - d)] = g2;
        statePowers[(size_t) d] = { p11, p12, p21, p22 };
        const double n1 = -a1 * g1 + g2, n2 = -a2 * g1;
        g1 = n1;
        g2 = n2;
        const double q11 = -a1 * p11 + p21, q12 = -a1 * p12 + p22;
        p21 = -a2 * p11;
        p22 = -a2 * p12;
        p11 = q11;
        p12 = q12;
    }
}

namespace
{
// The sums over k < n of a[k] |x[k]| and b[k] |x[k]|, in eight interleaved
// partial sums each, an order the vectoriser can keep.
void responseSums (const double* a, const double* b, const float* x, int n, double& sumA, double& sumB) noexcept
{
    constexpr int kLanes = 8;
    double accA[kLanes] = {}, accB[kLanes] = {};
    int k = 0;
    for (; k + kLanes <= n; k += kLanes)
        for (int t = 0; t < kLanes; ++t)
        {
            const double v = std::abs ((double) x[k + t]);
            accA[t] += a[k + t] * v;
            accB[t] += b[k + t] * v;
        }
    for (int t = 0; k < n; ++k, ++t)
    {
        const double v = std::abs ((double) x[k]);
        accA[t] += a[k] * v;
        accB[t] += b[k] * v;
    }
    sumA = sumB = 0.0;
    for (int t = 0; t < kLanes; ++t)
    {
        sumA += accA[t];
        sumB += accB[t];
    }
}
} // namespace

void VuMeter::process (const juce::AudioBuffer<float>& buffer)
{
    const int c = std::min (buffer.getNumChannels(), (int) chans.size());
    if (c < 1)
        return;

    // The needle is read once per block, so the filter need not run sample by
    // sample (a chain where each step waits for the one before): each chunk
    // moves the state by the precomputed response to all of its inputs but
    // the last, and the last step runs as the filter itself. The result is
    // the filter's to within double rounding.
    const int n = buffer.getNumSamples();
    for (int i = 0; i < c; ++i)
    {
        auto& ch = chans[(size_t) i];
        const float* x = buffer.getReadPointer (i);
        for (int start = 0; start < n; start += kChunk)
        {
            const int m = std::min (kChunk, n - start);
            double in1, in2;
            responseSums (inputToS1.data() + kChunk + 1 - m, inputToS2.data() + kChunk + 1 - m, x + start, m - 1, in1, in2);
            const auto& p = statePowers[(size_t) (m - 1)];
            double s1 = p[0] * ch.s1 + p[1] * ch.s2 + in1;
            double s2 = p[2] * ch.s1 + p[3] * ch.s2 + in2;

            const double v = std::abs ((double) x[start + m - 1]);
            const double y = b0 * v + s1;
            s1 = b1 * v - a1 * y + s2;
            s2 = b2 * v - a2 * y;
            ch = { s1, s2, y };
        }
        const double level = 20.0 * std::log10 (std::max (ch.y, 0.0) * kRectifiedToRms + 1e-9) - calibration;
        levels[(size_t) i].store ((float) level, std::memory_order_relaxed);
    }
}

float VuMeter::getLevel (int channel) const noexcept
{
    if (channel < 0 || channel >= numChannels)
        return -60.0f;
    return levels[(size_t) channel].load (std::memory_order_relaxed);
}
} // namespace qvr::master
