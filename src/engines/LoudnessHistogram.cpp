#include "engines/LoudnessHistogram.h"

#include <algorithm>
#include <cmath>

namespace qvr::master
{
void LoudnessHistogram::allocate()
{
    binCount.assign ((size_t) kNumBins, 0);
    binPower.assign ((size_t) kNumBins, 0.0);
    countTree.assign ((size_t) kNumBins + 1, 0);
    powerTree.assign ((size_t) kNumBins + 1, 0.0);
    total = {};
}

void LoudnessHistogram::clear() noexcept
{
    std::fill (binCount.begin(), binCount.end(), 0);
    std::fill (binPower.begin(), binPower.end(), 0.0);
    std::fill (countTree.begin(), countTree.end(), 0);
    std::fill (powerTree.begin(), powerTree.end(), 0.0);
    total = {};
}

int LoudnessHistogram::binOf (double lufs) noexcept
{
    const double pos = (lufs - kFloor) / kBinWidth;
    if (! (pos > 0.0))
        return 0;
    if (pos >= (double) kNumBins)
        return kNumBins - 1;
    return (int) pos;
}

void LoudnessHistogram::add (double power, double lufs) noexcept
{
    if (! (lufs > kFloor) || binCount.empty())
        return;

    const int bin = binOf (lufs);
    ++binCount[(size_t) bin];
    binPower[(size_t) bin] += power;
    for (int i = kNumBins - bin; i <= kNumBins; i += i & -i)
    {
        ++countTree[(size_t) i];
        powerTree[(size_t) i] += power;
    }
    ++total.count;
    total.power += power;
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

int LoudnessHistogram::boundaryBin (double gate, bool& included) const noexcept
{
    included = true;
    if (! (gate > kFloor))
        return -1; // every block is above the absolute gate, so above this one
    const int bin = binOf (gate);
    const auto n = binCount[(size_t) bin];
    included = n > 0 && powerToLufs (binPower[(size_t) bin] / (double) n) > gate;
    return bin;
}

LoudnessHistogram::Sum LoudnessHistogram::above (double gate) const noexcept
{
    if (binCount.empty())
        return {};
    bool included = true;
    const int bin = boundaryBin (gate, included);
    if (bin < 0)
        return total;

    auto s = fromTop (kNumBins - 1 - bin);
    if (included)
    {
        s.count += binCount[(size_t) bin];
        s.power += binPower[(size_t) bin];
    }
    return s;
}

int LoudnessHistogram::binWithRankFromTop (uint64_t rank) const noexcept
{
    // Largest tree prefix holding at most `rank` blocks; the bin after it
    // holds the block of that rank.
    static_assert ((1 << 13) <= kNumBins && kNumBins < (1 << 14), "start the walk at the top power of two");
    int pos = 0;
    uint64_t left = rank;
    for (int step = 1 << 13; step > 0; step >>= 1)
    {
        const int next = pos + step;
        if (next <= kNumBins && countTree[(size_t) next] <= left)
        {
            pos = next;
            left -= countTree[(size_t) next];
        }
    }
    return kNumBins - (pos + 1);
}

double LoudnessHistogram::nthAbove (double gate, uint64_t n) const noexcept
{
    const auto count = above (gate).count;
    if (n >= count)
        return kFloor;
    const int bin = binWithRankFromTop (count - 1 - n);
    return powerToLufs (binPower[(size_t) bin] / (double) binCount[(size_t) bin]);
}

size_t LoudnessHistogram::bytesUsed() const noexcept
{
    return binCount.capacity() * sizeof (uint64_t) + binPower.capacity() * sizeof (double)
         + countTree.capacity() * sizeof (uint64_t) + powerTree.capacity() * sizeof (double);
}
} // namespace qvr::master
