// The processor's meters on the audio thread: sample peak, hold and overs,
// RMS, correlation and DC per block, the scope rings, the VU, the loudness
// and true-RMS engines, and the history points. Everything here runs inside
// processBlock and allocates, locks and waits for nothing.
#include "processor/PluginProcessor.h"

#include "processor/PluginProcessorSupport.h"
#include "engines/MeterConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

using qvr::processor::choiceIndex;
using qvr::processor::clampSpeed;

namespace
{
constexpr float kFloorDb = qvr::levels::kNoReading;

float linearToDb (float linear) noexcept
{
    return linear > 0.0f ? std::max (kFloorDb, 20.0f * std::log10 (linear)) : kFloorDb;
}

// A non-finite sample is measured as silence; it never enters a sum or a
// filter state, so every meter recovers as soon as finite audio returns.
inline float measurable (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// One channel's peak envelope, hold and over detection, working on copies of
// the processor's state so that the per-sample loop keeps them in registers.
struct PeakTrack
{
    float peakEnv, holdEnv;
    int holdCount, overRun;
    int newOvers = 0;

    inline void envelope (float a, float release) noexcept
    {
        // Both values computed: a select, not a branch on the music.
        const float decayed = peakEnv * release;
        peakEnv = a > peakEnv ? a : decayed;
    }

    inline void holdAndOvers (float a, float release, int holdSamples) noexcept
    {
        if (a >= holdEnv)
        {
            holdEnv = a;
            holdCount = holdSamples;
        }
        else
        {
            // The count stops at zero instead of running on towards INT_MIN; a
            // count of 1 or less before the step means the hold has ended.
            if (holdCount <= 1)
                holdEnv *= release;
            if (holdCount > 0)
                --holdCount;
        }

        if (a >= 1.0f)
        {
            // Saturate: an endless over must not overflow the run length.
            if (overRun < std::numeric_limits<int>::max())
                ++overRun;
            if (overRun == 3)
                ++newOvers;
        }
        else
        {
            overRun = 0;
        }
    }

    // Whether n > 0 samples no larger than `largest` only count the hold down
    // and end any run of overs: no new maximum, no hold ending, no over. Then
    // passTime (n) does what n calls of holdAndOvers would.
    bool quietFor (float largest, int n) const noexcept
    {
        return n > 0 && largest < holdEnv && holdCount > n && largest < 1.0f;
    }

    void passTime (int n) noexcept
    {
        holdCount -= n;
        overRun = 0;
    }
};
} // namespace

bool VelkMorvikProcessor::measureBlock (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (1);

    const double rmsWindowMs = qvr::params::valueOf (qvr::params::rmsWindow, choiceIndex (rmsWindowParam, 1));
    rmsWindowSamples = (int) (rmsWindowMs * sampleRate / 1000.0);
    const double holdSeconds = qvr::params::valueOf (qvr::params::peakHold, choiceIndex (peakHoldParam, 1));
    const double holdExact = holdSeconds * sampleRate;
    const int holdSamples = holdExact >= (double) std::numeric_limits<int>::max()
                                ? std::numeric_limits<int>::max()
                                : (int) holdExact;

    // One vectorised pass for each side's largest magnitude, which also
    // tells whether the block holds a non-finite sample (rare: only then is
    // every sample cleaned on the way).
    const float largestL = kernels.maxAbs (left, n), largestR = kernels.maxAbs (right, n);
    const bool hasNonFinite = ! std::isfinite (largestL) || ! std::isfinite (largestR);
    float sumL, sumR;
    trackSamples (left, right, n, holdSamples, largestL, largestR, hasNonFinite, sumL, sumR);
    rmsCount += n;
    corrCount += n;
    historyCounter += n;
    historyDcSumL += sumL;
    historyDcSumR += sumR;
    feedScopeRings (left, right, n, hasNonFinite);

    // Block DC; a block of no samples keeps the last value.
    if (n > 0)
    {
        dcL.store (sumL / (float) n, std::memory_order_relaxed);
        dcR.store (sumR / (float) n, std::memory_order_relaxed);
    }

    peakL.store (linearToDb (peakEnvL), std::memory_order_relaxed);
    peakR.store (linearToDb (peakEnvR), std::memory_order_relaxed);
    holdPeakL.store (linearToDb (holdEnvL), std::memory_order_relaxed);
    holdPeakR.store (linearToDb (holdEnvR), std::memory_order_relaxed);

    if (rmsWindowSamples > 0 && rmsCount >= rmsWindowSamples)
    {
        const float msL = rmsSumL / (float) rmsCount;
        const float msR = rmsSumR / (float) rmsCount;
        const float newRmsL = linearToDb (msL > 0.0f ? std::sqrt (msL) : 0.0f);
        const float newRmsR = linearToDb (msR > 0.0f ? std::sqrt (msR) : 0.0f);
        rmsL.store (newRmsL, std::memory_order_relaxed);
        rmsR.store (newRmsR, std::memory_order_relaxed);
        balance.store (newRmsL - newRmsR, std::memory_order_relaxed);
        rmsSumL = rmsSumR = 0.0f;
        rmsCount = 0;
    }

    if (corrWindowSamples > 0 && corrCount >= corrWindowSamples)
    {
        const float d = std::sqrt (corrSumLL * corrSumRR);
        float v = d > 1e-12f ? corrSumLR / d : 0.0f;
        // Sums that overflowed on absurd but finite input give no reading.
        v = std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
        phase.store (v, std::memory_order_relaxed);
        phaseFeed.correlation.store (v, std::memory_order_relaxed);
        corrSumLR = corrSumLL = corrSumRR = 0.0f;
        corrCount = 0;
    }

    return hasNonFinite;
}

void VelkMorvikProcessor::trackSamples (const float* left, const float* right, int n, int holdSamples,
                                        float largestL, float largestR, bool hasNonFinite, float& sumL,
                                        float& sumR) noexcept
{
    // The running state goes into locals for the loop and back afterwards:
    // written through `this` next to the atomic stores, it would make a trip
    // through memory for every sample.
    PeakTrack trackL { peakEnvL, holdEnvL, holdCountL, overRunL };
    PeakTrack trackR { peakEnvR, holdEnvR, holdCountR, overRunR };
    float blockL = 0.0f, blockR = 0.0f;
    float squaresL = rmsSumL, squaresR = rmsSumR;
    float lr = corrSumLR, ll = corrSumLL, rr = corrSumRR;
    const float release = peakRelease;

    auto measure = [&] (auto clean, auto holdAndOvers)
    {
        for (int i = 0; i < n; ++i)
        {
            const float l = clean (left[i]);
            const float r = clean (right[i]);
            blockL += l;
            blockR += r;
            trackL.envelope (std::abs (l), release);
            trackR.envelope (std::abs (r), release);
            if constexpr (holdAndOvers.value)
            {
                trackL.holdAndOvers (std::abs (l), release, holdSamples);
                trackR.holdAndOvers (std::abs (r), release, holdSamples);
            }
            squaresL += l * l;
            squaresR += r * r;
            lr += l * r;
            ll += l * l;
            rr += r * r;
        }
    };
    // Most blocks set no new hold, end none and hold no over: they run
    // without those steps, which then happen once for the block.
    if (! hasNonFinite && trackL.quietFor (largestL, n) && trackR.quietFor (largestR, n))
    {
        measure ([] (float x) { return x; }, std::false_type());
        trackL.passTime (n);
        trackR.passTime (n);
    }
    else
    {
        measure (measurable, std::true_type());
    }

    peakEnvL = trackL.peakEnv;
    holdEnvL = trackL.holdEnv;
    holdCountL = trackL.holdCount;
    overRunL = trackL.overRun;
    peakEnvR = trackR.peakEnv;
    holdEnvR = trackR.holdEnv;
    holdCountR = trackR.holdCount;
    overRunR = trackR.overRun;
    if (trackL.newOvers > 0)
        overL.fetch_add (trackL.newOvers, std::memory_order_relaxed);
    if (trackR.newOvers > 0)
        overR.fetch_add (trackR.newOvers, std::memory_order_relaxed);
    sessionTrace.addOvers (trackL.newOvers + trackR.newOvers);
    rmsSumL = squaresL;
    rmsSumR = squaresR;
    corrSumLR = lr;
    corrSumLL = ll;
    corrSumRR = rr;
    sumL = blockL;
    sumR = blockR;
}

void VelkMorvikProcessor::feedScopeRings (const float* left, const float* right, int n, bool hasNonFinite) noexcept
{
    auto& ringL = phaseFeed.left;
    auto& ringR = phaseFeed.right;
    constexpr int kMask = qvr::meters::PhaseFeed::kSize - 1;
    int writePos = phaseFeed.writePos.load (std::memory_order_relaxed);
    // Only the last kSize samples survive in the ring.
    const int skip = std::max (0, n - qvr::meters::PhaseFeed::kSize);
    writePos = (writePos + skip) & kMask;
    for (int start = skip; start < n;)
    {
        // Up to the end of the ring.
        const int end = start + std::min (n - start, qvr::meters::PhaseFeed::kSize - writePos);
        for (int i = start; i < end; ++i, ++writePos)
        {
            ringL[(size_t) writePos].store (hasNonFinite ? measurable (left[i]) : left[i], std::memory_order_relaxed);
            ringR[(size_t) writePos].store (hasNonFinite ? measurable (right[i]) : right[i], std::memory_order_relaxed);
        }
        writePos &= kMask;
        start = end;
    }
    phaseFeed.writePos.store (writePos, std::memory_order_relaxed);
}

void VelkMorvikProcessor::retuneVu() noexcept
{
    // Compared after clamping, so a speed outside the range (or a NaN) that
    // gives the same filter does not rebuild it on every block.
    const int mode = vuSpeed.load();
    const double speed = clampSpeed (meterSpeed.load());
    if (mode == vuAppliedMode && speed == vuAppliedSpeed)
        return;

    if (mode != vuAppliedMode)
    {
        vuAppliedMode = mode;
        if (mode == 1)
            vu.setBallistics (14.1, 0.826);
        else
            vu.setBallistics (5.6, 0.9);
    }
    vuAppliedSpeed = speed;
    vu.setNaturalFrequency (vu.getWnBase() * speed);
    vu.updateCoefficients();
}

void VelkMorvikProcessor::runEngines (const juce::AudioBuffer<float>& buffer, bool hasNonFinite) noexcept
{
    const bool playing = hostIsPlaying();
    const bool previous = wasPlaying.exchange (playing);
    const bool requested = resetRequested.exchange (false);
    const bool restart = requested || (playing && ! previous && lufsAutoReset.load());
    if (restart)
        restarts.fetch_add (1, std::memory_order_relaxed);

    auto feedEngines = [this, restart] (const juce::AudioBuffer<float>& block, bool first)
    {
        vu.process (block);
        trueRmsMeter.process (block);
        if (first && restart)
            loudness.restartIntegrated();
        loudness.process (block);
    };

    if (! hasNonFinite)
    {
        feedEngines (buffer, true);
    }
    else
    {
        // Measure a cleaned copy in chunks of the prepared size; every engine
        // carries its state across calls, so chunking changes no result.
        const int n = buffer.getNumSamples();
        const int chunk = cleanCopy.getNumSamples();
        for (int start = 0; start < n; start += chunk)
        {
            const int len = std::min (chunk, n - start);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* src = buffer.getReadPointer (ch, start);
                float* dst = cleanCopy.getWritePointer (ch);
                for (int i = 0; i < len; ++i)
                    dst[i] = measurable (src[i]);
            }
            juce::AudioBuffer<float> view (cleanCopy.getArrayOfWritePointers(), 2, len);
            feedEngines (view, start == 0);
        }
    }

    const int vuChannels = vu.getNumChannels();
    vuL.store (vuChannels > 0 ? vu.getLevel (0) : -60.0f, std::memory_order_relaxed);
    vuR.store (vuChannels > 1 ? vu.getLevel (1) : (vuChannels > 0 ? vu.getLevel (0) : -60.0f),
               std::memory_order_relaxed);

    const int rmsChannels = trueRmsMeter.getNumChannels();
    const float tl = rmsChannels > 0 ? trueRmsMeter.getLevel (0) : qvr::levels::kNoReading;
    const float tr = rmsChannels > 1 ? trueRmsMeter.getLevel (1) : tl;
    trueRmsL.store (tl, std::memory_order_relaxed);
    trueRmsR.store (tr, std::memory_order_relaxed);
    const double meanPower = (std::pow (10.0, tl / 10.0) + std::pow (10.0, tr / 10.0)) / 2.0;
    trueRms.store (meanPower > 1e-10 ? (float) (10.0 * std::log10 (meanPower)) : qvr::levels::kNoReading,
                   std::memory_order_relaxed);

    lufs.store (loudness.getMomentary(), std::memory_order_relaxed);
    lufsS.store (loudness.getShortTerm(), std::memory_order_relaxed);
    lufsI.store (loudness.getIntegrated(), std::memory_order_relaxed);
    lra.store (loudness.getRange(), std::memory_order_relaxed);
    lufsMaxM.store (loudness.getMaxMomentary(), std::memory_order_relaxed);
    tpMax.store (loudness.getTruePeakMax(), std::memory_order_relaxed);
}

void VelkMorvikProcessor::endOfProgramme() noexcept
{
    loudness.endOfProgramme();
    tpMax.store (loudness.getTruePeakMax(), std::memory_order_relaxed);
}

bool VelkMorvikProcessor::readSessionTrace (qvr::report::LoudnessTrace& out) const
{
    if (! sessionTrace.read (out))
        return false;
    out.rangeLow = loudness.getRangeLow();
    out.rangeHigh = loudness.getRangeHigh();
    return true;
}

juce::String VelkMorvikProcessor::getLoudnessProblem() const
{
    if (loudness.isMeasuring())
        return {};
    return "Loudness is not measured at " + juce::String (juce::roundToInt (loudness.getSampleRate()))
        + " Hz: it needs a sample rate of at least " + juce::String ((int) qvr::master::Loudness::kLowestRate) + " Hz.";
}

bool VelkMorvikProcessor::hostIsPlaying() noexcept
{
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            return position->getIsPlaying();
    return false;
}

void VelkMorvikProcessor::pushHistoryPoint() noexcept
{
    const int pos = historyWritePos.load (std::memory_order_relaxed);
    auto& p = history[(size_t) pos];
    p.peakL.store (peakL.load (std::memory_order_relaxed), std::memory_order_relaxed);
    p.peakR.store (peakR.load (std::memory_order_relaxed), std::memory_order_relaxed);
    p.rmsL.store (rmsL.load (std::memory_order_relaxed), std::memory_order_relaxed);
    p.rmsR.store (rmsR.load (std::memory_order_relaxed), std::memory_order_relaxed);
    p.phase.store (phase.load (std::memory_order_relaxed), std::memory_order_relaxed);
    // DC over the whole interval since the last point: a block's mean swings
    // with the bass, the interval's much less, so the history shows a real offset.
    const float meanL = (float) (historyDcSumL / historyCounter);
    const float meanR = (float) (historyDcSumR / historyCounter);
    p.dcL.store (meanL, std::memory_order_relaxed);
    p.dcR.store (meanR, std::memory_order_relaxed);
    historyDcSumL = historyDcSumR = 0.0;
    historyCounter = 0;
    historyWritePos.store ((pos + 1) % kHistorySize, std::memory_order_relaxed);
    const int count = historyCount.load (std::memory_order_relaxed);
    if (count < kHistorySize)
        historyCount.store (count + 1, std::memory_order_relaxed);
}
