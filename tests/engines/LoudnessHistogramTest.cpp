// The loudness histogram against a plain sorted list of the same blocks.
#include "engines/LoudnessHistogram.h"
#include "engines/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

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
        { "float far above full scale", 25.0, 85.0, 500 },
        { "a few blocks", -40.0, -10.0, 12 },
        // More blocks than the table keeps: the bins far from the watched
        // gate give their blocks up, the gate's own keeps them.
        { "a long programme", -23.3, -22.7, LoudnessHistogram::kTableBlocks + 8000 },
        { "a long wide programme", -60.0, 0.0, 4 * LoudnessHistogram::kTableBlocks },
    };
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (double gate : { -90.0, -70.0, -60.0, -30.0, -23.0, -22.95, 0.0, 30.0, 50.0, 79.95 })
        {
            SCOPED_TRACE (gate);
            LoudnessHistogram h;
            h.allocate();
            h.watch ({ gate, none, none });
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

            // Every block is on its own side of the gate.
            ASSERT_TRUE (h.isExactAt (gate));
            const auto s = h.above (gate);
            const auto first = (size_t) (std::upper_bound (kept.begin(), kept.end(), gate) - kept.begin());
            EXPECT_EQ (s.count, kept.size() - first);
            double power = 0.0;
            for (size_t i = first; i < kept.size(); ++i)
                power += powerOf (kept[i]);
            EXPECT_NEAR (s.power, power, 1e-9 * power);

            // Every rank reads its own block where its bin is listed, and
            // within the bin where the bin was given up.
            for (uint64_t n = 0; n < s.count; n += std::max<uint64_t> (1, s.count / 37))
            {
                const auto index = kept.size() - s.count + n;
                const double tolerance = h.isExactAt (kept[index]) ? 1e-9 : LoudnessHistogram::kBinWidth;
                EXPECT_NEAR (h.nthAbove (gate, n), kept[index], tolerance) << "rank " << n;
            }
        }
    }
}

// A bin given up keeps its lowest, highest and mean loudness: a steady tone
// (blocks a hair apart) still reads its own loudness at every rank, and a
// gate outside a given-up cluster still takes or leaves all of it.
TEST (LoudnessHistogram, ABinGivenUpStillPlacesASteadyTone)
{
    LoudnessHistogram h;
    h.allocate();
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    h.watch ({ -33.0, -23.0, none });
    const int blocks = 3 * LoudnessHistogram::kTableBlocks;
    for (int i = 0; i < blocks; ++i)
    {
        const double l = -23.04 + 1e-7 * (i % 7);
        h.add (powerOf (l), l);
    }
    EXPECT_FALSE (h.isExactAt (-23.04));
    for (uint64_t rank : { (uint64_t) 0, (uint64_t) blocks / 10, (uint64_t) blocks - 1 })
    {
        EXPECT_NEAR (h.nthFromTop (rank), -23.04, 1e-6) << rank;
    }
    EXPECT_EQ (h.above (-23.0401).count, (uint64_t) blocks);
    EXPECT_EQ (h.above (-23.0399).count, 0u);
    EXPECT_NEAR (powerToLufs (h.above (-33.0).power / (double) blocks), -23.04, 1e-6);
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
