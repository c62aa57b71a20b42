#include "engines/HalfBandUpsampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvr::master
{
std::vector<float> HalfBandUpsampler::designStage (int stage)
{
    auto coeffs = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (kTransitionWidth[stage],
                                                                                          kStopbandDb[stage]);
    const auto* raw = coeffs->getRawCoefficients();
    return std::vector<float> (raw, raw + coeffs->getFilterOrder() + 1);
}

void HalfBandUpsampler::Stage::prepare (std::vector<float> taps, int channels, int maxInput)
{
    fir = std::move (taps);
    half = (int) (fir.size() - 1) / 2;
    history.assign ((size_t) channels, std::vector<float> ((size_t) (half + maxInput), 0.0f));
    even.assign ((size_t) maxInput, 0.0f);
}

float HalfBandUpsampler::Stage::run (int channel, const float* in, int len, float* out) noexcept
{
    float* w = history[(size_t) channel].data();
    const int L = half;
    for (int i = 0; i < len; ++i)
        w[L + i] = 2.0f * in[i];

    // Output i sees the inputs w[i] .. w[i + L]. The even output sums the
    // symmetric tap pairs k = 0, 2, 4, ... < L in that order, as the
    // framework does per sample; the odd output is the centre tap alone.
    float* acc = even.data();
    std::fill (acc, acc + len, 0.0f);
    for (int k = 0, j = 0; k < L; k += 2, ++j)
    {
        const float f = fir[(size_t) k];
        const float* a = w + j;
        const float* b = w + L - j;
        for (int i = 0; i < len; ++i)
            acc[i] += (a[i] + b[i]) * f;
    }

    const float centre = fir[(size_t) L];
    const float* c = w + (L + 1) / 2;
    float peak = 0.0f;
    if (out != nullptr)
    {
        for (int i = 0; i < len; ++i)
        {
            out[2 * i] = acc[i];
            out[2 * i + 1] = c[i] * centre;
        }
    }
    else
    {
        const auto r = juce::FloatVectorOperations::findMinAndMax (acc, len);
        peak = std::max (-r.getStart(), r.getEnd());
        for (int i = 0; i < len; ++i)
            peak = std::max (peak, std::abs (c[i] * centre));
    }

    std::memmove (w, w + len, sizeof (float) * (size_t) L);
    return peak;
}

void HalfBandUpsampler::prepare (int channels, int maxBlockSize)
{
    numChannels = std::max (0, channels);
    maxBlock = std::max (1, maxBlockSize);
    first.prepare (designStage (0), numChannels, maxBlock);
    second.prepare (designStage (1), numChannels, 2 * maxBlock);
    middle.assign ((size_t) (4 * maxBlock), 0.0f);
    upsampled.assign ((size_t) (4 * maxBlock), 0.0f);
    tails.assign ((size_t) numChannels, { 0.0f, 0.0f });
}

void HalfBandUpsampler::reset() noexcept
{
    for (auto* s : { &first, &second })
        for (auto& h : s->history)
            std::fill (h.begin(), h.end(), 0.0f);
    std::fill (tails.begin(), tails.end(), std::array<float, 2> { 0.0f, 0.0f });
}

float HalfBandUpsampler::processMaxAbs (const float* const* channels, int len) noexcept
{
    len = std::min (len, maxBlock);
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        first.run (ch, channels[ch], len, middle.data());
        peak = std::max (peak, second.run (ch, middle.data(), 2 * len, nullptr));
    }
    return peak;
}
namespace
{
// The most a parabola may add to a 4x point: the full grid error of a tone at
// the very top of the band (1 / cos (pi / 8)). Refining beyond it would only
// follow noise in the points.
constexpr float kGridGain = 1.0824f;

// Peak of the parabola through (-1, a), (0, b), (1, c), for a local maximum b.
inline float parabolaPeak (float a, float b, float c) noexcept
{
    const float d = a - 2.0f * b + c;
    if (! (d < 0.0f))
        return b;
    const float p = 0.5f * (a - c) / d;
    return std::min (b - 0.25f * (a - c) * p, b * kGridGain);
}

// The refined magnitude of y1 if it is a local extreme, else 0.
inline float refinedExtreme (float y0, float y1, float y2) noexcept
{
    if (y1 > 0.0f && y1 >= y0 && y1 >= y2)
        return parabolaPeak (y0, y1, y2);
    if (y1 < 0.0f && y1 <= y0 && y1 <= y2)
        return parabolaPeak (-y0, -y1, -y2);
    return 0.0f;
}
} // namespace

float HalfBandUpsampler::refine (int channel, const float* y, int n, float floor) noexcept
{
    auto& tail = tails[(size_t) channel];
    const float limit = floor / kGridGain;
    float peak = 0.0f;

    // The previous chunk's last point, now that its right neighbour is here.
    if (std::abs (tail[1]) > limit)
        peak = refinedExtreme (tail[0], tail[1], y[0]);

    float before = tail[1];
    for (int i = 0; i + 1 < n; ++i)
    {
        if (std::abs (y[i]) > limit)
            peak = std::max (peak, refinedExtreme (before, y[i], y[i + 1]));
        before = y[i];
    }

    tail = { n >= 2 ? y[n - 2] : tail[1], y[n - 1] };
    return peak;
}

float HalfBandUpsampler::processPeak (const float* const* channels, int len, float floor) noexcept
{
    len = std::min (len, maxBlock);
    if (len <= 0)
        return 0.0f;

    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        first.run (ch, channels[ch], len, middle.data());
        float* y = upsampled.data();
        const int n = 4 * len;
        second.run (ch, middle.data(), 2 * len, y);

        const auto range = juce::FloatVectorOperations::findMinAndMax (y, n);
        const float largest = std::max (-range.getStart(), range.getEnd());
        peak = std::max ({ peak, largest, refine (ch, y, n, std::max (floor, peak)) });
    }
    return peak;
}
} // namespace qvr::master
