#include "engines/VuMeter.h"

#include <cmath>

namespace qvr::master
{
void VuMeter::prepare (double newSampleRate, int newNumChannels)
{
    newNumChannels = std::max (1, newNumChannels);
    sampleRate = newSampleRate;
    chans.assign ((size_t) newNumChannels, Chan {});
    levels.reset (new std::atomic<float>[(size_t) newNumChannels]);
    for (int i = 0; i < newNumChannels; ++i)
        levels[(size_t) i].store (-60.0f, std::memory_order_relaxed);
    numChannels = newNumChannels;
    updateCoefficients();
}

void VuMeter::setBallistics (double newWnBase, double newZeta) noexcept
{
    wnBase = newWnBase;
    zeta = newZeta;
}

void VuMeter::setNaturalFrequency (double newWn) noexcept
{
    wn = newWn;
}

// Bilinear transform of wn^2 / (s^2 + 2 zeta wn s + wn^2), pre-warped at wn.
void VuMeter::updateCoefficients() noexcept
{
    const double k = wn / std::tan (wn / (2.0 * sampleRate));
    const double wn2 = wn * wn;
    const double k2 = k * k;
    const double d = wn2 + k2 + 2.0 * zeta * wn * k;
    b0 = wn2 / d;
    b1 = 2.0 * wn2 / d;
    b2 = wn2 / d;
    a1 = (2.0 * wn2 - 2.0 * k2) / d;
    a2 = (wn2 + k2 - 2.0 * zeta * wn * k) / d;
}

void VuMeter::process (const juce::AudioBuffer<float>& buffer)
{
    const int c = std::min (buffer.getNumChannels(), (int) chans.size());
    if (c < 1)
        return;

    const int n = buffer.getNumSamples();
    const Biquad f { b0, b1, b2, a1, a2 };
    // Channels two at a time, one per lane (a lone last channel leaves the
    // second lane's result unused).
    for (int i = 0; i < c && n > 0; i += 2)
    {
        const bool pair = i + 1 < c;
        auto& a = chans[(size_t) i];
        auto& b = chans[(size_t) (pair ? i + 1 : i)];
        const float* x0 = buffer.getReadPointer (i);
        const float* x1 = pair ? buffer.getReadPointer (i + 1) : x0;
        BiquadPair filter { { a.s1, b.s1 }, { a.s2, b.s2 } };
        DoublePair y { a.y, b.y };
        for (int k = 0; k < n; ++k)
            y = filter.step (f, DoublePair { std::abs ((double) x0[k]), std::abs ((double) x1[k]) });
        a = { filter.s1[0], filter.s2[0], y[0] };
        if (pair)
            b = { filter.s1[1], filter.s2[1], y[1] };
    }

    for (int i = 0; i < c; ++i)
    {
        const double level = 20.0 * std::log10 (std::max (chans[(size_t) i].y, 0.0) * kRectifiedToRms + 1e-9) - calibration;
        levels[(size_t) i].store ((float) level, std::memory_order_relaxed);
    }
}

float VuMeter::getLevel (int channel) const noexcept
{
    if (channel < 0 || channel >= numChannels)
        return -60.0f;
    return levels[(size_t) channel].load (std::memory_order_relaxed);
}
} // namespace qvr::master
