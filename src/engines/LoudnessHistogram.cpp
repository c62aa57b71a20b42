#include "engines/LoudnessHistogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvr::master
{
void LoudnessHistogram::allocate()
{
    binCount.assign ((size_t) kNumBins, 0);
    binPower.assign ((size_t) kNumBins, 0.0);
    binLoudness.assign ((size_t) kNumBins, 0.0);
    binLowest.assign ((size_t) kNumBins, 0.0f);
    binHighest.assign ((size_t) kNumBins, 0.0f);
    countTree.assign ((size_t) kNumBins + 1, 0);
    powerTree.assign ((size_t) kNumBins + 1, 0.0);
    counted.assign ((size_t) kNumBins, 0);
    entryBin.assign ((size_t) kTableBlocks, 0);
    entryPower.assign ((size_t) kTableBlocks, 0.0);
    clear();
}

void LoudnessHistogram::clear() noexcept
{
    // A bin's loudness, lowest and highest are set by its first block.
    std::fill (binCount.begin(), binCount.end(), 0);
    std::fill (binPower.begin(), binPower.end(), 0.0);
    std::fill (countTree.begin(), countTree.end(), 0);
    std::fill (powerTree.begin(), powerTree.end(), 0.0);
    std::fill (counted.begin(), counted.end(), 0);
    listed = 0;
    watched.fill (-1);
    total = {};
}

int LoudnessHistogram::binOf (double lufs) noexcept
{
    const double pos = (lufs - kFloor) / kBinWidth;
    if (! (pos > 0.0))
        return 0;
    return pos >= (double) (kNumBins - 1) ? kNumBins - 1 : (int) pos;
}

void LoudnessHistogram::watch (std::array<double, kMaxWatched> points) noexcept
{
    for (size_t i = 0; i < points.size(); ++i)
        watched[i] = points[i] > kFloor ? binOf (points[i]) : -1;
}

void LoudnessHistogram::add (double power, double lufs) noexcept
{
    if (! (lufs > kFloor) || binCount.empty())
        return;

    const int bin = binOf (lufs);
    const auto b = (size_t) bin;
    const auto offset = lufs - binLow (bin);
    if (binCount[b] == 0)
    {
        binLoudness[b] = 0.0;
        binLowest[b] = binHighest[b] = (float) offset;
    }
    ++binCount[b];
    binPower[b] += power;
    binLoudness[b] += offset;
    binLowest[b] = std::min (binLowest[b], (float) offset);
    binHighest[b] = std::max (binHighest[b], (float) offset);
    for (int i = kNumBins - bin; i <= kNumBins; i += i & -i)
    {
        ++countTree[(size_t) i];
        powerTree[(size_t) i] += power;
    }
    ++total.count;
    total.power += power;

    if (counted[b] == 0)
        list (bin, power);
}

int LoudnessHistogram::firstOf (int bin) const noexcept
{
    return (int) (std::lower_bound (entryBin.begin(), entryBin.begin() + listed, (uint16_t) bin) - entryBin.begin());
}

int LoudnessHistogram::endOf (int bin) const noexcept
{
    return (int) (std::upper_bound (entryBin.begin(), entryBin.begin() + listed, (uint16_t) bin) - entryBin.begin());
}

int LoudnessHistogram::distanceToWatched (int bin) const noexcept
{
    int d = std::numeric_limits<int>::max();
    for (int w : watched)
        if (w >= 0)
            d = std::min (d, std::abs (bin - w));
    return d == std::numeric_limits<int>::max() ? 0 : d;
}

void LoudnessHistogram::makeCounted (int bin) noexcept
{
    const int first = firstOf (bin), end = endOf (bin);
    std::copy (entryBin.begin() + end, entryBin.begin() + listed, entryBin.begin() + first);
    std::copy (entryPower.begin() + end, entryPower.begin() + listed, entryPower.begin() + first);
    listed -= end - first;
    counted[(size_t) bin] = 1;
}

void LoudnessHistogram::list (int bin, double power) noexcept
{
    if (listed == kTableBlocks)
    {
        // The table is full: the listed bin farthest from every watched
        // point gives up its blocks, unless this one is as far out.
        int victim = -1, farthest = -1;
        for (int i = 0; i < kNumBins; ++i)
            if (counted[(size_t) i] == 0 && binCount[(size_t) i] > 0 && i != bin)
            {
                const int d = distanceToWatched (i);
                if (d > farthest)
                {
                    farthest = d;
                    victim = i;
                }
            }
        if (victim < 0 || distanceToWatched (bin) >= farthest)
        {
            makeCounted (bin);
            return;
        }
        makeCounted (victim);
    }

    // After the bin's quieter blocks and those of equal power.
    const int first = firstOf (bin), end = endOf (bin);
    const int at = (int) (std::upper_bound (entryPower.begin() + first, entryPower.begin() + end, power) - entryPower.begin());
    std::copy_backward (entryBin.begin() + at, entryBin.begin() + listed, entryBin.begin() + listed + 1);
    std::copy_backward (entryPower.begin() + at, entryPower.begin() + listed, entryPower.begin() + listed + 1);
    entryBin[(size_t) at] = (uint16_t) bin;
    entryPower[(size_t) at] = power;
    ++listed;
}

LoudnessHistogram::Sum LoudnessHistogram::fromTop (int bins) const noexcept
{
    Sum s;
    for (int i = bins; i > 0; i -= i & -i)
    {
        s.count += countTree[(size_t) i];
        s.power += powerTree[(size_t) i];
    }
    return s;
}

double LoudnessHistogram::countedShareAbove (int bin, double lufs) const noexcept
{
    const auto b = (size_t) bin;
    const double x = lufs - binLow (bin), lo = binLowest[b], hi = binHighest[b];
    if (x < lo)
        return 1.0;
    if (x >= hi)
        return 0.0;
    // A straight-line density on [lo, hi] with the blocks' mean: slope a
    // in [-1, 1] (a uniform spread is 0), share above u is (1 - u)(1 + a u).
    const double u = (x - lo) / (hi - lo);
    const double mean = std::clamp ((binLoudness[b] / (double) binCount[b] - lo) / (hi - lo), 0.0, 1.0);
    const double a = std::clamp (3.0 * (2.0 * mean - 1.0), -1.0, 1.0);
    return (1.0 - u) * (1.0 + a * u);
}

double LoudnessHistogram::countedLoudnessAt (int bin, double q) const noexcept
{
    const auto b = (size_t) bin;
    const double lo = binLowest[b], hi = binHighest[b];
    if (! (hi > lo))
        return binLow (bin) + lo;
    const double mean = std::clamp ((binLoudness[b] / (double) binCount[b] - lo) / (hi - lo), 0.0, 1.0);
    const double a = std::clamp (3.0 * (2.0 * mean - 1.0), -1.0, 1.0);
    // (1 - u)(1 + a u) = q, solved in the form without cancellation.
    const double p = 1.0 - std::clamp (q, 0.0, 1.0);
    const double u = 2.0 * p / ((1.0 - a) + std::sqrt ((1.0 - a) * (1.0 - a) + 4.0 * a * p));
    return binLow (bin) + lo + std::clamp (u, 0.0, 1.0) * (hi - lo);
}

LoudnessHistogram::Sum LoudnessHistogram::partAbove (int bin, double gate) const noexcept
{
    Sum s;
    const auto b = (size_t) bin;
    const auto n = binCount[b];
    if (n == 0)
        return s;

    if (counted[b] == 0)
    {
        // The bin's blocks above the gate are its loudest ones, at the end
        // of its entries. The test is made on power, and on loudness itself
        // where the two are within rounding of each other, so it is the
        // caller's own comparison.
        const double gatePower = std::pow (10.0, (gate + 0.691) / 10.0) - 1e-20;
        const auto isAbove = [&] (double p) {
            return std::abs (p - gatePower) <= 1e-12 * gatePower ? powerToLufs (p) > gate : p > gatePower;
        };
        const int first = firstOf (bin), end = endOf (bin);
        const auto from = std::partition_point (entryPower.begin() + first, entryPower.begin() + end,
                                                [&] (double p) { return ! isAbove (p); });
        for (auto i = from; i != entryPower.begin() + end; ++i)
            s.power += *i;
        s.count = (uint64_t) (entryPower.begin() + end - from);
    }
    else
    {
        s.count = (uint64_t) std::clamp<int64_t> (std::llround ((double) n * countedShareAbove (bin, gate)), 0, n);
        s.power = binPower[b] * (double) s.count / (double) n;
    }
    // The whole bin's power is exact: when all of it is above, use it.
    if (s.count == n)
        s.power = binPower[b];
    return s;
}

LoudnessHistogram::Sum LoudnessHistogram::above (double gate) const noexcept
{
    if (binCount.empty())
        return {};
    if (! (gate > kFloor))
        return total; // every block is above the absolute gate, so above this one

    const int g = binOf (gate);
    auto s = fromTop (kNumBins - 1 - g);
    const auto part = partAbove (g, gate);
    s.count += part.count;
    s.power += part.power;
    return s;
}

int LoudnessHistogram::binWithRankFromTop (uint64_t rank, uint64_t& rankInBin) const noexcept
{
    // Largest tree prefix holding at most `rank` blocks; the bin after it
    // holds the block of that rank.
    static_assert ((1 << 10) <= kNumBins && kNumBins < (1 << 11), "start the walk at the top power of two");
    int pos = 0;
    uint64_t left = rank;
    for (int step = 1 << 10; step > 0; step >>= 1)
    {
        const int next = pos + step;
        if (next <= kNumBins && countTree[(size_t) next] <= left)
        {
            pos = next;
            left -= countTree[(size_t) next];
        }
    }
    rankInBin = left;
    return kNumBins - (pos + 1);
}

double LoudnessHistogram::nthAbove (double gate, uint64_t n) const noexcept
{
    const auto count = above (gate).count;
    if (n >= count)
        return kFloor;
    // The blocks of a bin above the gate are its loudest ones, so counting
    // from the top never reaches those the gate leaves out.
    return nthFromTop (count - 1 - n);
}

double LoudnessHistogram::nthFromTop (uint64_t rank) const noexcept
{
    if (rank >= total.count)
        return kFloor;
    uint64_t k = 0;
    const int bin = binWithRankFromTop (rank, k);
    const auto b = (size_t) bin;
    if (counted[b] != 0)
        return countedLoudnessAt (bin, ((double) k + 0.5) / (double) binCount[b]);
    const int at = endOf (bin) - 1 - (int) k;
    return at >= 0 ? powerToLufs (entryPower[(size_t) at]) : binLow (bin);
}

bool LoudnessHistogram::isExactAt (double lufs) const noexcept
{
    return ! binCount.empty() && counted[(size_t) binOf (lufs)] == 0;
}

size_t LoudnessHistogram::bytesUsed() const noexcept
{
    return binCount.capacity() * sizeof (uint32_t) + binPower.capacity() * sizeof (double)
         + binLoudness.capacity() * sizeof (double) + binLowest.capacity() * sizeof (float)
         + binHighest.capacity() * sizeof (float) + countTree.capacity() * sizeof (uint32_t)
         + powerTree.capacity() * sizeof (double) + counted.capacity() * sizeof (uint8_t)
         + entryBin.capacity() * sizeof (uint16_t) + entryPower.capacity() * sizeof (double);
}
} // namespace qvr::master
