// Programmes far longer than an hour: the integrated loudness and the range
// cover all of it, in memory that does not grow, without allocating, and agree
// with a plain double-precision reference that keeps every block.
#include "engines/Loudness.h"
#include "engines/LoudnessReference.h"
#include "engines/Signals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using qvr::master::Loudness;
using namespace testing_support;

namespace
{
struct Outcome
{
    float integrated, range;
    ReferenceLoudness::Results reference;
};

// Feeds `seconds` of gen(sampleIndex, channel) to a fresh engine and to the
// reference in blocks of 4096, checking that the engine neither allocates nor
// grows on the way.
Outcome measure (double rate, double seconds, const std::function<void (int64_t, float&, float&)>& gen)
{
    Loudness meter;
    ReferenceLoudness reference;
    constexpr int block = 4096;
    meter.prepare (rate, block, 2);
    reference.prepare (rate, 2, meter.getStage1(), meter.getStage2());
    const auto bytes = meter.getStateBytes();

    juce::AudioBuffer<float> buffer (2, block);
    const auto total = (int64_t) std::llround (rate * seconds);
    int64_t allocations = 0;
    for (int64_t pos = 0; pos < total; pos += block)
    {
        const int len = (int) std::min<int64_t> (block, total - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, len);
        float* l = view.getWritePointer (0);
        float* r = view.getWritePointer (1);
        for (int i = 0; i < len; ++i)
            gen (pos + i, l[i], r[i]);
        {
            CountingScope counting;
            meter.process (view);
            allocations += counting.counts().allocations;
        }
        reference.process (view);
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (meter.getStateBytes(), bytes);
    return { meter.getIntegrated(), meter.getRange(), reference.results() };
}
} // namespace

// Forty minutes of a 1 kHz tone at -20 dBFS, then thirty at -26 dBFS: the
// integrated value is that of the whole seventy minutes, not of the last hour.
TEST (LoudnessLongProgramme, FortyThenThirtyMinutes)
{
    const double rate = 48000.0;
    std::array<float, 48> period {}; // 1 kHz at 48 kHz repeats every 48 samples
    for (size_t i = 0; i < period.size(); ++i)
        period[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) i / 48.0);
    const float loud = dbToGain (-20.0), quiet = dbToGain (-26.0);
    const auto change = (int64_t) (40 * 60 * rate);

    const auto o = measure (rate, 70.0 * 60.0, [&] (int64_t i, float& l, float& r) {
        l = r = (i < change ? loud : quiet) * period[(size_t) (i % 48)];
    });

    // Both parts pass the gates, so the whole is their power mean (a stereo
    // 1 kHz tone reads its own level): -21.68 LUFS. The last hour alone would
    // read -22.04.
    const double whole = 10.0 * std::log10 ((40.0 * std::pow (10.0, -2.0) + 30.0 * std::pow (10.0, -2.6)) / 70.0);
    ASSERT_TRUE (o.reference.integrated.has_value());
    EXPECT_NEAR (*o.reference.integrated, whole, 0.02);
    EXPECT_NEAR (o.integrated, *o.reference.integrated, 0.01);
    ASSERT_TRUE (o.reference.range.has_value());
    EXPECT_NEAR (o.range, *o.reference.range, 0.1);
}

// Four hours of noise whose level changes every twenty minutes and breathes
// within each stretch, so that short-term values spread over a wide range.
// A low rate keeps the run short; the grid is the same 10 ms.
TEST (LoudnessLongProgramme, FourHoursChangingEveryTwentyMinutes)
{
    const double rate = 8000.0;
    const double levels[] = { -18.0, -30.0, -23.0, -45.0, -14.0, -26.0, -60.0, -20.0, -35.0, -16.0, -28.0, -22.0 };
    const auto stretch = (int64_t) (20 * 60 * rate);
    WhiteNoise noise;

    const auto o = measure (rate, 4.0 * 3600.0, [&] (int64_t i, float& l, float& r) {
        const double t = (double) i / rate;
        const double db = levels[(size_t) (i / stretch) % 12] + 4.0 * std::sin (2.0 * juce::MathConstants<double>::pi * t / 7.3);
        const float g = dbToGain (db);
        l = g * noise.next();
        r = 0.8f * g * noise.next();
    });

    ASSERT_TRUE (o.reference.integrated.has_value());
    ASSERT_TRUE (o.reference.range.has_value());
    EXPECT_NEAR (o.integrated, *o.reference.integrated, 0.01);
    EXPECT_NEAR (o.range, *o.reference.range, 0.1);
    EXPECT_GT (*o.reference.range, 10.0); // the range really spans the stretches
}
