#pragma once

#include <juce_audio_basics/juce_audio_basics.h>


#include <array>
#include <atomic>
#include <memory>
#include <vector>
#include "engines/MeterConstants.h"

namespace qvr::master
{
// Pointer movement of a VU meter: each channel's rectified signal through a
// second-order low-pass (natural frequency wn, damping zeta), shown in dB
// relative to a calibration.
class VuMeter
{
public:
    struct Chan
    {
        double s1 = 0.0, s2 = 0.0, y = 0.0;
    };

    // Message thread, before audio. Resets every channel and level (-60).
    void prepare (double sampleRate, int numChannels);

    // Audio thread.
    void process (const juce::AudioBuffer<float>& buffer);

    // Re-tuning: the filter state carries on so switching ballistics never jumps.
    void setBallistics (double newWnBase, double newZeta) noexcept;
    void setNaturalFrequency (double newWn) noexcept;
    void updateCoefficients() noexcept;

    void setCalibration (float dB) noexcept { calibration = dB; }
    float getCalibration() const noexcept { return calibration; }

    int getNumChannels() const noexcept { return numChannels; }
    float getLevel (int channel) const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getWn() const noexcept { return wn; }
    double getWnBase() const noexcept { return wnBase; }
    double getZeta() const noexcept { return zeta; }
    std::array<double, 5> getCoefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }

    // Turns the mean of a rectified sine into its RMS value.
    static constexpr double kRectifiedToRms = 1.1107207345420211;

private:
    static constexpr int kChunk = 256; // samples moved by one precomputed response

    void buildChunkResponse() noexcept;

    double sampleRate = 48000.0;
    double wn = 5.6;
    double zeta = 0.9;
    double wnBase = 5.6;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    float calibration = qvr::levels::kVuCalibration;
    // Effect on s1 and s2 of an input d samples before the end of a chunk,
    // stored at kChunk - 1 - d; and A^d, the state's own decay over d samples.
    std::array<double, kChunk> inputToS1 {}, inputToS2 {};
    std::array<std::array<double, 4>, kChunk> statePowers {};
    std::vector<Chan> chans;
    std::unique_ptr<std::atomic<float>[]> levels;
    int numChannels = 0;
};
} // namespace qvr::master
