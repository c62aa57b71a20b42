#include "engines/Loudness.h"

#include <cmath>

// Seam: the loudness measurement is built on top of this interface.
namespace qvr::master
{
Loudness::Loudness() = default;
Loudness::~Loudness() = default;
double Loudness::toLoudness (double power) noexcept { return 10.0 * std::log10 (power + 1e-20) - 0.691; }
void Loudness::prepare (double fs, int maxBlockSize, int channels)
{
    sampleRate = fs;
    numChannels = juce::jlimit (1, 6, channels);
    maxBlock = std::max (1, maxBlockSize);
}
void Loudness::process (const juce::AudioBuffer<float>&) {}
void Loudness::restartIntegrated() noexcept {}
void Loudness::updateMeters() noexcept {}
} // namespace qvr::master
