#pragma once

#include <array>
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
// Every block above the absolute gate goes into a 0.1 LU bin between -70 and
// +80 LUFS (float masters run far above full scale; a stereo or 5.1 master
// with samples under +60 dBFS stays below about +72) that keeps its count,
// its exact summed power, and the lowest, highest and summed loudness of its
// blocks. Louder blocks share the top bin, which still keeps them apart (one
// by one, or by its lowest and highest). A mean over the bins above a gate
// is exact, and only the bin that holds a gate (or a percentile) needs its
// blocks one by one.
//
// So the blocks' own powers are kept in a fixed table, sorted by bin and
// power, for the bins near the points the caller watches (its relative gate,
// the range's percentiles; see watch()). A bin is either listed (every block
// of it in the table) or counted. When the table is full, the listed bin
// farthest from every watched point is counted from then on and its blocks
// leave the table; a block that lands farther out than every listed bin is
// counted at once. A gate or percentile inside a listed bin is therefore the
// exact per-block one at any programme length, as long as the points stay
// among bins that were never crowded out, which steady material far from the
// points keeps being. Inside a counted bin the blocks are taken as spread
// between its lowest and highest block with a straight-line density of the
// bin's mean: a tight cluster (a steady tone) reads its own loudness, a
// spread one is split in proportion.
//
// Sums over the bins above a gate and the bin of the n-th block from the top
// are Fenwick tree walks (about 11 steps); the trees are indexed from the
// loudest bin down, so a sum "from here up" is a prefix sum, added in one
// direction without subtracting two large totals. A listed bin's blocks lie
// side by side in the table: its part above a gate and its n-th block are
// binary searches (and a sum over at most the bin); adding a block or giving
// a bin up moves at most the whole table once (kTableBlocks entries, a
// memmove), and giving up scans the bins once.
class LoudnessHistogram
{
public:
    static constexpr double kFloor = -70.0;  // the absolute gate, LUFS
    static constexpr double kCeiling = 80.0; // louder blocks share the top bin
    static constexpr double kBinWidth = 0.1;
    static constexpr int kNumBins = 1500;
    static constexpr int kTableBlocks = 12288; // blocks kept one by one
    static constexpr int kMaxWatched = 3;

    struct Sum
    {
        uint64_t count = 0;
        double power = 0.0;
    };

    // Allocates every table; the other calls never allocate. Not real-time.
    void allocate();
    bool isAllocated() const noexcept { return ! binCount.empty(); }
    void clear() noexcept;

    // Adds one block of mean-square `power` and loudness `lufs` (as
    // powerToLufs gives it). Blocks at or below the absolute gate (or not a
    // number) are not part of any gated statistic and are ignored.
    void add (double power, double lufs) noexcept;

    // The loudness values (LUFS) whose bins are to keep their blocks one by
    // one: up to kMaxWatched, the rest NaN. Blocks are moved out of the
    // table farthest from them first.
    void watch (std::array<double, kMaxWatched> points) noexcept;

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

    // Whether the bin that holds `lufs` still has every block of it listed:
    // a gate or a rank there is exact.
    bool isExactAt (double lufs) const noexcept;

    size_t bytesUsed() const noexcept;

private:
    static int binOf (double lufs) noexcept;
    static double binLow (int bin) noexcept { return kFloor + (double) bin * kBinWidth; }
    Sum fromTop (int bins) const noexcept; // the `bins` loudest bins
    // The bin that holds the block of `rank` (0 = the loudest) and that
    // block's rank within its bin.
    int binWithRankFromTop (uint64_t rank, uint64_t& rankInBin) const noexcept;
    // The part of the bin that holds `gate` that lies above it.
    Sum partAbove (int bin, double gate) const noexcept;
    // A counted bin's blocks as a straight-line density between its lowest
    // and highest: the share above `lufs`, and the loudness with a share `q`
    // of them above it.
    double countedShareAbove (int bin, double lufs) const noexcept;
    double countedLoudnessAt (int bin, double q) const noexcept;
    void list (int bin, double power) noexcept;
    int distanceToWatched (int bin) const noexcept;
    void makeCounted (int bin) noexcept;
    // The table's entries of `bin`: [first, end).
    int firstOf (int bin) const noexcept;
    int endOf (int bin) const noexcept;

    std::vector<uint32_t> binCount;
    std::vector<double> binPower;
    std::vector<double> binLoudness;          // summed loudness of the bin's blocks above its lower edge, LU
    std::vector<float> binLowest, binHighest; // of its blocks, above its lower edge, LU
    std::vector<uint32_t> countTree;          // Fenwick trees, 1-based, loudest bin first
    std::vector<double> powerTree;
    std::vector<uint8_t> counted; // per bin: 1 once its blocks are counted only

    // The table: the listed blocks' bins and powers, sorted by bin, then
    // power (both ascending); `listed` entries in use.
    std::vector<uint16_t> entryBin;
    std::vector<double> entryPower;
    int listed = 0;

    std::array<int, kMaxWatched> watched { -1, -1, -1 }; // bins, -1 for none
    Sum total;
};
} // namespace qvr::master
