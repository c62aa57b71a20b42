#include "engines/HalfBandUpsampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvr::master
{
// Transition widths and stop-band levels of the framework's 2x2 equiripple
// oversampler at maximum quality.
std::vector<float> HalfBandUpsampler::designStage (int stage)
{
    const float width = stage == 0 ? 0.05f : 0.10f;
    const float stopband = stage == 0 ? -90.0f : -80.0f;
    auto coeffs = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (width, stopband);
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
}

void HalfBandUpsampler::reset() noexcept
{
    for (auto* s : { &first, &second })
        for (auto& h : s->history)
            std::fill (h.begin(), h.end(), 0.0f);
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
} // namespace qvr::master
