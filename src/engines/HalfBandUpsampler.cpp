#include "engines/HalfBandUpsampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvr::master
{
namespace
{
// Peak of the parabola through (-1, a), (0, b), (1, c), for a local maximum b.
inline float parabolaPeak (float a, float b, float c) noexcept
{
    const float d = a - 2.0f * b + c;
    if (! (d < 0.0f))
        return b;
    const float p = 0.5f * (a - c) / d;
    return std::min (b - 0.25f * (a - c) * p, b * HalfBandUpsampler::kGridGain);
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
    pairTaps.clear();
    pairSum = 0.0;
    for (int k = 0; k < half; k += 2)
    {
        pairTaps.push_back (fir[(size_t) k]);
        pairSum += std::abs ((double) fir[(size_t) k]);
    }
    gain = std::max (2.0f * (float) pairSum, std::abs (fir[(size_t) half]));
    history.assign ((size_t) channels, std::vector<float> ((size_t) (half + maxInput), 0.0f));
}

void HalfBandUpsampler::Stage::convolve (const simd::Kernels& k, const float* w, int count, float* out, float scale,
                                         int leftOut) const noexcept
{
    // Output i sees the inputs w[i] .. w[i + L]. The even output sums the
    // symmetric tap pairs k = 0, 2, 4, ... < L in that order, as the
    // framework does per sample; the odd output is the centre tap alone.
    // Leaving out outer pairs is the same sum on an inner window; every
    // output runs the same steps whichever outputs are asked for.
    k.halfBandStage (w + leftOut, half - 2 * leftOut, pairTaps.data() + leftOut, (int) pairTaps.size() - leftOut,
                     fir[(size_t) half], scale, out, count);
}

void HalfBandUpsampler::Stage::run (const simd::Kernels& k, int channel, int len, float* out, float scale,
                                    int from) noexcept
{
    float* w = history[(size_t) channel].data();
    convolve (k, w + from, len - from, out + 2 * from, scale);
    std::memmove (w, w + len, sizeof (float) * (size_t) half);
}

void HalfBandUpsampler::prepare (int channels, int maxBlockSize, simd::Isa isa)
{
    numChannels = std::max (0, channels);
    maxBlock = std::max (1, maxBlockSize);
    kernels = &simd::kernelsFor (isa);
    first.prepare (designStage (0), numChannels, maxBlock);
    second.prepare (designStage (1), numChannels, 2 * maxBlock);
    upsampled.assign ((size_t) (4 * maxBlock), 0.0f);
    tails.assign ((size_t) numChannels, { 0.0f, 0.0f });
    prepareEstimate();
}

void HalfBandUpsampler::reset() noexcept
{
    for (auto* s : { &first, &second })
        for (auto& h : s->history)
            std::fill (h.begin(), h.end(), 0.0f);
    std::fill (tails.begin(), tails.end(), std::array<float, 2> { 0.0f, 0.0f });
}

float HalfBandUpsampler::load (int channel, const float* in, int len) noexcept
{
    float* x = first.input (channel);
    for (int i = 0; i < len; ++i)
        x[i] = 2.0f * in[i];
    // Doubling is exact, so half the largest loaded value is the input's.
    return 0.5f * kernels->maxAbs (x, len);
}

const float* HalfBandUpsampler::upsample (int channel, int len) noexcept
{
    // The first stage writes straight into the second's input, doubled as
    // the second stage takes it (an exact scaling).
    first.run (*kernels, channel, len, second.input (channel), 2.0f);
    second.run (*kernels, channel, 2 * len, upsampled.data(), 1.0f);
    return upsampled.data();
}

bool HalfBandUpsampler::cannotReach (int channel, float firstIn, float floor) const noexcept
{
    // Every output of a stage is at most its gain times the largest input it
    // sees: the first stage's history and chunk, the second's history and
    // the first stage's new outputs (doubled). A little is added for the
    // rounding of the sums, and the refinement's largest lift on top.
    constexpr float kMargin = 1.001f * kGridGain;
    const float secondIn = std::max (kernels->maxAbs (second.history[(size_t) channel].data(), second.half),
                                     2.0f * first.gain * firstIn);
    // The previous chunk's last point is refined with this chunk (its
    // inputs are all but one in the histories: it is checked on its own).
    const float tail = std::abs (tails[(size_t) channel][1]);
    const float bound = std::max (second.gain * secondIn, tail) * kMargin;
    // Silence gives nothing but zeros, whatever the peak.
    return bound < floor || bound == 0.0f;
}

void HalfBandUpsampler::skip (int channel, int len) noexcept
{
    // Only what the next chunk reads: the first stage's last outputs, which
    // stay in the second's history, and the second stage's last two points,
    // the refinement's tail.
    const int kept = (second.half + 1) / 2;
    first.run (*kernels, channel, len, second.input (channel), 2.0f, std::max (0, len - kept));
    second.run (*kernels, channel, 2 * len, upsampled.data(), 1.0f, 2 * len - 1);
    tails[(size_t) channel] = { upsampled[(size_t) (4 * len - 2)], upsampled[(size_t) (4 * len - 1)] };
}

float HalfBandUpsampler::processMaxAbs (const float* const* channels, int len) noexcept
{
    len = std::min (len, maxBlock);
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        load (ch, channels[ch], len);
        peak = std::max (peak, kernels->maxAbs (upsample (ch, len), 4 * len));
    }
    return peak;
}

float HalfBandUpsampler::refine (int channel, const float* y, int from, int to, float floor, float largest) const noexcept
{
    const auto& tail = tails[(size_t) channel];
    const float limit = floor / kGridGain;
    float peak = 0.0f;

    // The previous chunk's last point, now that its right neighbour is here.
    if (from == 0 && std::abs (tail[1]) > limit)
        peak = refinedExtreme (tail[0], tail[1], y[0]);

    // Points at or below the limit are never refined, so a chunk (and then a
    // group of points) whose largest magnitude is below it is passed over
    // whole: on steady material nearly all of them.
    if (largest > limit)
    {
        for (int g = from; g < to; g += kGroup)
        {
            const int end = std::min (g + kGroup, to);
            if (kernels->maxAbs (y + g, end - g) <= limit)
                continue;
            for (int i = g; i < end; ++i)
                if (std::abs (y[i]) > limit)
                    peak = std::max (peak, refinedExtreme (i > 0 ? y[i - 1] : tail[1], y[i], y[i + 1]));
        }
    }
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
        peak = std::max (peak, load (ch, channels[ch], len));
        peak = std::max (peak, peakOfLoaded (ch, len, std::max (floor, peak)));
    }
    return peak;
}

float HalfBandUpsampler::peakOfLoaded (int ch, int len, float floor) noexcept
{
    // A chunk too quiet to beat the peak so far (silence, a quiet passage),
    // by the stages' gains or, a few dB tighter on most material, by its
    // largest step and input, is not upsampled: the result is the same. Nor
    // is one whose estimate shows that no point can, and of the rest only
    // the stretches of points that might (a new peak is mostly a few cycles
    // of a chunk); when that is most of the chunk, all of it.
    const float firstIn = kernels->maxAbs (first.history[(size_t) ch].data(), first.half + len);
    if (cannotReach (ch, firstIn, floor))
    {
        skip (ch, len);
        return 0.0f;
    }
    const double step = kernels->maxStep (first.history[(size_t) ch].data(), first.half + len);
    if (stepCannotReach (ch, firstIn, step, floor))
    {
        skip (ch, len);
        return 0.0f;
    }
    const int n = 4 * len;
    if (len >= kEstimateFrom)
    {
        const auto estimate = estimateFirstStage (ch, len, firstIn, step);
        if (estimateCannotReach (ch, len, floor, estimate))
        {
            skip (ch, len);
            return 0.0f;
        }
        const int marked = markReaching (ch, len, floor, estimate);
        if (marked == 0)
        {
            skip (ch, len);
            return 0.0f;
        }
        if (2 * marked * kGroup < n)
            return peakOfGroups (ch, len, floor);
    }

    auto& tail = tails[(size_t) ch];
    const float* y = upsample (ch, len);
    const float largest = kernels->maxAbs (y, n);
    const float peak = std::max (largest, refine (ch, y, 0, n - 1, floor, largest));
    tail = { n >= 2 ? y[n - 2] : tail[1], y[n - 1] };
    return peak;
}

float HalfBandUpsampler::flushPeak (float floor) noexcept
{
    float peak = 0.0f;
    for (int left = getDelayInputs(); left > 0;)
    {
        const int len = std::min (left, maxBlock);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            std::fill_n (first.input (ch), len, 0.0f);
            peak = std::max (peak, peakOfLoaded (ch, len, std::max (floor, peak)));
        }
        left -= len;
    }
    return peak;
}
} // namespace qvr::master
