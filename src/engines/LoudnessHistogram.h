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
// +30 LUFS that keeps its count and its summed power, so a mean over the bins
// above a gate is exact: only the one bin that holds the gate itself is taken
// or left whole (by the loudness of its own mean). Percentiles are read to
// within a bin, as the mean loudness of the bin that holds them (exact when
// the blocks of that bin are equal, as with steady tones).
//
// Sums over the bins above a gate and the n-th block from the top are Fenwick
// tree walks, so adding a block and reading the statistics cost about 14
// steps each, whatever the length of the programme. The trees are indexed
// from the loudest bin down: a sum "from here up" is a prefix sum, added in
// one direction without subtracting two large totals.
class LoudnessHistogram
{
public:
    static constexpr double kFloor = -70.0;  // the absolute gate, LUFS
    static constexpr double kCeiling = 30.0; // louder blocks share the top bin
    static constexpr double kBinWidth = 0.01;
    static constexpr int kNumBins = 10000;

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

    size_t bytesUsed() const noexcept;

private:
    static int binOf (double lufs) noexcept;
    // The bin that holds `gate`, and whether that bin counts as above it.
    int boundaryBin (double gate, bool& included) const noexcept;
    Sum fromTop (int bins) const noexcept; // the `bins` loudest bins
    int binWithRankFromTop (uint64_t rank) const noexcept;

    std::vector<uint64_t> binCount;
    std::vector<double> binPower;
    std::vector<uint64_t> countTree; // Fenwick trees, 1-based, loudest bin first
    std::vector<double> powerTree;
    Sum total;
};
} // namespace qvr::master
