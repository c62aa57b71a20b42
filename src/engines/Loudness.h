#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engines/HalfBandUpsampler.h"
#include "engines/KWeighting.h"
#include "engines/LoudnessHistogram.h"
#include "engines/MeterConstants.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace qvr::master
{
// Loudness after BS.1770-4 / EBU Tech 3341 and 3342: momentary, short-term,
// gated integrated loudness and loudness range over the whole programme since
// the last (re)start, the maxima of momentary and short-term loudness, and the
// 4x oversampled true peak.
//
// Time runs on a 10 ms grid that starts with the measurement. Momentary and
// short-term are taken over their full 400 ms and 3 s windows at every step,
// the time before the start counting as silence; the integrated value is built
// from whole 400 ms gating blocks every 100 ms, the range from whole 3 s
// windows every 100 ms. Both live in fixed-size histograms, so a programme of
// any length costs the same memory and the same time per block.
//
// The range is taken as soon as one whole 3 s window passes both gates (from
// 3 s of programme on), over however many there are: the 10th and 95th
// percentiles of one block are the block itself, and the range 0.
class Loudness
{
public:
    struct ChanState
    {
        double s1a = 0.0, s2a = 0.0; // stage 1 (shelf)
        double s1b = 0.0, s2b = 0.0; // stage 2 (high-pass)
    };

    using Biquad = qvr::master::Biquad;

    // What the meter saw in one second of its grid (the grid's seconds start
    // at the last (re)start), for a record of the session.
    struct Second
    {
        float maxMomentary; // highest momentary value at the 10 ms steps of the second, LUFS
        float shortTerm;    // short-term loudness at the second's end, LUFS
        float integrated;   // integrated loudness at the second's end, LUFS
        float truePeak;     // highest true peak of the second's audio, dBTP (-100 for none)
        double seconds;     // 1, or less for the unfinished second at the end of a programme
    };

    // Told about each second as the grid completes it, on the thread that
    // calls process, and about every (re)start. Must not allocate or block.
    class SecondListener
    {
    public:
        virtual void restarted() noexcept = 0;
        virtual void secondEnded (const Second& second) noexcept = 0;

    protected:
        ~SecondListener() = default;
    };

    // Message thread, while audio is stopped; null for none. The listener
    // must outlive the meter's processing. Only with one is each second's
    // true peak exact (see process).
    void setSecondListener (SecondListener* listener) noexcept { secondListener = listener; }

    // Message thread, while audio is stopped. Allocates everything the meter
    // will ever need and clears the measurement (the two maxima excepted).
    // Rates below kLowestRate are refused: the K-weighting cannot follow its
    // 48 kHz curve there. The meter then measures nothing (every result stays
    // at "no value") until it is prepared at a rate it accepts; the return
    // value and isMeasuring() say which happened.
    bool prepare (double sampleRate, int maxBlock, int numChannels);

    // Message thread, before prepare: the weight of each channel's power in
    // the sum (0 leaves a channel out of the loudness; its true peak still
    // counts). Without it, or when the count differs from the channels
    // prepared, the surrounds of a layout of five or more (channels 3 and 4)
    // weigh 1.41 and the others 1.
    void setChannelWeights (std::vector<double> weights);

    static constexpr int kMaxChannels = 24;

    static constexpr double kLowestRate = kLowestKWeightingRate;
    static bool acceptsRate (double rate) noexcept { return rate >= kLowestRate; }
    bool isMeasuring() const noexcept { return measuring; }

    // Audio thread. Never allocates. Blocks longer than maxBlock are cut into
    // chunks; non-finite samples must not reach it (the processor cleans them).
    void process (const juce::AudioBuffer<float>& buffer);

    // Audio thread: starts the measurement again from nothing, as a meter
    // created at this instant would: filter states, the unfinished 10 ms step,
    // the windows, histograms, maxima and the true-peak upsampler's history.
    void restartIntegrated() noexcept;

    // The thread that calls process, once the programme has ended (offline
    // measuring, or a player reporting at the end): feeds the true-peak
    // upsampler silence for its whole delay, so that the last samples and
    // the ringing after an abrupt end count. What process measures after it
    // follows that silence.
    void endOfProgramme() noexcept;

    float getMomentary() const noexcept { return momentary.load (std::memory_order_relaxed); }
    float getShortTerm() const noexcept { return shortTerm.load (std::memory_order_relaxed); }
    float getIntegrated() const noexcept { return integrated.load (std::memory_order_relaxed); }
    float getRange() const noexcept { return range.load (std::memory_order_relaxed); }
    // The two ends of the range: the 10th and 95th percentiles of the gated
    // short-term blocks, LUFS; -100 while there is no range.
    float getRangeLow() const noexcept { return rangeLow.load (std::memory_order_relaxed); }
    float getRangeHigh() const noexcept { return rangeHigh.load (std::memory_order_relaxed); }
    float getTruePeakMax() const noexcept { return truePeakMax.load (std::memory_order_relaxed); }
    float getMaxMomentary() const noexcept { return maxMomentary.load (std::memory_order_relaxed); }
    float getMaxShortTerm() const noexcept { return maxShortTerm.load (std::memory_order_relaxed); }

    // Where the maxima were reached, in seconds since the (re)start; -1
    // while there is none. The loudness maxima are placed at the end of
    // their window (when a meter shows them); the true peak at the largest
    // sample of the block whose true peak set it, which lies within a few
    // milliseconds of the peak itself. Only for the thread that calls
    // process (or after it has stopped).
    double getMaxMomentaryTime() const noexcept
    {
        return maxMomentaryStep < 0 ? -1.0 : (double) maxMomentaryStep / kStepsPerSecond;
    }
    double getMaxShortTermTime() const noexcept
    {
        return maxShortTermStep < 0 ? -1.0 : (double) maxShortTermStep / kStepsPerSecond;
    }
    double getTruePeakTime() const noexcept { return truePeakSample < 0 ? -1.0 : (double) truePeakSample / sampleRate; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlock() const noexcept { return maxBlock; }
    const Biquad& getStage1() const noexcept { return stage1; }
    const Biquad& getStage2() const noexcept { return stage2; }
    // Length in samples of the step that starts `step` steps after a (re)start.
    int getStepSamples (int64_t step) const noexcept;
    int64_t getStepsSinceStart() const noexcept { return steps; }
    uint64_t getNumGatingBlocks() const noexcept { return gatingBlocks; }
    uint64_t getNumShortTermBlocks() const noexcept { return shortTermBlocks; }
    // Memory held by the measurement state (histograms, windows, buffers).
    size_t getStateBytes() const noexcept;

    static constexpr int kStepsPerSecond = 100;  // the 10 ms grid
    static constexpr int kMomentarySteps = 40;   // 400 ms
    static constexpr int kShortTermSteps = 300;  // 3 s
    static constexpr int kStepsPerUpdate = 10;   // gating and range blocks every 100 ms

    // Power to loudness, LUFS.
    static double toLoudness (double power) noexcept { return powerToLufs (power); }

private:
    void measureChunk (const juce::AudioBuffer<float>& buffer, int start, int len, int c) noexcept;
    void endStep() noexcept;
    double windowPower (int stepsBack) const noexcept;
    void updateIntegrated() noexcept;
    void updateRange() noexcept;
    void publishPeak (float peak) noexcept;
    // The largest |sample| of the chunk in scratch, as a sample index since the start.
    int64_t loudestSample (int len) const noexcept;
    double weightOf (int channel) const noexcept;
    void clearWindows() noexcept;
    int samplesLeftInSecond() const noexcept;
    void endSecond (double seconds) noexcept;

    double sampleRate = 48000.0;
    bool measuring = false;
    int64_t gridRate = 48000; // samples per second of the grid, a whole number
    int numChannels = 2;
    int maxBlock = 0;
    Biquad stage1, stage2;
    std::vector<ChanState> chanStates;
    std::vector<double> weights;       // as set; used when it has one per channel
    std::vector<double> activeWeights; // one per prepared channel

    // The step being filled, and the last 3 s of finished steps (their summed
    // weighted power and their length), oldest overwritten first.
    double stepPower = 0.0;
    int stepCount = 0;
    int stepLength = 480;
    int64_t steps = 0;
    std::array<double, kShortTermSteps> ringPower {};
    std::array<int, kShortTermSteps> ringLength {};
    int ringPos = 0;

    LoudnessHistogram gating;    // 400 ms blocks: integrated loudness
    LoudnessHistogram shortTerms; // 3 s blocks: loudness range
    uint64_t gatingBlocks = 0, shortTermBlocks = 0;

    // Weighted power of each sample of the chunk being measured.
    std::vector<double> chunkPower;
    // True-peak upsampler: the framework's 4x half-band equiripple
    // oversampler at maximum quality, computed chunk-wise (same output).
    HalfBandUpsampler oversampler;
    juce::AudioBuffer<float> scratch;
    float peakLinear = 0.0f; // the true peak so far, linear
    int64_t samplesSinceStart = 0;
    int64_t maxMomentaryStep = -1, maxShortTermStep = -1, truePeakSample = -1;

    // The second of the grid being filled, for the listener.
    SecondListener* secondListener = nullptr;
    float secondMaxMomentary = qvr::levels::kNoReading;
    float secondPeak = 0.0f; // linear
    bool ended = false;      // endOfProgramme reported the unfinished second

    std::atomic<float> integrated { qvr::levels::kNoReading };
    std::atomic<float> momentary { qvr::levels::kNoReading };
    std::atomic<float> shortTerm { qvr::levels::kNoReading };
    std::atomic<float> range { 0.0f };
    std::atomic<float> rangeLow { qvr::levels::kNoReading }, rangeHigh { qvr::levels::kNoReading };
    std::atomic<float> truePeakMax { qvr::levels::kNoReading };
    std::atomic<float> maxMomentary { qvr::levels::kNoReading };
    std::atomic<float> maxShortTerm { qvr::levels::kNoReading };
};
} // namespace qvr::master
