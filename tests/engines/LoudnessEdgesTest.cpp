// The loudness engine where a histogram or a filter is easiest to get wrong:
// blocks right at the relative gates, the last samples of a file, low sample
// rates, levels far above full scale and programmes of only a few seconds.
#include "LoudnessReference.h"
#include "processor/PluginProcessor.h"
#include "engines/KWeighting.h"
#include "engines/Loudness.h"
#include "engines/Signals.h"
#include "varnolt/Measurement.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <memory>

using qvr::master::Loudness;
using namespace testing_support;

namespace
{

// Pink noise (a sum of one-pole filters of white noise), about -20 dBFS RMS.
std::vector<float> pinkNoise (size_t n, uint32_t seed)
{
    WhiteNoise white;
    white.state = seed;
    std::vector<float> out (n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& x : out)
    {
        const double w = white.next();
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        x = (float) (0.05 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362));
        b6 = w * 0.115926;
    }
    return out;
}

struct Both
{
    Loudness meter;
    ReferenceLoudness reference;
};

// Feeds a mono programme to the engine (in 512-sample blocks) and to the
// per-block reference with the engine's own filters.
void feedBoth (Both& b, double rate, const std::vector<float>& audio)
{
    b.meter.prepare (rate, 512, 1);
    b.reference.prepare (rate, 1, b.meter.getStage1(), b.meter.getStage2());
    juce::AudioBuffer<float> buffer (1, 512);
    for (size_t pos = 0; pos < audio.size(); pos += 512)
    {
        const int len = (int) std::min<size_t> (512, audio.size() - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 1, len);
        view.copyFrom (0, 0, audio.data() + pos, len);
        b.meter.process (view);
        b.reference.process (view);
    }
}
} // namespace

// A minute of loud pink noise, then a minute of quiet pink noise whose level
// steps in 0.01 LU across each relative gate: the quiet blocks cross the gate
// a few at a time. The engine follows the exact per-block rule at every step.
TEST (LoudnessGates, SweepAcrossBothRelativeGatesFollowsTheExactRule)
{
    const double rate = 8000.0; // the gates do not care; the sweep runs faster
    const auto loud = pinkNoise ((size_t) (60 * rate), 0x2545f491u);
    const auto quiet = pinkNoise ((size_t) (60 * rate), 0x9e3779b9u);

    // With equal halves the quiet half sits at the integrated gate 12.79 dB
    // down, and at the range gate 22.99 dB down.
    const struct
    {
        const char* gate;
        double centreDb;
    } sweeps[] = { { "integrated", -12.79 }, { "range", -22.99 } };
    for (const auto& sweep : sweeps)
    {
        SCOPED_TRACE (sweep.gate);
        double lowest = 1e9, highest = -1e9; // of the exact value over the sweep
        for (int step = -60; step <= 60; ++step)
        {
            const double db = sweep.centreDb + 0.01 * step;
            const float g = dbToGain (db);
            std::vector<float> audio (loud);
            for (float x : quiet)
                audio.push_back (g * x);

            Both b;
            feedBoth (b, rate, audio);
            const auto exact = b.reference.results();
            ASSERT_TRUE (exact.integrated && exact.range);
            EXPECT_NEAR (b.meter.getIntegrated(), *exact.integrated, 0.005) << db << " dB";
            EXPECT_NEAR (b.meter.getRange(), *exact.range, 0.05) << db << " dB";
            const double v = sweep.centreDb > -20.0 ? *exact.integrated : *exact.range;
            lowest = std::min (lowest, v);
            highest = std::max (highest, v);
        }
        // The sweep did cross the gate: the exact value moved with it.
        EXPECT_GT (highest - lowest, 0.5);
    }
}

// The same rule as libebur128's, fed the same programme at 48 kHz, for a few
// levels right at the integrated gate.
TEST (LoudnessGates, IntegratedAtTheGateAgreesWithLibebur128)
{
    const double rate = 48000.0;
    const auto loud = pinkNoise ((size_t) (40 * rate), 0x1234567u);
    const auto quiet = pinkNoise ((size_t) (40 * rate), 0x7654321u);
    for (double db : { -12.85, -12.79, -12.73 })
    {
        SCOPED_TRACE (db);
        std::vector<float> audio (loud);
        for (float x : quiet)
            audio.push_back (dbToGain (db) * x);

        Loudness meter;
        meter.prepare (rate, 512, 1);
        juce::AudioBuffer<float> buffer (1, 512);
        for (size_t pos = 0; pos + 512 <= audio.size(); pos += 512)
        {
            buffer.copyFrom (0, 0, audio.data() + pos, 512);
            meter.process (buffer);
        }

        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> peer (ebur128_init (1, (unsigned long) rate, EBUR128_MODE_I),
                                                                        [] (ebur128_state* s) { ebur128_destroy (&s); });
        const size_t step = 480; // 10 ms
        for (size_t pos = 0; pos + step <= audio.size(); pos += step)
            ebur128_add_frames_float (peer.get(), audio.data() + pos, step);
        double theirs = 0.0;
        ebur128_loudness_global (peer.get(), &theirs);
        EXPECT_NEAR (meter.getIntegrated(), theirs, 0.005);
    }
}

// Float masters run far above full scale: the histogram still tells their
// blocks apart, above +60 LUFS too (a float master of several channels gets
// there with its samples still under +60 dBFS).
TEST (LoudnessGates, FloatProgrammeFarAboveFullScale)
{
    const double rate = 8000.0;
    const struct
    {
        double firstDb, secondDb; // gains on pink noise of about -24 LUFS
        double integratedAbove;
        float smallestRange;
    } cases[] = { { 55.0, 65.0, 35.0, 9.0f },     // about +31 and +41 LUFS
                  { 87.35, 85.35, 60.0, 1.5f } }; // about +63.3 and +61.3 LUFS
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.firstDb);
        auto audio = pinkNoise ((size_t) (40 * rate), 0x51u);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] *= dbToGain (i < audio.size() / 2 ? c.firstDb : c.secondDb);
        Both b;
        feedBoth (b, rate, audio);
        const auto exact = b.reference.results();
        EXPECT_GT (*exact.integrated, c.integratedAbove);
        EXPECT_NEAR (b.meter.getIntegrated(), *exact.integrated, 0.005);
        EXPECT_NEAR (b.meter.getRange(), *exact.range, 0.05);
        EXPECT_GT (b.meter.getRange(), c.smallestRange);
    }
}

// Under 3.9 s there are fewer than ten short-term blocks; the range is taken
// over those there are, as libebur128 does.
TEST (LoudnessGates, RangeOfAShortProgramme)
{
    const double rate = 48000.0;
    for (double seconds : { 2.9, 3.0, 3.3, 3.5, 3.8 })
    {
        SCOPED_TRACE (seconds);
        // Half a second of pink noise 10 dB down, then the same noise at
        // full level: each 3 s window holds less of the quiet start.
        auto audio = pinkNoise ((size_t) (seconds * rate), 0x77u);
        for (size_t i = 0; i < (size_t) (0.5 * rate); ++i)
            audio[i] *= dbToGain (-10.0);
        Both b;
        feedBoth (b, rate, audio);
        const auto exact = b.reference.results();
        EXPECT_EQ (exact.range.has_value(), seconds >= 3.0);
        EXPECT_NEAR (b.meter.getRange(), exact.range.value_or (0.0), 0.05);
        EXPECT_EQ (b.meter.getRange(), b.meter.getRangeHigh() - b.meter.getRangeLow());
        EXPECT_EQ (b.meter.getRangeLow() > -100.0f, seconds >= 3.0);
        if (seconds >= 3.3)
        {
            EXPECT_GT (b.meter.getRange(), 0.2f);
        }
    }
}
