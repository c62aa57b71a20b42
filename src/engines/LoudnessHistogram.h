#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvr::master
{
// A mean-square power shown as loudness, LUFS (LU for differences).
inline double powerToLufs (double power) noexcept
{
    return 10.0 * std::log10 (power + 1e-20) - 0.691;
}

// The gated loudness statistics of a programme of any length in fixed memory.
//
// Every block above the absolute gate goes into a 0.01 LU bin between -70 and
// +60 LUFS (float files run far above full scale) that keeps its count and its
// summed power, so a mean over the bins above a gate is exact. Louder blocks
// share the top bin, whose sums stay exact.
//
// The bin that holds a gate is split by the blocks themselves: each bin is
// cut into kSubBins sub-bins that keep their count and the summed loudness of
// their blocks, so the blocks of the gate's bin fall on their own side of it.
// Within the one sub-bin (1/16 of 0.01 LU) that holds the gate, the loudness
// of each of the first kExactBlocks blocks is kept: until there are more, the
// gate splits that sub-bin block by block too, and every gated result is the
// exact per-block one. Later the sub-bin is taken or left whole by the
// loudness of its mean; by then one block weighs less than 1/kExactBlocks of
// the result and the sub-bin is narrow, so the result stays within a few
// thousandths of a LU of the exact one on programme material. The same
// sub-bins place a percentile: at the mean of the sub-bin that holds it.

// Sums over the bins above a gate and the n-th block from the top are Fenwick
// tree walks, so adding a block and reading the statistics cost about 14
// steps each (and at most 16 for the sub-bins), whatever the length of the
// programme. The trees are indexed from the loudest bin down: a sum "from here
// up" is a prefix sum, added in one direction without subtracting two large
// totals. A bin's sub-bins are cleared when it receives its first block, so
// clear() costs no more than the bins.
class LoudnessHistogram
{
public:
    static constexpr double kFloor = -70.0;  // the absolute gate, LUFS
    static constexpr double kCeiling = 60.0; // louder blocks share the top bin
    static constexpr double kBinWidth = 0.01;
    static constexpr int kNumBins = 13000;
    static constexpr int kSubBins = 16;
    static constexpr int kExactBlocks = 32768; // about 55 minutes of blocks

    struct Sum
    {
        uint64_t count = 0;
        double power = 0.0;
    };

    // Allocates every table; the other calls never allocate. Not real-time.
    void allocate();
    bool isAllocated() const noexcept { return ! binCount.empty(); }
    void clear() noexcept;

    // Adds one block of mean-square `power` and loudness `lufs`. Blocks at or
    // below the absolute gate (or not a number) are not part of any gated
    // statistic and are ignored.
    void add (double power, double lufs) noexcept;

    uint64_t count() const noexcept { return total.count; }
    double power() const noexcept { return total.power; }

    // The blocks louder than `gate` (strictly).
    Sum above (double gate) const noexcept;

    // Loudness of the n-th block (0-based) counted upwards from the quietest
    // block louder than `gate`; n must be below above(gate).count.
    double nthAbove (double gate, uint64_t n) const noexcept;
    // Loudness of the block of `rank` counted from the loudest (0); the same
    // blocks whatever the gate, so a caller that knows above(gate).count
    // reads percentiles without taking the sums again.
    double nthFromTop (uint64_t rank) const noexcept;

    size_t bytesUsed() const noexcept;

private:
    struct Place
    {
        int bin = 0, sub = 0;
    };
    static Place placeOf (double lufs) noexcept;
    static double subBinLow (Place p) noexcept;
    double subBinLoudness (Place p) const noexcept; // mean loudness of its blocks
    // The part of the bin that holds `gate` that lies above it.
    Sum partAbove (Place gatePlace, double gate) const noexcept;
    Sum fromTop (int bins) const noexcept; // the `bins` loudest bins
    // The bin that holds the block of `rank` (0 = the loudest) and that
    // block's rank within its bin.
    int binWithRankFromTop (uint64_t rank, uint64_t& rankInBin) const noexcept;

    std::vector<uint64_t> binCount;
    std::vector<double> binPower;
    std::vector<uint64_t> countTree; // Fenwick trees, 1-based, loudest bin first
    std::vector<double> powerTree;
    // kSubBins per bin: the block count, and the summed loudness of the blocks
    // above the sub-bin's lower edge (LU; small, so a float keeps it exact
    // enough), valid only while the bin's count is not zero.
    std::vector<uint32_t> subCount;
    std::vector<float> subOffset;
    std::vector<double> firstBlocks; // loudness of the first kExactBlocks blocks
    std::vector<int32_t> nextListed; // the next listed block of the same bin, -1 at the end
    std::vector<int32_t> firstListed; // per bin: its last listed block (valid while the bin is not empty)
    Sum total;
};
} // namespace qvr::master
