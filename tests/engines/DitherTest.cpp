// Output dither: TPDF noise, quantisation to the chosen word length, and
// half of the previous total error fed back with opposite sign.
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>

using testing_support::Host;
using testing_support::sine;

namespace
{
constexpr double kRate = 48000.0;

juce::AudioBuffer<float> quietProgram (int n)
{
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
    {
        audio.setSample (0, i, sine (997, kRate, i, 0.3f));
        audio.setSample (1, i, sine (445, kRate, i, 0.2f));
    }
    return audio;
}

bool onGrid (float x, double scale)
{
    const double q = (double) x * scale;
    return q == std::round (q);
}

// Power of the dither error in a band of DFT bins (a plain DFT over a few
// thousand samples is fast enough and needs no framework FFT).
double bandPower (const std::vector<double>& e, double loHz, double hiHz)
{
    const int n = (int) e.size();
    double power = 0.0;
    int bins = 0;
    for (int k = (int) (loHz / kRate * n); k <= (int) (hiHz / kRate * n); ++k, ++bins)
    {
        std::complex<double> acc;
        for (int i = 0; i < n; ++i)
            acc += e[(size_t) i] * std::polar (1.0, -2.0 * M_PI * k * i / n);
        power += std::norm (acc);
    }
    return power / bins;
}
} // namespace

TEST (Dither, OffIsBitExact)
{
    Host host;
    auto in = quietProgram (20000);
    juce::AudioBuffer<float> out (in);
    host.process (out);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (in.getReadPointer (ch), out.getReadPointer (ch), sizeof (float) * 20000), 0);
}

TEST (Dither, QuantisesToTheWordLength)
{
    const struct { int bitsIndex; double scale; } cases[] = { { 0, 32768.0 }, { 1, 524288.0 }, { 2, 8388608.0 } };
    for (int mode : { 1, 2, 3 })
        for (const auto& c : cases)
        {
            Host host;
            host.setParameter (VelkMorvikProcessor::kDitherMode, mode);
            host.setParameter (VelkMorvikProcessor::kDitherBits, c.bitsIndex);
            auto in = quietProgram (8192);
            juce::AudioBuffer<float> out (in);
            host.process (out);
            int changed = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    ASSERT_TRUE (onGrid (out.getSample (ch, i), c.scale)) << "mode " << mode << " bits " << c.bitsIndex;
                    // Total error: rounding plus dither plus feedback stays within a few lsb.
                    ASSERT_LE (std::abs (out.getSample (ch, i) - in.getSample (ch, i)) * c.scale, 3.0);
                    changed += out.getSample (ch, i) != in.getSample (ch, i);
                }
            EXPECT_GT (changed, 8000);
        }
}

// "Auto Black" adds no noise to silence, from the very start: the silent
// parts stay exactly zero and a passage that never reaches -80 dBFS only goes
// to the grid.
TEST (Dither, AutoBlackKeepsSilenceBlack)
{
    Host host;
    host.setParameter (VelkMorvikProcessor::kDitherMode, 3);
    juce::AudioBuffer<float> audio (2, 6000);
    for (int i = 0; i < 6000; ++i)
    {
        // Silence, then a passage below -80 dBFS, then one channel crossing 1e-4.
        const float l = i < 2000 ? 0.0f : (i < 4000 ? 9.9e-5f * std::sin (0.01f * (float) i) : 0.0f);
        const float r = i < 4000 ? 0.0f : 1.0e-4f;
        audio.setSample (0, i, l);
        audio.setSample (1, i, r);
    }
    juce::AudioBuffer<float> in (audio);
    host.process (audio);
    for (int i = 0; i < 4000; ++i)
    {
        ASSERT_EQ (audio.getSample (0, i), std::round (in.getSample (0, i) * 32768.0f) / 32768.0f) << i;
        ASSERT_EQ (audio.getSample (1, i), 0.0f) << i;
        if (i < 2000)
        {
            ASSERT_EQ (audio.getSample (0, i), 0.0f) << i;
        }
    }
    // At 1e-4 on the right both channels are dithered: the silent left
    // channel now carries noise on the 16-bit grid.
    int leftNonZero = 0;
    for (int i = 4000; i < 6000; ++i)
    {
        ASSERT_TRUE (onGrid (audio.getSample (0, i), 32768.0));
        leftNonZero += audio.getSample (0, i) != 0.0f;
    }
    EXPECT_GT (leftNonZero, 100);
}

// Quiet music is dithered throughout, zero crossings included: the noise only
// stops once both channels have stayed below -80 dBFS for the hold time.
TEST (Dither, AutoBlackDithersQuietMusicAndGoesBlackAfterTheHold)
{
    const int hold = (int) std::lround (qvr::master::Dither::kAutoBlackHoldSeconds * kRate);
    struct Case
    {
        const char* name;
        std::function<float (int)> signal; // over `length` samples, then silence
        int length;
    };
    const Case cases[] = {
        { "-50 dBFS, 1 kHz", [] (int i) { return sine (1000.0, kRate, i, 3.16e-3f); }, 48000 },
        { "-60 dBFS, 1 kHz", [] (int i) { return sine (1000.0, kRate, i, 1.0e-3f); }, 48000 },
        { "-70 dBFS, 40 Hz", [] (int i) { return sine (40.0, kRate, i, 3.16e-4f); }, 48000 },
        { "-78 dBFS, 10 Hz", [] (int i) { return sine (10.0, kRate, i, 1.26e-4f); }, 96000 },
        { "fade from -20 dBFS to silence", [] (int i) { return sine (440.0, kRate, i, 0.1f * (1.0f - (float) i / 96000.0f)); }, 96000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        host.setParameter (VelkMorvikProcessor::kDitherMode, 3);
        const int total = c.length + hold + 24000;
        auto out = host.run (total, [&] (int i, float& l, float& r) { l = r = i < c.length ? c.signal (i) : 0.0f; });

        int dithered = 0;
        for (int i = 0; i < total; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const float y = out.getSample (ch, i);
                ASSERT_TRUE (onGrid (y, 32768.0)) << "sample " << i;
                if (i >= c.length + hold)
                {
                    ASSERT_EQ (y, 0.0f) << "sample " << i << " is past the hold";
                }
                // Around the zero crossings the input rounds to zero: only
                // dither makes those samples differ from it.
                const float x = i < c.length ? c.signal (i) : 0.0f;
                if (i < c.length && std::abs (x) < 1e-4f && y != std::round (x * 32768.0f) / 32768.0f)
                    ++dithered;
            }
        }
        EXPECT_GT (dithered, 50);
    }
}

TEST (Dither, LowUsesHalfTheNoiseOfNormal)
{
    // On a constant input exactly between two 24-bit steps the output spread
    // shows the triangular noise: Normal reaches one step either side, Low
    // stays closer. Measured as the error's RMS at 16 bits on a quiet sine.
    auto errorRms = [] (int mode)
    {
        Host host;
        host.setParameter (VelkMorvikProcessor::kDitherMode, mode);
        auto in = quietProgram (48000);
        juce::AudioBuffer<float> out (in);
        host.process (out);
        double sum = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            const double e = (out.getSample (0, i) - in.getSample (0, i)) * 32768.0;
            sum += e * e;
        }
        return std::sqrt (sum / 48000.0);
    };
    const double normal = errorRms (1);
    const double low = errorRms (2);
    // Rounding contributes 1/12 lsb^2 and TPDF noise a^2/6; the feedback
    // filter lifts both by 4/3 in power. Normal: sqrt(4/3 * (1/12 + 1/6)) = 0.577,
    // Low: sqrt(4/3 * (1/12 + 1/24)) = 0.408.
    EXPECT_NEAR (normal, 0.577, 0.03);
    EXPECT_NEAR (low, 0.408, 0.03);
}

TEST (Dither, ErrorFeedbackTiltsTheNoiseTowardsNyquist)
{
    Host host;
    host.setParameter (VelkMorvikProcessor::kDitherMode, 1);
    const int n = 4096;
    auto in = quietProgram (n + 8192);
    juce::AudioBuffer<float> out (in);
    host.process (out);
    std::vector<double> e ((size_t) n);
    for (int i = 0; i < n; ++i)
        e[(size_t) i] = (double) out.getSample (0, i + 8192) - (double) in.getSample (0, i + 8192);

    const double low = bandPower (e, 20.0, 2000.0);
    const double high = bandPower (e, 20000.0, 23900.0);
    const double tiltDb = 10.0 * std::log10 (high / low);
    // 1 / (1 + 0.5 z^-1): -3.5 dB at DC, +6 dB at Nyquist: about 9.5 dB apart.
    EXPECT_GT (tiltDb, 7.0);
    EXPECT_LT (tiltDb, 11.0);
}

// The feedback runs in whole numbers of small steps up to twice full scale
// and in floating point beyond; a signal that crosses between the two keeps
// the noise level and the grid of one that stays in either.
TEST (Dither, LoudPassagesKeepTheNoiseAndTheGrid)
{
    struct Case
    {
        float amplitude;
        int bitsIndex;
        double scale;
    };
    for (const auto& c : { Case { 0.9f, 0, 32768.0 }, Case { 3.0f, 0, 32768.0 }, Case { 3.0f, 1, 524288.0 } })
    {
        SCOPED_TRACE (testing::Message() << "amplitude " << c.amplitude << ", scale " << c.scale);
        Host host;
        host.setParameter (VelkMorvikProcessor::kDitherMode, 1);
        host.setParameter (VelkMorvikProcessor::kDitherBits, c.bitsIndex);
        juce::AudioBuffer<float> in (2, 48000);
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            in.setSample (0, i, sine (997, kRate, i, c.amplitude));
            in.setSample (1, i, sine (445, kRate, i, 0.5f * c.amplitude));
        }
        juce::AudioBuffer<float> out (in);
        host.process (out);
        for (int ch = 0; ch < 2; ++ch)
        {
            double sum = 0.0;
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                ASSERT_TRUE (onGrid (out.getSample (ch, i), c.scale)) << "channel " << ch << ", sample " << i;
                const double e = ((double) out.getSample (ch, i) - in.getSample (ch, i)) * c.scale;
                ASSERT_LE (std::abs (e), 3.0);
                sum += e * e;
            }
            // As in LowUsesHalfTheNoiseOfNormal: sqrt (4/3 * (1/12 + 1/6)) lsb.
            EXPECT_NEAR (std::sqrt (sum / out.getNumSamples()), 0.577, 0.03) << "channel " << ch;
        }
    }
}

TEST (Dither, RoundingSendsHalvesAwayFromZeroLikeStdRound)
{
    std::vector<float> values { 0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
                                4194304.5f, -4194304.5f, 8388607.5f, 8388608.0f, 16777218.0f, 1e30f, -1e30f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::denorm_min() };
    juce::Random rng (7);
    for (int i = 0; i < 200000; ++i)
    {
        // Whole numbers, halves and everything between, at all magnitudes.
        const float magnitude = std::ldexp (1.0f, rng.nextInt (30) - 6);
        const float x = (rng.nextFloat() - 0.5f) * magnitude;
        values.push_back (x);
        values.push_back (std::floor (x) + 0.5f);
        values.push_back (std::nextafter (std::floor (x) + 0.5f, 0.0f));
    }
    for (const float x : values)
    {
        const float expected = std::round (x);
        const float got = qvr::master::Dither::roundHalfAway (x);
        ASSERT_EQ (got, expected) << x;
        ASSERT_EQ (std::signbit (got), std::signbit (expected)) << x;
    }
    EXPECT_TRUE (std::isnan (qvr::master::Dither::roundHalfAway (std::numeric_limits<float>::quiet_NaN())));
}

TEST (Dither, BadSamplesPassAndDoNotPoisonTheFeedback)
{
    Host host;
    host.setParameter (VelkMorvikProcessor::kDitherMode, 1);
    auto audio = quietProgram (4096);
    audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 200, std::numeric_limits<float>::infinity());
    audio.setSample (0, 300, 1e38f);
    host.process (audio);
    EXPECT_TRUE (std::isnan (audio.getSample (0, 100)));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 400; i < 4096; ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)) && onGrid (audio.getSample (ch, i), 32768.0)) << ch << " " << i;
}
