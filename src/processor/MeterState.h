#pragma once

#include <array>
#include <atomic>
#include "engines/MeterConstants.h"

// Plain shared structures between the audio thread and its readers. Every
// element is one lock-free atomic word; readers accept a ring that is partly
// one block newer than the index they read.

namespace qvr::meters
{
// The last 2048 left/right samples (after DC removal, before dither) for the
// phase scope and the spectrum card.
struct PhaseFeed
{
    static constexpr int kSize = 2048;

    std::atomic<float> correlation { 0.0f };
    std::array<std::atomic<float>, kSize> left {};
    std::array<std::atomic<float>, kSize> right {};
    std::atomic<int> writePos { 0 };
};
} // namespace qvr::meters

namespace qvr::shell
{
// Column levels of the spectrum card, in dB; -120 until analysed.
struct SpectrumMeter
{
    static constexpr int kBins = 256;

    SpectrumMeter()
    {
        for (auto& b : bins)
            b.store (-120.0f, std::memory_order_relaxed);
    }

    std::array<std::atomic<float>, kBins> bins;
};
} // namespace qvr::shell

// One point of the 60-second history, taken every 100 ms of audio.
struct HistoryPoint
{
    std::atomic<float> peakL { qvr::levels::kNoReading };
    std::atomic<float> peakR { qvr::levels::kNoReading };
    std::atomic<float> rmsL { qvr::levels::kNoReading };
    std::atomic<float> rmsR { qvr::levels::kNoReading };
    std::atomic<float> phase { 0.0f };
    std::atomic<float> dcL { 0.0f };
    std::atomic<float> dcR { 0.0f };
};

static_assert (std::atomic<float>::is_always_lock_free, "meter values must be lock-free");
static_assert (std::atomic<int>::is_always_lock_free, "meter values must be lock-free");
static_assert (std::atomic<bool>::is_always_lock_free, "meter values must be lock-free");
