#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engines/HalfBandUpsampler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qvr::master
{
// Loudness after BS.1770-4 / EBU Tech 3342 on a continuous 100 ms grid:
// momentary, short-term, gated integrated, loudness range, maximum momentary
// and 4x oversampled true peak.
class Loudness
{
public:
    struct ChanState
    {
        double s1a = 0.0, s2a = 0.0; // stage 1 (shelf)
        double s1b = 0.0, s2b = 0.0; // stage 2 (high-pass)
    };

    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    Loudness();
    ~Loudness();

    // Message thread, while audio is stopped.
    void prepare (double sampleRate, int maxBlock, int numChannels);

    // Audio thread. Never allocates.
    void process (const juce::AudioBuffer<float>& buffer);

    // Audio thread: clears the integrated-side history and results.
    void restartIntegrated() noexcept;

    float getMomentary() const noexcept { return momentary.load (std::memory_order_relaxed); }
    float getShortTerm() const noexcept { return shortTerm.load (std::memory_order_relaxed); }
    float getIntegrated() const noexcept { return integrated.load (std::memory_order_relaxed); }
    float getRange() const noexcept { return range.load (std::memory_order_relaxed); }
    float getTruePeakMax() const noexcept { return truePeakMax.load (std::memory_order_relaxed); }
    float getMaxMomentary() const noexcept { return maxMomentary.load (std::memory_order_relaxed); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getBlockSamples() const noexcept { return blockSamples; }
    int getMaxBlock() const noexcept { return maxBlock; }
    const Biquad& getStage1() const noexcept { return stage1; }
    const Biquad& getStage2() const noexcept { return stage2; }
    size_t getNumBlocks() const noexcept { return blocks.size(); }
    size_t getNumMomentaryBlocks() const noexcept { return momentaryBlocks.size(); }
    size_t getNumShortTermBlocks() const noexcept { return shortTermBlocks.size(); }

    // Each history list covers at most the last hour: past this length the
    // oldest half-hour is dropped at once.
    static constexpr size_t kListLimit = 36000;
    static constexpr size_t kListDrop = 18000;

    // Power to loudness, LUFS.
    static double toLoudness (double power) noexcept;

private:
    void updateMeters() noexcept;
    void clearLists() noexcept; // every list and running sum, keeping capacity
    void measureChunk (const juce::AudioBuffer<float>& buffer, int start, int len, int c) noexcept;
    void appendBlock (double power) noexcept;
    void appendMomentary (double power) noexcept;
    void appendShortTerm (double power) noexcept;
    void updateIntegrated() noexcept;
    void updateRange() noexcept;

    double sampleRate = 48000.0;
    int numChannels = 2;
    int blockSamples = 4800;
    int blockCount = 0;
    int maxBlock = 0;
    double blockPower = 0.0;
    Biquad stage1, stage2;
    std::vector<ChanState> chanStates;
    std::vector<double> blocks;
    std::vector<double> momentaryBlocks;
    std::vector<double> shortTermBlocks;
    // Each gating block's loudness is computed once, when it is appended, and
    // kept beside its power; the sums over the absolute gate grow with every
    // append in list order and are rebuilt only when the oldest half-hour goes.
    std::vector<double> momentaryLoudness;
    std::vector<double> shortTermLoudness;
    double momentaryGatedSum = 0.0;
    size_t momentaryGatedCount = 0;
    double shortTermGatedSum = 0.0;

    // Short-term loudness values above the absolute gate, kept sorted so that
    // the relative gate is a binary search and the two percentiles are index
    // reads. rangeSeq holds each value's append number so that the values of
    // dropped entries can be removed in one order-preserving pass.
    std::vector<double> rangeLoudness;
    std::vector<int64_t> rangeSeq;
    int64_t shortTermAppended = 0;

    // Weighted power of each sample of the chunk being measured.
    std::vector<double> chunkPower;
    // True-peak upsampler: the framework's 4x half-band equiripple
    // oversampler at maximum quality, computed chunk-wise (same output).
    HalfBandUpsampler oversampler;
    juce::AudioBuffer<float> scratch;

    std::atomic<float> integrated { -100.0f };
    std::atomic<float> momentary { -100.0f };
    std::atomic<float> shortTerm { -100.0f };
    std::atomic<float> range { 0.0f };
    std::atomic<float> truePeakMax { -100.0f };
    std::atomic<float> maxMomentary { -100.0f };
};
} // namespace qvr::master
