// The relative gates decided block by block however long the programme has
// run: after 56 minutes of steady tone, two long passages sit a ten-thousandth
// of a LU above and below a gate, so close that only the blocks' own values
// tell them apart. Taking both or leaving both moves the result by tenths of
// a LU. The engine must read what the plain per-block rule reads.
#include "engines/Loudness.h"
#include "engines/LoudnessReference.h"
#include "engines/Signals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using qvr::master::Loudness;
using namespace testing_support;

namespace
{
constexpr double kRate = 8000.0; // the gates do not care about the rate; runs faster
constexpr double kNudge = 1e-4;  // LU between a passage and the gate

struct Segment
{
    double seconds;
    double db; // level of a stereo 1 kHz tone (it reads its own level in LUFS)
};

// Plays the segments, in 4096-sample blocks, to process(buffer).
template <typename Process>
void play (const std::vector<Segment>& segments, Process&& process)
{
    std::array<float, 8> period {}; // 1 kHz at 8 kHz repeats every 8 samples
    for (size_t i = 0; i < period.size(); ++i)
        period[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) i / 8.0 + 0.3);
    constexpr int block = 4096;
    juce::AudioBuffer<float> buffer (2, block);
    int64_t sample = 0;
    for (const auto& s : segments)
    {
        const float gain = dbToGain (s.db);
        const auto total = (int64_t) std::llround (s.seconds * kRate);
        for (int64_t done = 0; done < total; done += block)
        {
            const int len = (int) std::min<int64_t> (block, total - done);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, len);
            for (int i = 0; i < len; ++i)
                view.setSample (0, i, gain * period[(size_t) ((sample + i) % 8)]);
            view.copyFrom (1, 0, view, 0, 0, len);
            sample += len;
            process (view);
        }
    }
}

double loudness (double z)
{
    return ReferenceLoudness::loudness (z);
}

// The relative gate over `blocks`: the loudness of the mean power of those
// above the absolute gate, minus `below`.
double gateOf (const std::vector<double>& blocks, double below)
{
    double sum = 0.0;
    size_t n = 0;
    for (double z : blocks)
        if (loudness (z) > -70.0)
        {
            sum += z;
            ++n;
        }
    return loudness (sum / (double) n) - below;
}

// The integrated loudness, or the range, with the relative gate at `gate`.
double integratedWithGate (const std::vector<double>& blocks, double gate)
{
    double sum = 0.0;
    size_t n = 0;
    for (double z : blocks)
        if (loudness (z) > gate)
        {
            sum += z;
            ++n;
        }
    return loudness (sum / (double) n);
}

double rangeWithGate (const std::vector<double>& blocks, double gate)
{
    std::vector<double> v;
    for (double z : blocks)
        if (loudness (z) > gate)
            v.push_back (loudness (z));
    std::sort (v.begin(), v.end());
    const auto m = (double) (v.size() - 1);
    return v[(size_t) std::llround (0.95 * m)] - v[(size_t) std::llround (0.10 * m)];
}

// The loudness of the block that ends in the middle of segment `index`.
double passageLoudness (const std::vector<double>& blocks, const std::vector<Segment>& segments, size_t index,
                        double windowSeconds)
{
    double start = 0.0;
    for (size_t i = 0; i < index; ++i)
        start += segments[i].seconds;
    const double end = start + 0.5 * segments[index].seconds;
    return loudness (blocks[(size_t) std::llround ((end - windowSeconds) / 0.1)]);
}
} // namespace

TEST (LoudnessLongGate, PassagesAHairEitherSideOfAGateAfterAnHourOfTone)
{
    struct Case
    {
        const char* name;
        bool range;        // the range's gate (20 LU down) rather than the integrated one (10 LU)
        double aboveLast;  // +1: the passage above the gate comes last; -1: the one below
        double minutes[2]; // of each passage
    };
    // The passage above the range's gate is a tenth of the blocks above it,
    // so that the range is the whole 21 LU with it and 0 without.
    const Case cases[] = {
        { "integrated, above then below", false, -1.0, { 4.0, 4.0 } },
        { "integrated, below then above", false, 1.0, { 4.0, 4.0 } },
        { "range, above then below", true, -1.0, { 6.5, 6.6 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double below = c.range ? 20.0 : 10.0, window = c.range ? 3.0 : 0.4;
        const auto blocksOf = [&] (const ReferenceLoudness& r) {
            auto b = r.blocks();
            return c.range ? b.shortTerms : b.gating;
        };
        std::vector<Segment> segments { { 56 * 60.0, -20.0 },
                                        { c.minutes[0] * 60.0, -20.0 - below },
                                        { c.minutes[1] * 60.0, -20.0 - below } };
        // Two passes find where the gate falls and set the passages either
        // side of it (the second corrects for how far they moved it); then
        // the whole programme is shifted so that the gate sits in the middle
        // of a 1/1600 LU step, as finely as any fixed histogram could split it.
        Loudness filters;
        filters.prepare (kRate, 4096, 2);
        double gate = 0.0;
        for (int pass = 0; pass < 2; ++pass)
        {
            ReferenceLoudness probe;
            probe.prepare (kRate, 2, filters.getStage1(), filters.getStage2());
            play (segments, [&] (const juce::AudioBuffer<float>& b) { probe.process (b); });
            const auto blocks = blocksOf (probe);
            gate = gateOf (blocks, below);
            // Raising both passages by x raises the gate by their share of
            // the power times x.
            double all = 0.0, passages = 0.0;
            for (size_t k = 0; k < blocks.size(); ++k)
            {
                all += blocks[k];
                passages += (double) k * 0.1 + window > segments[0].seconds ? blocks[k] : 0.0;
            }
            for (size_t i = 1; i <= 2; ++i)
            {
                const double wanted = gate + ((i == 2) == (c.aboveLast > 0) ? kNudge : -kNudge);
                segments[i].db += (wanted - passageLoudness (blocks, segments, i, window)) / (1.0 - passages / all);
            }
        }
        const double step = 0.01 / 16.0;
        const double shift = (std::floor ((gate + 70.0) / step) + 0.5) * step - 70.0 - gate;
        for (auto& s : segments)
            s.db += shift;

        Loudness meter;
        ReferenceLoudness reference;
        meter.prepare (kRate, 4096, 2);
        reference.prepare (kRate, 2, meter.getStage1(), meter.getStage2());
        int64_t allocations = 0;
        play (segments, [&] (const juce::AudioBuffer<float>& b) {
            {
                CountingScope counting;
                meter.process (b);
                allocations += counting.counts().allocations;
            }
            reference.process (b);
        });
        EXPECT_EQ (allocations, 0);

        // The programme is what it should be: one passage on each side of
        // the gate, by about the nudge, and the sides matter.
        const auto blocks = blocksOf (reference);
        gate = gateOf (blocks, below);
        const size_t aboveIndex = c.aboveLast > 0 ? 2 : 1, belowIndex = 3 - aboveIndex;
        const double above = passageLoudness (blocks, segments, aboveIndex, window) - gate;
        const double under = passageLoudness (blocks, segments, belowIndex, window) - gate;
        EXPECT_GT (above, 0.2 * kNudge);
        EXPECT_LT (above, 2.0 * kNudge);
        EXPECT_LT (under, -0.2 * kNudge);
        EXPECT_GT (under, -2.0 * kNudge);

        const auto exact = reference.results();
        ASSERT_TRUE (exact.integrated && exact.range);
        if (c.range)
        {
            // Both passages read alike once in; leaving both out is the fault.
            EXPECT_GT (std::abs (rangeWithGate (blocks, gate + 2 * kNudge) - *exact.range), 10.0);
        }
        else
        {
            EXPECT_GT (std::abs (integratedWithGate (blocks, gate + 2 * kNudge) - *exact.integrated), 0.1);
            EXPECT_GT (std::abs (integratedWithGate (blocks, gate - 2 * kNudge) - *exact.integrated), 0.1);
        }

        EXPECT_NEAR (meter.getIntegrated(), *exact.integrated, 1e-4);
        EXPECT_NEAR (meter.getRange(), *exact.range, 1e-3);
    }
}
