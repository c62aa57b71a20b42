// The true peak at the very end of a programme, against a long-sinc 16x
// reference, and the K-weighting at low sample rates against its 48 kHz curve.
#include "processor/PluginProcessor.h"
#include "engines/Loudness.h"
#include "engines/Signals.h"
#include "support/AllocationCounter.h"
#include "varnolt/Measurement.h"

#include <gtest/gtest.h>

#include <complex>

using qvr::master::Loudness;
using namespace testing_support;

namespace
{
constexpr double kPi = juce::MathConstants<double>::pi;

// The peak of the band-limited waveform through the samples (zero outside
// them), from `from` to 64 samples past the end, on a 1/16-sample grid: a
// Blackman-windowed sinc 1024 samples long.
double referenceTruePeakDb (const std::vector<float>& x, size_t from)
{
    constexpr int kHalf = 512, kOver = 16;
    const auto n = (int64_t) x.size();
    double peak = 0.0;
    for (int64_t t = (int64_t) from * kOver; t < (n + 64) * kOver; ++t)
    {
        const double at = (double) t / kOver;
        double sum = 0.0;
        for (int64_t k = std::max<int64_t> (0, (int64_t) std::ceil (at) - kHalf); k < std::min (n, (int64_t) at + kHalf); ++k)
        {
            const double d = at - (double) k;
            const double sinc = d == 0.0 ? 1.0 : std::sin (kPi * d) / (kPi * d);
            const double w = 0.42 + 0.5 * std::cos (kPi * d / kHalf) + 0.08 * std::cos (2.0 * kPi * d / kHalf);
            sum += x[(size_t) k] * sinc * w;
        }
        peak = std::max (peak, std::abs (sum));
    }
    return 20.0 * std::log10 (peak);
}

double samplePeakDb (const std::vector<float>& x)
{
    float m = 0.0f;
    for (float v : x)
        m = std::max (m, std::abs (v));
    return 20.0 * std::log10 (m);
}

// The engine's true peak of `x` in both channels, the end of the programme
// let through.
float engineTruePeak (double rate, const std::vector<float>& x, int block)
{
    Loudness meter;
    meter.prepare (rate, block, 2);
    juce::AudioBuffer<float> buffer (2, block);
    for (size_t pos = 0; pos < x.size(); pos += (size_t) block)
    {
        const int len = (int) std::min<size_t> ((size_t) block, x.size() - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, len);
        for (int ch = 0; ch < 2; ++ch)
            view.copyFrom (ch, 0, x.data() + pos, len);
        meter.process (view);
    }
    {
        // The end runs on the audio thread when a player reports: it must not
        // allocate or lock either.
        CountingScope counting;
        meter.endOfProgramme();
        if (countingAvailable())
        {
            EXPECT_EQ (counting.counts().allocations, 0);
            EXPECT_EQ (counting.counts().locks, 0);
        }
    }
    return meter.getTruePeakMax();
}

std::vector<float> toneThatStops (double rate, double freq, double db, double seconds, double fadeIn)
{
    std::vector<float> x ((size_t) std::lround (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        const double fade = t < fadeIn ? 0.5 - 0.5 * std::cos (kPi * t / fadeIn) : 1.0;
        x[i] = (float) (fade * std::pow (10.0, db / 20.0) * std::sin (2.0 * kPi * freq * t));
    }
    return x;
}
} // namespace

// Abrupt endings: the last samples and the overshoot after them count, and
// the true peak never reads below the sample peak.
TEST (TruePeakAtTheEnd, AbruptEndingsAgainstALongSincReference)
{
    const struct
    {
        const char* name;
        double rate, freq, db, seconds, fadeIn, tolerance;
    } cases[] = {
        { "997 Hz stops", 48000.0, 997.0, -20.0, 0.4, 0.0, 0.1 },
        { "997 Hz stops, 44.1 kHz", 44100.0, 997.0, -1.0, 0.3, 0.0, 0.1 },
        { "20 kHz at 44.1 kHz stops", 44100.0, 20000.0, -6.0, 0.2, 0.05, 0.4 },
        { "21 kHz at 48 kHz stops", 48000.0, 21000.0, -6.0, 0.2, 0.05, 0.4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto x = toneThatStops (c.rate, c.freq, c.db, c.seconds, c.fadeIn);
        const double reference = referenceTruePeakDb (x, x.size() - 1500);
        for (int block : { 64, 512, 4096 })
        {
            const float ours = engineTruePeak (c.rate, x, block);
            EXPECT_NEAR (ours, reference, c.tolerance) << "block " << block;
            EXPECT_GE (ours, samplePeakDb (x) - 1e-4);
        }
    }
}

// An impulse in each of the last 64 samples, at half and at full scale.
TEST (TruePeakAtTheEnd, ImpulseInEachOfTheLastSamples)
{
    const double rate = 48000.0;
    for (int back = 0; back < 64; ++back)
    {
        SCOPED_TRACE (back);
        std::vector<float> x (2048, 0.0f);
        x[x.size() - 1 - (size_t) back] = back % 2 == 0 ? 1.0f : -0.5f;
        const double reference = referenceTruePeakDb (x, x.size() - 100);
        const float ours = engineTruePeak (rate, x, 256);
        EXPECT_NEAR (ours, reference, 0.05);
        EXPECT_GE (ours, samplePeakDb (x) - 1e-4);
    }
}

// The tool's measurement path ends the programme before it reports.
TEST (TruePeakAtTheEnd, TheToolReportsTheEnd)
{
    const double rate = 48000.0;
    for (bool background : { false, true })
    {
        SCOPED_TRACE (background);
        varnolt::cli::Measurement m (rate, false);
        if (background)
            m.processInBackground();
        const auto x = toneThatStops (rate, 997.0, -20.0, 0.4, 0.0);
        juce::AudioBuffer<float> block (2, m.getBlockSize());
        for (size_t pos = 0; pos < x.size(); pos += (size_t) m.getBlockSize())
        {
            const int n = (int) std::min<size_t> ((size_t) m.getBlockSize(), x.size() - pos);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, x.data() + pos, n);
            m.process (block, n);
        }
        const auto report = m.makeReport();
        EXPECT_NEAR (report.tpMax, referenceTruePeakDb (x, x.size() - 1500), 0.1);
        EXPECT_GE (report.tpMax, report.samplePeakL - 1e-4f);
    }
}

namespace
{
// The BS.1770 table's two stages at 48 kHz, as magnitudes.
double table48Gain (double freq)
{
    const auto z = std::polar (1.0, -2.0 * kPi * freq / 48000.0);
    const auto stage = [&] (double b0, double b1, double b2, double a1, double a2) {
        return std::abs ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
    };
    return stage (1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585)
        * stage (1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621);
}
} // namespace

// At low rates a sine reads what the 48 kHz filter makes of it, from 50 Hz
// to 0.45 of the rate.
TEST (LoudnessRates, LowRatesFollowThe48kHzCurve)
{
    for (double rate : { 8000.0, 11025.0, 16000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        std::vector<double> freqs { 50.0, 100.0, 300.0, 1000.0, 1500.0, 2000.0, 3000.0 };
        for (double f = 4000.0; f < 0.45 * rate; f += 2000.0)
            freqs.push_back (f);
        freqs.push_back (std::floor (0.45 * rate / 50.0) * 50.0);
        for (double f : freqs)
        {
            SCOPED_TRACE (f);
            Loudness meter;
            ASSERT_TRUE (meter.prepare (rate, 512, 1));
            // Whole periods in every 400 ms window: the window's mean square is
            // the tone's own.
            feed (rate, 1, 2.0, 512, sineGen (f, rate, -6.0), [&] (const juce::AudioBuffer<float>& b) { meter.process (b); });
            const double expected =
                10.0 * std::log10 (0.5 * std::pow (10.0, -6.0 / 10.0) * std::pow (table48Gain (f), 2.0)) - 0.691;
            EXPECT_NEAR (meter.getMomentary(), expected, 0.021);
        }
    }
}

// Below 8 kHz the engine refuses the rate and measures nothing; the
// processor says why.
TEST (LoudnessRates, RatesBelowTheFloorAreRefused)
{
    for (double rate : { 1000.0, 2000.0, 3000.0, 7999.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        const bool accepted = rate >= 8000.0;
        Loudness meter;
        EXPECT_EQ (meter.prepare (rate, 256, 2), accepted);
        EXPECT_EQ (meter.isMeasuring(), accepted);
        feed (rate, 2, 5.0, 256, sineGen (100.0, rate, -20.0), [&] (const juce::AudioBuffer<float>& b) { meter.process (b); });
        if (accepted)
        {
            EXPECT_NEAR (meter.getIntegrated(), -20.0 - 0.691 + 20.0 * std::log10 (table48Gain (100.0)), 0.05);
        }
        else
        {
            EXPECT_EQ (meter.getIntegrated(), -100.0f);
            EXPECT_EQ (meter.getMomentary(), -100.0f);
            EXPECT_EQ (meter.getTruePeakMax(), -100.0f);
        }

        VelkMorvikProcessor processor;
        processor.prepareToPlay (rate, 256);
        const auto problem = processor.getLoudnessProblem();
        EXPECT_EQ (problem.isEmpty(), accepted);
        if (! accepted)
        {
            EXPECT_TRUE (problem.contains ("at least 8000 Hz")) << problem;
        }
    }
}
