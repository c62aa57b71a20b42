// The estimate that decides what the true-peak upsampler computes exactly:
// the first stage run with only its pairs of taps nearest the centre, a
// proven bound on what the others add, and the second stage bounded from
// that. A chunk it shows cannot reach the floor is passed over; of the rest
// the second stage runs on the estimate, and only the stretches of points
// that could still reach are upsampled.
#include "engines/HalfBandUpsampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvr::master
{
namespace
{
// A bound on a point, made a little larger to cover the rounding of the sums
// behind the point and behind its refinement: the comparisons that decide
// what is computed use it, so no rounding can hide a point that reaches.
constexpr double kBoundMargin = 1.001 * (double) HalfBandUpsampler::kGridGain;

// Pairs of taps nearest the centre that the estimate computes, of the first
// stage's 56. Fewer make it cheaper and looser, more make it dearer; 8 costs
// least on music (4 and 12 were tried).
constexpr int kNearPairs = 8;

// Room for the rounding of the estimate's and the true point's sums (a few
// hundred terms each, at about 6e-8 of terms no larger than a few times the
// largest input), per unit of that input.
constexpr double kRoundOff = 1e-4;
} // namespace

void HalfBandUpsampler::prepareEstimate()
{
    const int groups = (4 * maxBlock + kGroup - 1) / kGroup;
    groupReaches.assign ((size_t) groups, 0);
    estimateIn.assign ((size_t) (second.half + 2 * maxBlock), 0.0f);

    // A stage's pairs of taps alternate in sign from the centre out and
    // shrink (a windowed sinc), so each two neighbouring pairs nearly cancel
    // on smooth input: c a + c' a' = c (a - a') + (c + c') a'. Two pairs
    // therefore add at most |c| times the largest step between neighbouring
    // inputs plus |c + c'| times the largest input. The sums hold for any
    // taps; they are small only for these.
    first.outer = boundOuterPairs (first.pairTaps, kNearPairs);
    second.outer = boundOuterPairs (second.pairTaps, 0);
    first.all = boundOuterPairs (first.pairTaps, 0);
}

bool HalfBandUpsampler::stepCannotReach (int channel, float firstIn, double step, float floor) const noexcept
{
    // Every pair of the first stage taken as an outer one: its new sums are
    // bounded by the largest step and input alone, with no sum computed (on
    // music, whose steps are small beside its level, a few dB above the
    // sample peak where the stage's gain allows 10); its other phase passes
    // the inputs on. Each pair of the second stage reads one output of each
    // phase, so its even outputs take at most the pairs' summed taps times
    // the two phases' largest values; its odd outputs are the centre tap's
    // share of one. The history holds both phases, exact.
    const double history = kernels->maxAbs (second.history[(size_t) channel].data(), second.half);
    const double sums = 4.0 * (first.all.perStep * step + first.all.perLevel * (double) firstIn) * (1.0 + kRoundOff);
    const double passed = std::max ((double) firstIn, history), summed = std::max (sums, history);
    const double even = second.pairSum * (passed + summed);
    const double odd = std::abs (second.fir[(size_t) second.half]) * std::max (passed, summed);
    const double tail = std::abs (tails[(size_t) channel][1]);
    return std::max ({ even, odd, tail }) * kBoundMargin < (double) floor;
}

HalfBandUpsampler::OuterPairs HalfBandUpsampler::boundOuterPairs (const std::vector<float>& pairTaps, int near)
{
    const int pairs = (int) pairTaps.size();
    const auto tap = [&] (int fromCentre) { return (double) pairTaps[(size_t) (pairs - 1 - fromCentre)]; };
    OuterPairs bound;
    int q = std::max (0, std::min (near, pairs));
    for (; q + 1 < pairs; q += 2)
    {
        bound.perStep += std::abs (tap (q));
        bound.perLevel += std::abs (tap (q) + tap (q + 1));
    }
    if (q < pairs)
        bound.perLevel += std::abs (tap (q));
    return bound;
}

HalfBandUpsampler::FirstEstimate HalfBandUpsampler::estimateFirstStage (int channel, int len, float firstIn, double step) noexcept
{
    // The first stage's nearest pairs, after the second stage's own (true)
    // history. Each estimated output is off by at most what the outer pairs
    // add on both sides, times the stage's scale of 2.
    const float* w = first.history[(size_t) channel].data();
    const double level = firstIn;
    float* in = estimateIn.data();
    std::memcpy (in, second.history[(size_t) channel].data(), sizeof (float) * (size_t) second.half);
    first.convolve (*kernels, w, len, in + second.half, 2.0f, std::max (0, (int) first.pairTaps.size() - kNearPairs));
    return { 2.0 * 2.0 * (first.outer.perStep * step + first.outer.perLevel * level), kRoundOff * level };
}

double HalfBandUpsampler::boundOfPoints (const float* in, int count, FirstEstimate e) const noexcept
{
    // The second stage is linear: on the true first-stage outputs it gives
    // its output on the estimate plus its output on the estimate's errors.
    // The first part is bounded by its pairs, all taken as outer ones, on
    // the estimate itself. For the second, only the first stage's sums are
    // estimated (its other phase is the centre tap alone, exact), and the
    // two inputs of a pair lie an odd distance apart, one of each phase: the
    // errors add at most the pairs' summed taps times e.off. An odd output
    // is the centre tap's share of one input, estimated or not.
    const double level = kernels->maxAbs (in, count);
    const double step = kernels->maxStep (in, count);
    const double even = 2.0 * (second.outer.perStep * step + second.outer.perLevel * level) + second.pairSum * e.off;
    const double odd = std::abs (second.fir[(size_t) second.half]) * (level + e.off);
    return std::max (even, odd) + e.roundOff;
}

bool HalfBandUpsampler::estimateCannotReach (int channel, int len, float floor, FirstEstimate e) const noexcept
{
    const double points = boundOfPoints (estimateIn.data(), second.half + 2 * len, e);
    const double tail = std::abs (tails[(size_t) channel][1]);
    return std::max (points, tail) * kBoundMargin < (double) floor;
}

int HalfBandUpsampler::markReaching (int channel, int len, float floor, FirstEstimate e) noexcept
{
    // The second stage run on the estimate gives every 4x point, off by at
    // most what the estimate's errors add through it (see boundOfPoints): a
    // group of kGroup points reaches if its largest estimated point, plus
    // that, refined, could reach the floor and the chunk's own certain peak,
    // its largest estimated point less that. (Anything not a number
    // reaches: the comparisons are written so.) The points land in
    // `upsampled`, which the exact stretches then overwrite with their own.
    const int n = 4 * len, groups = (n + kGroup - 1) / kGroup;
    float* y = upsampled.data();
    second.convolve (*kernels, estimateIn.data(), 2 * len, y, 1.0f);
    const double centre = std::abs (second.fir[(size_t) second.half]);
    const double error = std::max (second.pairSum, centre) * e.off + e.roundOff;
    const double target = std::max ((double) floor, (double) kernels->maxAbs (y, n) - error);
    int marked = 0;
    for (int g = 0; g < groups; ++g)
    {
        const int from = g * kGroup, count = std::min (kGroup, n - from);
        const double bound = (double) kernels->maxAbs (y + from, count) + error;
        groupReaches[(size_t) g] = ! (bound * kBoundMargin < target) ? 1 : 0;
        marked += groupReaches[(size_t) g];
    }
    // The previous chunk's last point is refined with this chunk's first.
    if (! groupReaches[0] && ! ((double) std::abs (tails[(size_t) channel][1]) * kBoundMargin < target))
        groupReaches[0] = 1, ++marked;
    return marked;
}

float HalfBandUpsampler::peakOfGroups (int channel, int len, float floor) noexcept
{
    const int n = 4 * len;
    const int groups = (n + kGroup - 1) / kGroup;
    float peak = 0.0f;
    for (int g = 0; g < groups;)
    {
        if (! groupReaches[(size_t) g])
        {
            ++g;
            continue;
        }
        int end = g;
        while (end < groups && groupReaches[(size_t) end])
            ++end;
        peak = std::max (peak, peakOfStretch (channel, g * kGroup, std::min (end * kGroup, n) - 1, n, floor));
        g = end;
    }
    skip (channel, len);
    return peak;
}

float HalfBandUpsampler::peakOfStretch (int channel, int from, int to, int n, float floor) noexcept
{
    // Points 2t and 2t + 1 come from the second stage's input t, which reads
    // the first stage's outputs t - L2 .. t of the chunk (negative: its
    // history), and first-stage outputs 2i and 2i + 1 come from input i.
    // The neighbours of the stretch are computed too, for the refinement.
    const int a = std::max (0, from - 1), b = std::min (n - 1, to + 1);
    const int t0 = a / 2, t1 = b / 2;
    const int i0 = std::max (0, t0 - second.half) / 2, i1 = t1 / 2;
    first.convolve (*kernels, first.history[(size_t) channel].data() + i0, i1 - i0 + 1, second.input (channel) + 2 * i0, 2.0f);
    second.convolve (*kernels, second.history[(size_t) channel].data() + t0, t1 - t0 + 1, upsampled.data() + 2 * t0, 1.0f);

    const float* y = upsampled.data();
    const float largest = kernels->maxAbs (y + a, b - a + 1);
    // The chunk's last point waits for the next chunk's first (the tail).
    return std::max (largest, refine (channel, y, from, std::min (to + 1, n - 1), floor, largest));
}

} // namespace qvr::master
