#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "SwitchParameter.h"
#include "StateValues.h"
#include "StrictUtf8.h"
#include "PluginProcessorServer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <string_view>

#if defined(__APPLE__)
 #include <stdlib.h>
#elif defined(__GLIBC__)
 #include <errno.h>
#endif

namespace
{
constexpr float kFloorDb = -100.0f;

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

// The VU speed multiplier acts within 0.25 to 4; a NaN runs the VU at its base frequency.
double clampSpeed (float speed) noexcept
{
    return std::isnan (speed) ? 1.0 : juce::jlimit (0.25, 4.0, (double) speed);
}

// The framework writes an LV2 bundle's Turtle files at build time: its helper
// program loads the plug-in and creates one processor to read the parameters,
// programs and buses. That processor must not open a network port or write
// the user's port registry in the middle of a build.
bool isBuildTimeDescriptionRun() noexcept
{
    constexpr const char* kHelper = "juce_lv2_helper";
#if defined(__APPLE__)
    return std::strcmp (getprogname(), kHelper) == 0;
#elif defined(__GLIBC__)
    return std::strcmp (program_invocation_short_name, kHelper) == 0;
#else
    return false;
#endif
}

int choiceIndex (const juce::AudioParameterChoice* p, int fallback) noexcept
{
    return p != nullptr ? p->getIndex() : fallback;
}

// DC removal: each sample minus a 1.5 Hz one-pole low-pass (coefficient c) of
// the signal. Each filter is a chain where every sample waits for the one
// before, so the two channels run side by side in one loop, with their
// states in registers rather than behind the samples' stores.
void removeDc (float* left, float* right, int n, float c, float& stateL, float& stateR) noexcept
{
    const float g = 1.0f - c;
    float sl = stateL, sr = stateR;
    for (int i = 0; i < n; ++i)
    {
        // A non-finite input passes as it came; it does not reach the state.
        const float l = left[i], r = right[i];
        if (std::isfinite (l))
            sl = sl * c + l * g;
        if (std::isfinite (r))
            sr = sr * c + r * g;
        left[i] = l - sl;
        right[i] = r - sr;
    }
    stateL = sl;
    stateR = sr;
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

//==============================================================================
VelkMorvikProcessor::VelkMorvikProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMS"), createParameterLayout())
{
    ditherModeParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (kDitherMode));
    ditherBitsParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (kDitherBits));
    peakHoldParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (kPeakHold));
    rmsWindowParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (kRmsWindow));
    dcRemoveParam = dynamic_cast<qvr::SwitchParameter*> (parameters.getParameter (kDcRemove));

    // The engines start with their 48 kHz defaults until the host prepares us.
    vu.prepare (48000.0, 2);
    vu.setCalibration (-10.0f);
    trueRmsMeter.prepare (48000.0, 2, 0.3);

    startTimerHz (20);
    if (! isBuildTimeDescriptionRun())
        startServer();
}

VelkMorvikProcessor::~VelkMorvikProcessor()
{
    // The server reads our meters: it goes before any of them.
    stopServer();
    stopTimer();
}

juce::AudioProcessorValueTreeState::ParameterLayout VelkMorvikProcessor::createParameterLayout()
{
    using Choice = juce::AudioParameterChoice;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Choice> (juce::ParameterID { kDitherMode, 1 }, "Dither Mode",
                                          juce::StringArray { "OFF", "Normal", "Low", "Auto Black" }, 0));
    layout.add (std::make_unique<Choice> (juce::ParameterID { kDitherBits, 1 }, "Dither Bits",
                                          juce::StringArray { "16-bit", "20-bit", "24-bit" }, 0));
    layout.add (std::make_unique<Choice> (juce::ParameterID { kPeakHold, 1 }, "Peak Hold",
                                          juce::StringArray { "0.5s", "1s", "2s", "INF" }, 1));
    layout.add (std::make_unique<Choice> (juce::ParameterID { kRmsWindow, 1 }, "RMS Window",
                                          juce::StringArray { "100ms", "300ms", "1s" }, 1));
    layout.add (std::make_unique<qvr::SwitchParameter> (juce::ParameterID { kDcRemove, 1 }, "DC Remove", false));
    return layout;
}

//==============================================================================
const juce::String VelkMorvikProcessor::getName() const { return "Varnolt"; }
void VelkMorvikProcessor::releaseResources() {}
double VelkMorvikProcessor::getTailLengthSeconds() const { return 0.0; }
bool VelkMorvikProcessor::acceptsMidi() const { return false; }
bool VelkMorvikProcessor::producesMidi() const { return false; }
bool VelkMorvikProcessor::isMidiEffect() const { return false; }
bool VelkMorvikProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* VelkMorvikProcessor::createEditor() { return new VelkMorvikEditor (*this); }

bool VelkMorvikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void VelkMorvikProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    rmsWindowSamples = (int) (kRmsWindowMs[(size_t) choiceIndex (rmsWindowParam, 1)] * sampleRate / 1000.0);
    corrWindowSamples = (int) (sampleRate * 0.3);

    vu.prepare (sampleRate, 2);
    vu.setCalibration (-10.0f);
    vuAppliedMode = -1;
    vuAppliedSpeed = meterSpeed.load();
    vu.setNaturalFrequency (vu.getWnBase() * clampSpeed (vuAppliedSpeed));
    vu.updateCoefficients();

    loudness.prepare (sampleRate, std::max (1, samplesPerBlock), 2);
    wasPlaying.store (false);

    trueRmsMeter.prepare (sampleRate, 2, 0.3);
    trueRmsMeter.reset();

    peakRelease = std::pow (10.0f, -20.0f / (20.0f * (float) sampleRate));
    historyInterval = (int) (sampleRate * 0.1);
    historyCounter = 0;
    historyDcSumL = historyDcSumR = 0.0;
    historyDcSamples = 0;

    peakEnvL = peakEnvR = 0.0f;
    dither.prepare (sampleRate);
    overRunL = overRunR = 0;
    overL.store (0);
    overR.store (0);
    rmsSumL = rmsSumR = 0.0f;
    rmsCount = 0;
    corrSumLR = corrSumLL = corrSumRR = 0.0f;
    corrCount = 0;

    cleanCopy.setSize (2, std::max (1, samplesPerBlock), false, true, false);
}

void VelkMorvikProcessor::reset()
{
    wasPlaying.store (false);
}

void VelkMorvikProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    const int n = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    if (dcRemoveParam != nullptr && dcRemoveParam->get())
        removeDc (left, right, n, std::exp (-3.0f * juce::MathConstants<float>::pi / (float) sampleRate),
                  dcBlockL, dcBlockR);

    const bool hasNonFinite = measureBlock (buffer, n);
    retuneVu();
    runEngines (buffer, hasNonFinite);

    if (historyInterval > 0 && historyCounter >= historyInterval)
    {
        historyCounter = 0;
        pushHistoryPoint();
    }

    applyDither (buffer);
}

bool VelkMorvikProcessor::measureBlock (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (1);

    rmsWindowSamples = (int) (kRmsWindowMs[(size_t) choiceIndex (rmsWindowParam, 1)] * sampleRate / 1000.0);
    const double holdSeconds = kHoldSeconds[(size_t) choiceIndex (peakHoldParam, 1)];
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
    historyDcSamples += n;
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
    const int mode = vuSpeed.load();
    if (mode != vuAppliedMode)
    {
        vuAppliedMode = mode;
        if (mode == 1)
            vu.setBallistics (14.1, 0.826);
        else
            vu.setBallistics (5.6, 0.9);
        vu.setNaturalFrequency (vu.getWnBase() * clampSpeed (vuAppliedSpeed));
        vu.updateCoefficients();
    }

    const float speed = meterSpeed.load();
    if (! (speed == vuAppliedSpeed)) // a NaN counts as a change
    {
        vu.setNaturalFrequency (vu.getWnBase() * clampSpeed (speed));
        vu.updateCoefficients();
        vuAppliedSpeed = speed;
    }
}

void VelkMorvikProcessor::runEngines (const juce::AudioBuffer<float>& buffer, bool hasNonFinite) noexcept
{
    const bool playing = hostIsPlaying();
    const bool previous = wasPlaying.exchange (playing);
    const bool requested = resetRequested.exchange (false);
    const bool restart = requested || (playing && ! previous && lufsAutoReset.load());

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
    const float tl = rmsChannels > 0 ? trueRmsMeter.getLevel (0) : -100.0f;
    const float tr = rmsChannels > 1 ? trueRmsMeter.getLevel (1) : tl;
    trueRmsL.store (tl, std::memory_order_relaxed);
    trueRmsR.store (tr, std::memory_order_relaxed);
    const double meanPower = (std::pow (10.0, tl / 10.0) + std::pow (10.0, tr / 10.0)) / 2.0;
    trueRms.store (meanPower > 1e-10 ? (float) (10.0 * std::log10 (meanPower)) : -100.0f,
                   std::memory_order_relaxed);

    lufs.store (loudness.getMomentary(), std::memory_order_relaxed);
    lufsS.store (loudness.getShortTerm(), std::memory_order_relaxed);
    lufsI.store (loudness.getIntegrated(), std::memory_order_relaxed);
    lra.store (loudness.getRange(), std::memory_order_relaxed);
    lufsMaxM.store (loudness.getMaxMomentary(), std::memory_order_relaxed);
    tpMax.store (loudness.getTruePeakMax(), std::memory_order_relaxed);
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
    const bool measured = historyDcSamples > 0;
    const float meanL = measured ? (float) (historyDcSumL / historyDcSamples) : dcL.load (std::memory_order_relaxed);
    const float meanR = measured ? (float) (historyDcSumR / historyDcSamples) : dcR.load (std::memory_order_relaxed);
    p.dcL.store (meanL, std::memory_order_relaxed);
    p.dcR.store (meanR, std::memory_order_relaxed);
    historyDcSumL = historyDcSumR = 0.0;
    historyDcSamples = 0;
    historyWritePos.store ((pos + 1) % kHistorySize, std::memory_order_relaxed);
    const int count = historyCount.load (std::memory_order_relaxed);
    if (count < kHistorySize)
        historyCount.store (count + 1, std::memory_order_relaxed);
}

//==============================================================================
void VelkMorvikProcessor::applyDither (juce::AudioBuffer<float>& buffer) noexcept
{
    const int mode = ditherModeParam != nullptr ? ditherModeParam->getIndex() : 0;
    if (mode == 0)
        return;

    constexpr int kBits[] = { 16, 20, 24 };
    dither.process (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(),
                    (qvr::master::Dither::Mode) mode, kBits[choiceIndex (ditherBitsParam, 0)]);
}

void VelkMorvikProcessor::resetIntegrated()
{
    resetRequested.exchange (true);
    lufsI.exchange (-100.0f);
    lra.exchange (0.0f);
    tpMax.exchange (-100.0f);
    lufsMaxM.exchange (-100.0f);
}

//==============================================================================
const VelkMorvikProcessor::Preset VelkMorvikProcessor::presets[kNumPresets] = {
    { "INIT", 0, 0, 1, 1, false },
    { "BOUNCE CHECK", 0, 0, 3, 2, true },
    { "VINYL PREP", 1, 0, 2, 2, true },
    { "STREAM READY", 1, 0, 1, 1, false },
    { "CD MASTER", 1, 0, 2, 1, true },
    { "HI-RES BOUNCE", 0, 2, 1, 1, false },
    { "TAPE RUNOFF", 2, 0, 3, 2, true },
    { "CLUB SEND", 1, 0, 0, 0, true },
    { "BROADCAST STD", 1, 0, 2, 1, true },
    { "PHASE PATROL", 0, 0, 1, 0, false },
    { "DC SWEEP", 0, 0, 1, 1, true },
    { "PEAK HAWK", 0, 0, 3, 0, false },
    { "RMS CRUISE", 0, 0, 1, 2, false },
    { "LOUD CHECK", 0, 0, 0, 0, false },
    { "STEM BOUNCE", 1, 2, 1, 1, true },
    { "PRINT 16", 1, 0, 2, 1, true },
    { "PRINT 24", 1, 2, 2, 1, true },
    { "DITHER LOW", 2, 0, 1, 1, false },
    { "BLACKOUT", 3, 0, 1, 1, false },
    { "SILENT GATE", 3, 0, 3, 2, false },
    { "FAST METERS", 0, 0, 0, 0, false },
    { "SLOW BURN", 0, 0, 2, 2, false },
    { "INF HOLD", 0, 0, 3, 1, false },
    { "MIX BUS", 0, 2, 1, 1, true },
    { "FINAL PRINT", 1, 0, 3, 2, true },
    { "REFERENCE A", 0, 0, 2, 2, false },
    { "REFERENCE B", 0, 0, 1, 1, false },
    { "MONO CHECK", 0, 0, 1, 0, false },
    { "STEREO WIDE", 0, 0, 1, 0, false },
    { "LOW END SCAN", 0, 0, 2, 2, true },
    { "HEADROOM", 0, 0, 3, 1, true },
    { "CLEAN PASS", 0, 2, 1, 1, false },
    { "DITHER HI", 1, 2, 1, 1, false },
    { "SUB CHECK", 0, 0, 2, 2, true },
    { "GRIT BOUNCE", 2, 0, 0, 0, true },
    { "SESSION DEFAULT", 0, 0, 1, 1, false },
};

int VelkMorvikProcessor::getNumPrograms() { return kNumPresets; }
int VelkMorvikProcessor::getCurrentProgram() { return currentProgram; }

void VelkMorvikProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= kNumPresets)
        return;

    currentProgram = index;
    const auto& preset = presets[index];
    const std::pair<const char*, int> choices[] = {
        { kDitherMode, preset.ditherMode },
        { kDitherBits, preset.ditherBits },
        { kPeakHold, preset.peakHold },
        { kRmsWindow, preset.rmsWindow },
    };
    for (const auto& [id, value] : choices)
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) value));

    if (auto* p = parameters.getParameter (kDcRemove))
        p->setValueNotifyingHost (preset.dcRemove ? 1.0f : 0.0f);

    // A VST3 host changes programs through a parameter of its own, and the
    // framework's wrapper drops every notification made while it applies
    // that parameter (on whichever thread it arrives), so the host would keep
    // showing the old values. The message thread says them again shortly after.
    programAnnouncePending.store (true);
}

void VelkMorvikProcessor::timerCallback()
{
    // A switch set to an in-between value became 0 or 1; the one who set it
    // (host, remote page, a state) was told the raw value and hears the real one.
    const bool switchSnapped = dcRemoveParam != nullptr && dcRemoveParam->takeSnapNotice();
    const bool program = programAnnouncePending.exchange (false);
    for (const auto* id : { kDitherMode, kDitherBits, kPeakHold, kRmsWindow, kDcRemove })
        if (program || (switchSnapped && id == kDcRemove))
            if (auto* p = parameters.getParameter (id))
                p->sendValueChangedMessageToListeners (p->getValue());
}

const juce::String VelkMorvikProcessor::getProgramName (int index)
{
    if (index < 0 || index >= kNumPresets)
        return {};
    return presets[index].name;
}

void VelkMorvikProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void VelkMorvikProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("vuSpeed", vuSpeed.load(), nullptr);
    state.setProperty ("lufsAutoReset", lufsAutoReset.load(), nullptr);
    state.setProperty ("lufsTarget", (double) lufsTarget.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelkMorvikProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return;

    // The framework's reader parses whatever text is there when the block is
    // shorter than its header says, so a cut-off state could load half its
    // values. Only a block that holds all the text it announces is read.
    const auto announced = juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if ((juce::int64) announced + 8 > (juce::int64) sizeInBytes)
        return;

    // The framework decodes the text as UTF-8 and, on a sequence cut off at
    // the end, reads past the block; damaged text, and markup its XML reader
    // mishandles, are refused before that.
    const std::string_view text (static_cast<const char*> (data) + 8, (size_t) announced);
    if (! qvr::isStrictUtf8 (text.data(), text.size()) || qvr::state::hasUnsafeMarkup (text))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // Every number is read by us and handed on as a number, so the framework
    // never converts state text itself. A parameter value that does not read
    // as a finite number would leave the parameter in an undefined place:
    // such entries are dropped, and that parameter keeps the value the
    // framework gives a missing entry. Every child is read, whatever its
    // tag: the framework binds a parameter to the first child carrying its
    // id, PARAM or not.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (! child.hasProperty ("value"))
            continue;
        const auto value = qvr::state::numberIn (child.getProperty ("value"));
        if (value && std::isfinite (*value))
            child.setProperty ("value", *value, nullptr);
        else
            tree.removeChild (i, nullptr);
    }

    const auto speed = qvr::state::numberIn (tree.getProperty ("vuSpeed"));
    vuSpeed.exchange (speed && *speed > 0.0 ? 1 : 0);
    lufsAutoReset.exchange (qvr::state::flagIn (tree.getProperty ("lufsAutoReset"), true));
    const auto target = qvr::state::numberIn (tree.getProperty ("lufsTarget"));
    const bool targetUsable = target && std::isfinite (*target) && std::abs (*target) <= std::numeric_limits<float>::max();
    lufsTarget.exchange (targetUsable ? (float) *target : -23.0f);

    parameters.replaceState (tree);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelkMorvikProcessor();
}
