#include "engines/RmsMeter.h"
#include "engines/MeterConstants.h"

#include <cmath>

namespace qvr::master
{
void RmsMeter::prepare (double newSampleRate, int newNumChannels, double windowSeconds)
{
    sampleRate = newSampleRate;
    windowSamples = std::max (16, (int) std::lround (newSampleRate * windowSeconds));
    numChannels = std::max (1, newNumChannels);

    chans.assign ((size_t) numChannels, Chan {});
    for (auto& ch : chans)
        ch.ring.assign ((size_t) windowSamples, 0.0f);

    levels.reset (new std::atomic<float>[(size_t) numChannels]);
    for (int i = 0; i < numChannels; ++i)
        levels[(size_t) i].store (qvr::levels::kNoReading, std::memory_order_relaxed);
}

void RmsMeter::reset() noexcept
{
    for (auto& ch : chans)
    {
        std::fill (ch.ring.begin(), ch.ring.end(), 0.0f);
        ch.sum = 0.0;
        ch.pass = 0.0;
        ch.pos = 0;
    }
}

void RmsMeter::process (const juce::AudioBuffer<float>& buffer)
{
    const int c = std::min (numChannels, buffer.getNumChannels());
    if (c < 1)
        return;

    const int n = buffer.getNumSamples();
    const int len = windowSamples;

    for (int i = 0; i < c; ++i)
    {
        auto& ch = chans[(size_t) i];
        const float* x = buffer.getReadPointer (i);
        float* ring = ch.ring.data();
        double sum = ch.sum, pass = ch.pass;
        int pos = ch.pos;

        for (int k = 0; k < n;)
        {
            // Up to the end of the ring; the square goes into the sliding sum
            // and into the plain sum of this pass over the ring.
            const int end = k + std::min (n - k, len - pos);
            for (; k < end; ++k, ++pos)
            {
                // A float sample squares to the same double every time, so
                // the ring keeps the samples (half the memory of the squares).
                const double q = (double) x[k] * (double) x[k];
                const double old = (double) ring[pos];
                sum += q - old * old;
                ring[pos] = x[k];
                pass += q;
            }
            if (pos == len)
            {
                // The ring now holds exactly this pass's squares, added in
                // ring order: the exact sum of the window, with none of the
                // sliding update's rounding error.
                sum = pass;
                pass = 0.0;
                pos = 0;
            }
        }

        ch.sum = sum;
        ch.pass = pass;
        ch.pos = pos;
        const double level = 10.0 * std::log10 (std::max (sum, 0.0) / len + 1e-20);
        levels[(size_t) i].store ((float) level, std::memory_order_relaxed);
    }
}

float RmsMeter::getLevel (int channel) const noexcept
{
    if (channel < 0 || channel >= numChannels)
        return qvr::levels::kNoReading;
    return levels[(size_t) channel].load (std::memory_order_relaxed);
}
} // namespace qvr::master
