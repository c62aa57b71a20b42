#include "engines/LoudnessHistogram.h"

#include <algorithm>
#include <cmath>

namespace qvr::master
{
namespace
{
// Power relative to a block `lu` louder than a reference: 10^(lu / 10),
// by its series within a bin (no transcendental call on the audio thread).
double relativePower (double lu) noexcept
{
    const double d = lu * 0.23025850929940457; // ln 10 / 10
    return lu < 0.02 ? 1.0 + d * (1.0 + d * (0.5 + d * (1.0 / 6.0 + d / 24.0))) : std::exp (d);
}
} // namespace

void LoudnessHistogram::allocate()
{
    binCount.assign ((size_t) kNumBins, 0);
    binPower.assign ((size_t) kNumBins, 0.0);
    countTree.assign ((size_t) kNumBins + 1, 0);
    powerTree.assign ((size_t) kNumBins + 1, 0.0);
    subCount.assign ((size_t) kNumBins * kSubBins, 0);
    subOffset.assign ((size_t) kNumBins * kSubBins, 0.0f);
    firstBlocks.assign ((size_t) kExactBlocks, 0.0);
    nextListed.assign ((size_t) kExactBlocks, -1);
    firstListed.assign ((size_t) kNumBins, -1);
    total = {};
}

void LoudnessHistogram::clear() noexcept
{
    // The sub-bins of an empty bin are never read, and cleared as it fills.
    std::fill (binCount.begin(), binCount.end(), 0);
    std::fill (binPower.begin(), binPower.end(), 0.0);
    std::fill (countTree.begin(), countTree.end(), 0);
    std::fill (powerTree.begin(), powerTree.end(), 0.0);
    total = {};
}

LoudnessHistogram::Place LoudnessHistogram::placeOf (double lufs) noexcept
{
    const double pos = (lufs - kFloor) / kBinWidth;
    if (! (pos > 0.0))
        return { 0, 0 };
    if (pos >= (double) kNumBins)
        return { kNumBins - 1, kSubBins - 1 };
    const int bin = std::min ((int) pos, kNumBins - 1);
    const int sub = std::clamp ((int) ((pos - bin) * kSubBins), 0, kSubBins - 1);
    return { bin, sub };
}

double LoudnessHistogram::subBinLow (Place p) noexcept
{
    return kFloor + ((double) p.bin + (double) p.sub / kSubBins) * kBinWidth;
}

double LoudnessHistogram::subBinLoudness (Place p) const noexcept
{
    const auto i = (size_t) p.bin * kSubBins + (size_t) p.sub;
    return subBinLow (p) + (double) subOffset[i] / (double) subCount[i];
}

void LoudnessHistogram::add (double power, double lufs) noexcept
{
    if (! (lufs > kFloor) || binCount.empty())
        return;

    const auto place = placeOf (lufs);
    const auto bin = (size_t) place.bin;
    if (binCount[bin] == 0)
    {
        std::fill_n (subCount.begin() + (ptrdiff_t) (bin * kSubBins), kSubBins, 0u);
        std::fill_n (subOffset.begin() + (ptrdiff_t) (bin * kSubBins), kSubBins, 0.0f);
        firstListed[bin] = -1;
    }
    const auto sub = bin * kSubBins + (size_t) place.sub;
    ++subCount[sub];
    subOffset[sub] += (float) (lufs - subBinLow (place));

    ++binCount[bin];
    binPower[bin] += power;
    for (int i = kNumBins - place.bin; i <= kNumBins; i += i & -i)
    {
        ++countTree[(size_t) i];
        powerTree[(size_t) i] += power;
    }
    if (total.count < (uint64_t) kExactBlocks)
    {
        // Listed, and chained to the other listed blocks of its bin.
        const auto i = (int32_t) total.count;
        firstBlocks[(size_t) i] = lufs;
        nextListed[(size_t) i] = firstListed[bin];
        firstListed[bin] = i;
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

LoudnessHistogram::Sum LoudnessHistogram::partAbove (Place g, double gate) const noexcept
{
    Sum s;
    const auto bin = (size_t) g.bin;
    if (binCount[bin] == 0)
        return s;

    // The part's share of the bin's exact power, weighing each sub-bin (or
    // listed block) by its power relative to the bin's lower edge.
    const double low = subBinLow ({ g.bin, 0 });
    double weightAbove = 0.0, weightAll = 0.0;
    for (int j = 0; j < kSubBins; ++j)
    {
        const auto n = subCount[bin * kSubBins + (size_t) j];
        if (n == 0)
            continue;
        const double w = (double) n * relativePower (subBinLoudness ({ g.bin, j }) - low);
        weightAll += w;
        if (j > g.sub)
        {
            s.count += n; // above the gate whole
            weightAbove += w;
        }
        else if (j == g.sub && (n == 1 || total.count > (uint64_t) kExactBlocks))
        {
            // One block, or no list: taken or left by the loudness of its mean.
            if (subBinLoudness (g) > gate)
            {
                s.count += n;
                weightAbove += w;
            }
        }
        else if (j == g.sub)
        {
            // Every block is listed: the gate's sub-bin is split block by block.
            for (auto i = firstListed[bin]; i >= 0; i = nextListed[(size_t) i])
            {
                const double l = firstBlocks[(size_t) i];
                const auto p = placeOf (l);
                if (l > gate && p.sub == g.sub && p.bin == g.bin)
                {
                    ++s.count;
                    weightAbove += relativePower (l - low);
                }
            }
        }
    }
    // The whole bin's power is exact: when all of it is above, use it.
    s.power = s.count == binCount[bin] ? binPower[bin] : binPower[bin] * weightAbove / weightAll;
    return s;
}

LoudnessHistogram::Sum LoudnessHistogram::above (double gate) const noexcept
{
    if (binCount.empty())
        return {};
    if (! (gate > kFloor))
        return total; // every block is above the absolute gate, so above this one

    const auto g = placeOf (gate);
    auto s = fromTop (kNumBins - 1 - g.bin);
    const auto part = partAbove (g, gate);
    s.count += part.count;
    s.power += part.power;
    return s;
}

int LoudnessHistogram::binWithRankFromTop (uint64_t rank, uint64_t& rankInBin) const noexcept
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
    uint64_t left = 0;
    const int bin = binWithRankFromTop (rank, left);
    for (int j = kSubBins - 1; j > 0; --j)
    {
        const auto k = subCount[(size_t) bin * kSubBins + (size_t) j];
        if (left < k)
            return subBinLoudness ({ bin, j });
        left -= k;
    }
    return subBinLoudness ({ bin, 0 });
}

size_t LoudnessHistogram::bytesUsed() const noexcept
{
    return binCount.capacity() * sizeof (uint64_t) + binPower.capacity() * sizeof (double)
         + countTree.capacity() * sizeof (uint64_t) + powerTree.capacity() * sizeof (double)
         + subCount.capacity() * sizeof (uint32_t) + subOffset.capacity() * sizeof (float)
         + firstBlocks.capacity() * sizeof (double) + nextListed.capacity() * sizeof (int32_t)
         + firstListed.capacity() * sizeof (int32_t);
}
} // namespace qvr::master
