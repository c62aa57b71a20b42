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
    for (int i = 0; i < c; ++i)
    {
        auto& ch = chans[(size_t) i];
        if (n > 0)
        {
            const float* x = buffer.getReadPointer (i);
            double s1 = ch.s1, s2 = ch.s2, y = ch.y;
            for (int k = 0; k < n; ++k)
            {
                const double v = std::abs ((double) x[k]);
                y = b0 * v + s1;
                s1 = b1 * v - a1 * y + s2;
                s2 = b2 * v - a2 * y;
            }
            ch.s1 = s1;
            ch.s2 = s2;
            ch.y = y;
        }
        const double level = 20.0 * std::log10 (std::max (ch.y, 0.0) * kRectifiedToRms + 1e-9) - calibration;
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
