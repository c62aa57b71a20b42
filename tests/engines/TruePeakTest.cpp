// True peak against a 16x oversampled reference computed here: a long
// Kaiser-windowed sinc that reconstructs the waveform between the samples far
// more closely than any real-time upsampler.
#include "common/DemoProgram.h"
#include "engines/Loudness.h"
#include "engines/Signals.h"

#include <gtest/gtest.h>

using qvr::master::Loudness;
using namespace testing_support;

namespace
{
using Program = varnolt::demo::StereoProgram;

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// Largest |x(t)| of the band-limited waveform through the samples, looked at
// 16 times per sample wherever the samples come within 6 dB of their peak.
double referenceTruePeakDb (const std::vector<float>& x)
{
    constexpr int half = 64, over = 16;
    constexpr double beta = 12.0;
    const double norm = besselI0 (beta);
    std::vector<double> kernel ((size_t) (2 * half * over + 1));
    for (int i = 0; i < (int) kernel.size(); ++i)
    {
        const double t = (double) (i - half * over) / over;
        const double r = t / half;
        const double sinc = t == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
        kernel[(size_t) i] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
    }

    float samplePeak = 0.0f;
    for (float v : x)
        samplePeak = std::max (samplePeak, std::abs (v));
    double peak = samplePeak;
    const int n = (int) x.size();
    for (int i = half; i + half < n; ++i)
    {
        if (std::max (std::abs (x[(size_t) i]), std::abs (x[(size_t) i + 1])) < 0.5f * samplePeak)
            continue;
        for (int j = 1; j < over; ++j)
        {
            double y = 0.0;
            for (int k = -half + 1; k <= half; ++k)
                y += x[(size_t) (i + k)] * kernel[(size_t) ((j - k * over) + half * over)];
            peak = std::max (peak, std::abs (y));
        }
    }
    return 20.0 * std::log10 (peak);
}

double oursDb (const Program& p)
{
    Loudness meter;
    meter.prepare (p.sampleRate, 512, 2);
    feed (p.sampleRate, 2, (double) p.size() / p.sampleRate, 512,
          [&] (int64_t i, int ch) { return ch == 0 ? p.left[(size_t) i] : p.right[(size_t) i]; },
          [&] (const juce::AudioBuffer<float>& b) { meter.process (b); });
    return meter.getTruePeakMax();
}

// A loud master: the demo program driven into a soft clipper, as limiting
// leaves it, with its inter-sample overs.
Program loudMaster (double rate)
{
    auto p = varnolt::demo::makeDemoProgram (rate, 20.0);
    for (auto* ch : { &p.left, &p.right })
        for (auto& v : *ch)
            v = (float) std::tanh (3.0 * v) * 0.99f;
    return p;
}
} // namespace

TEST (TruePeak, WithinATenthOfADecibelOfA16xReferenceOnProgramMaterial)
{
    struct Case
    {
        const char* name;
        Program program;
    };
    const Case cases[] = {
        { "program at 44.1 kHz", varnolt::demo::makeDemoProgram (44100.0, 20.0) },
        { "program at 48 kHz", varnolt::demo::makeDemoProgram (48000.0, 20.0) },
        { "loud master at 44.1 kHz", loudMaster (44100.0) },
        { "loud master at 48 kHz", loudMaster (48000.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double reference = std::max (referenceTruePeakDb (c.program.left), referenceTruePeakDb (c.program.right));
        const double ours = oursDb (c.program);
        EXPECT_NEAR (ours, reference, 0.1);
        std::printf ("  %-24s ours %+.3f dBTP, 16x reference %+.3f dBTP\n", c.name, ours, reference);
    }
}
