// The loudness histogram against a plain sorted list of the same blocks.
#include "engines/LoudnessHistogram.h"
#include "engines/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>

using qvr::master::LoudnessHistogram;
using qvr::master::powerToLufs;
using namespace testing_support;

namespace
{
double powerOf (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }
} // namespace

TEST (LoudnessHistogram, GatedSumsAndRanksMatchASortedList)
{
    struct Case
    {
        const char* name;
        double low, high; // block loudness spread, LUFS
        int blocks;
    };
    const Case cases[] = {
        { "wide spread", -80.0, 10.0, 5000 },
        { "narrow cluster", -23.3, -22.7, 3000 },
        { "float far above full scale", 25.0, 75.0, 500 },
        { "a few blocks", -40.0, -10.0, 12 },
        // More blocks than are kept one by one: the gate's sub-bin is then
        // taken or left whole.
        { "a long programme", -23.3, -22.7, LoudnessHistogram::kExactBlocks + 8000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessHistogram h;
        h.allocate();
        WhiteNoise noise;
        std::vector<double> kept; // loudness of every block above -70
        for (int i = 0; i < c.blocks; ++i)
        {
            const double l = c.low + (c.high - c.low) * noise.uniform();
            h.add (powerOf (l), l);
            if (l > -70.0)
                kept.push_back (l);
        }
        std::sort (kept.begin(), kept.end());
        ASSERT_EQ (h.count(), kept.size());

        for (double gate : { -90.0, -70.0, -60.0, -30.0, -23.0, -22.95, 0.0, 30.0, 50.0 })
        {
            SCOPED_TRACE (gate);
            const auto s = h.above (gate);
            const auto first = (size_t) (std::upper_bound (kept.begin(), kept.end(), gate) - kept.begin());
            const auto exact = kept.size() - first;
            // Every block is on its own side of the gate, but in a long
            // programme those of the gate's sub-bin, which go together.
            const bool listed = kept.size() <= (size_t) LoudnessHistogram::kExactBlocks;
            const double subBin = LoudnessHistogram::kBinWidth / LoudnessHistogram::kSubBins;
            size_t nearGate = 0;
            for (double l : kept)
                nearGate += std::abs (l - gate) < subBin ? 1u : 0u;
            if (listed)
            {
                EXPECT_EQ (s.count, exact);
            }
            else
            {
                EXPECT_LE (std::abs ((double) s.count - (double) exact), (double) nearGate);
            }

            double power = 0.0;
            for (size_t i = first; i < kept.size(); ++i)
                power += powerOf (kept[i]);
            if (listed || nearGate == 0)
            {
                EXPECT_NEAR (s.power, power, 1e-7 * power);
            }

            // Every rank reads within a sub-bin of the sorted list (the
            // blocks above the top bin share it, and read as their mean).
            for (uint64_t n = 0; n < s.count; n += std::max<uint64_t> (1, s.count / 37))
            {
                const auto index = kept.size() - s.count + n;
                const double tolerance = kept[index] > LoudnessHistogram::kCeiling ? 20.0 : subBin + 1e-6;
                EXPECT_NEAR (h.nthAbove (gate, n), kept[index], tolerance) << "rank " << n;
            }
        }
    }
}

TEST (LoudnessHistogram, IgnoresBlocksAtOrBelowTheAbsoluteGateAndClears)
{
    LoudnessHistogram h;
    h.add (1.0, -10.0); // not allocated yet: ignored, no crash
    h.allocate();
    for (double l : { -70.0, -70.5, -200.0, std::nan ("") })
        h.add (powerOf (l), l);
    EXPECT_EQ (h.count(), 0u);
    h.add (powerOf (-20.0), -20.0);
    h.add (powerOf (-69.999), -69.999);
    EXPECT_EQ (h.count(), 2u);
    EXPECT_EQ (h.above (-69.9).count, 1u);
    EXPECT_NEAR (powerToLufs (h.above (-30.0).power), -20.0, 1e-9);
    h.clear();
    EXPECT_EQ (h.count(), 0u);
    EXPECT_EQ (h.above (-90.0).count, 0u);
}
