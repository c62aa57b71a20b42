#include "engines/Loudness.h"
#include "engines/MeterConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvr::master
{
bool Loudness::prepare (double fs, int maxBlockSize, int channels)
{
    sampleRate = fs;
    measuring = acceptsRate (fs);
    if (! measuring)
        fs = kLowestRate; // sizes everything sensibly; process measures nothing
    // The grid needs whole samples per second; 100 keeps every step non-empty.
    gridRate = std::max<int64_t> (kStepsPerSecond, std::llround (fs));
    numChannels = juce::jlimit (1, kMaxChannels, channels);
    activeWeights.resize ((size_t) numChannels);
    for (int ch = 0; ch < numChannels; ++ch)
        activeWeights[(size_t) ch] = weights.size() == (size_t) numChannels
            ? weights[(size_t) ch]
            : ((numChannels >= 5 && (ch == 3 || ch == 4)) ? 1.41 : 1.0);

    stage1 = kWeightingShelf (fs);
    stage2 = kWeightingHighPass (fs);
    chanStates.assign ((size_t) numChannels, ChanState {});

    maxBlock = std::max (1, maxBlockSize);
    oversampler.prepare (numChannels, maxBlock);
    if (scratch.getNumChannels() != numChannels || scratch.getNumSamples() != maxBlock)
        scratch.setSize (numChannels, maxBlock);
    chunkPower.assign ((size_t) maxBlock, 0.0);

    for (auto* h : { &gating, &shortTerms })
        if (! h->isAllocated())
            h->allocate();

    // A new measurement, except that the maxima are kept until a restart.
    const float keptMaxM = getMaxMomentary(), keptMaxS = getMaxShortTerm();
    const auto keptStepM = maxMomentaryStep, keptStepS = maxShortTermStep;
    restartIntegrated();
    maxMomentary.store (keptMaxM);
    maxShortTerm.store (keptMaxS);
    maxMomentaryStep = keptStepM;
    maxShortTermStep = keptStepS;
    return measuring;
}

void Loudness::setChannelWeights (std::vector<double> w)
{
    weights = std::move (w);
}

double Loudness::weightOf (int channel) const noexcept
{
    return (size_t) channel < activeWeights.size() ? activeWeights[(size_t) channel] : 1.0;
}

int Loudness::getStepSamples (int64_t step) const noexcept
{
    // Step k ends at sample floor((k + 1) * rate / 100) of the second it
    // lies in, so a hundred steps are exactly one second at any rate.
    const int64_t k = ((step % kStepsPerSecond) + kStepsPerSecond) % kStepsPerSecond;
    return (int) ((k + 1) * gridRate / kStepsPerSecond - k * gridRate / kStepsPerSecond);
}

void Loudness::clearWindows() noexcept
{
    // The 3 s before the start are silence of the grid's own step lengths.
    ringPower.fill (0.0);
    for (int i = 0; i < kShortTermSteps; ++i)
        ringLength[(size_t) i] = getStepSamples (i - kShortTermSteps);
    ringPos = 0;
}

void Loudness::restartIntegrated() noexcept
{
    std::fill (chanStates.begin(), chanStates.end(), ChanState {});
    oversampler.reset();
    peakLinear = 0.0f;
    samplesSinceStart = 0;
    maxMomentaryStep = maxShortTermStep = truePeakSample = -1;

    stepPower = 0.0;
    stepCount = 0;
    steps = 0;
    stepLength = getStepSamples (0);
    clearWindows();

    gating.clear();
    shortTerms.clear();
    gatingBlocks = shortTermBlocks = 0;

    secondMaxMomentary = qvr::levels::kNoReading;
    secondPeak = 0.0f;
    ended = false;
    if (secondListener != nullptr)
        secondListener->restarted();

    integrated.exchange (qvr::levels::kNoReading);
    momentary.exchange (qvr::levels::kNoReading);
    shortTerm.exchange (qvr::levels::kNoReading);
    range.exchange (0.0f);
    rangeLow.exchange (qvr::levels::kNoReading);
    rangeHigh.exchange (qvr::levels::kNoReading);
    truePeakMax.exchange (qvr::levels::kNoReading);
    maxMomentary.exchange (qvr::levels::kNoReading);
    maxShortTerm.exchange (qvr::levels::kNoReading);
}

void Loudness::process (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    if (! measuring || ! oversampler.isPrepared() || chanStates.empty() || maxBlock < 1 || n <= 0)
        return;

    const int c = std::min (buffer.getNumChannels(), numChannels);

    // Longer host blocks are cut into chunks the upsampler was prepared for,
    // and at the grid's seconds, so each second's true peak is its own
    // audio's (the upsampler runs on across chunks: the same result).
    // The upsampler computes only what could beat the floor it is given. A
    // second's own peak, which only a listener reads, needs the second's
    // peak so far as the floor; without a listener the programme's will do,
    // and passes over more (a few per cent of the meter on music).
    float peak = peakLinear;
    const bool secondsHeard = secondListener != nullptr;
    for (int start = 0, len = 0; start < n; start += len)
    {
        len = std::min ({ maxBlock, n - start, samplesLeftInSecond() });

        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (ch < c)
                scratch.copyFrom (ch, 0, buffer, ch, start, len);
            else
                scratch.clear (ch, 0, len);
        }

        const float chunkPeak = oversampler.processPeak (scratch.getArrayOfReadPointers(), len,
                                                            secondsHeard ? secondPeak : peak);
        secondPeak = std::max (secondPeak, chunkPeak);
        if (chunkPeak > peak)
        {
            peak = chunkPeak;
            truePeakSample = loudestSample (len);
        }

        measureChunk (buffer, start, len, c);
        samplesSinceStart += len;
    }

    publishPeak (peak);
}

void Loudness::publishPeak (float peak) noexcept
{
    if (peak > peakLinear)
    {
        peakLinear = peak;
        const float tp = 20.0f * std::log10 (peak + 1e-9f);
        if (tp > truePeakMax.load (std::memory_order_relaxed))
            truePeakMax.exchange (tp);
    }
}

int64_t Loudness::loudestSample (int len) const noexcept
{
    int at = 0;
    float largest = -1.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = scratch.getReadPointer (ch);
        for (int i = 0; i < len; ++i)
            if (std::abs (x[i]) > largest)
            {
                largest = std::abs (x[i]);
                at = i;
            }
    }
    return samplesSinceStart + at;
}

void Loudness::endOfProgramme() noexcept
{
    if (! measuring || ! oversampler.isPrepared())
        return;
    const float tail = oversampler.flushPeak (secondListener != nullptr ? secondPeak : peakLinear);
    secondPeak = std::max (secondPeak, tail);
    // The ringing after an abrupt end belongs to the last sample.
    if (tail > peakLinear)
        truePeakSample = std::max<int64_t> (0, samplesSinceStart - 1);
    publishPeak (std::max (peakLinear, tail));
    // The unfinished second, with the ringing after the end, closes the
    // record; a second that has just ended gets the ringing as a second of
    // no length.
    if (! ended)
    {
        const int64_t done = gridRate - samplesLeftInSecond();
        endSecond ((double) done / (double) gridRate);
        ended = true;
    }
}

int Loudness::samplesLeftInSecond() const noexcept
{
    // Steps k of a second end at floor((k + 1) * rate / 100): the steps
    // before this one fill floor(k * rate / 100) samples.
    const int64_t k = steps % kStepsPerSecond;
    return (int) (gridRate - k * gridRate / kStepsPerSecond - stepCount);
}

void Loudness::endSecond (double seconds) noexcept
{
    if (secondListener != nullptr)
    {
        const bool none = secondMaxMomentary <= qvr::levels::kNoReading;
        secondListener->secondEnded ({ none ? getMomentary() : secondMaxMomentary, getShortTerm(), getIntegrated(),
                                       secondPeak > 0.0f ? 20.0f * std::log10 (secondPeak + 1e-9f) : qvr::levels::kNoReading,
                                       seconds });
    }
    secondMaxMomentary = qvr::levels::kNoReading;
    secondPeak = 0.0f;
}

void Loudness::measureChunk (const juce::AudioBuffer<float>& buffer, int start, int len, int c) noexcept
{
    double* power = chunkPower.data();
    std::fill (power, power + len, 0.0);
    const auto f1 = stage1;
    const auto f2 = stage2;

    // Channels go through the filters two at a time, one per lane (a lone
    // last channel leaves the second lane's result unused). The per-sample
    // sum still adds the channels in index order, as a sample-by-sample loop
    // over all channels would.
    for (int ch = 0; ch < c; ch += 2)
    {
        const bool pair = ch + 1 < c;
        const float* x0 = buffer.getReadPointer (ch, start);
        const float* x1 = pair ? buffer.getReadPointer (ch + 1, start) : x0;
        const double w0 = weightOf (ch), w1 = pair ? weightOf (ch + 1) : 0.0;
        auto& a = chanStates[(size_t) ch];
        auto& b = chanStates[(size_t) (pair ? ch + 1 : ch)];
        BiquadPair shelf { { a.s1a, b.s1a }, { a.s2a, b.s2a } };
        BiquadPair highPass { { a.s1b, b.s1b }, { a.s2b, b.s2b } };
        for (int i = 0; i < len; ++i)
        {
            const DoublePair y = highPass.step (f2, shelf.step (f1, DoublePair { (double) x0[i], (double) x1[i] }));
            power[i] += w0 * y[0] * y[0];
            if (pair)
                power[i] += w1 * y[1] * y[1];
        }
        a = { shelf.s1[0], shelf.s2[0], highPass.s1[0], highPass.s2[0] };
        if (pair)
            b = { shelf.s1[1], shelf.s2[1], highPass.s1[1], highPass.s2[1] };
    }

    // The 10 ms grid runs on across calls, independent of host blocks. The
    // sum is kept in a register up to the end of the step or of the chunk.
    for (int k = 0; k < len;)
    {
        const int end = k + std::min (len - k, stepLength - stepCount);
        double sum = stepPower;
        for (int i = k; i < end; ++i)
            sum += power[i];
        stepPower = sum;
        stepCount += end - k;
        k = end;
        if (stepCount >= stepLength)
            endStep();
    }
}

double Loudness::windowPower (int stepsBack) const noexcept
{
    double sum = 0.0;
    int64_t length = 0;
    for (int i = stepsBack; i > 0; --i)
    {
        const auto slot = (size_t) ((ringPos - i + kShortTermSteps) % kShortTermSteps);
        sum += ringPower[slot];
        length += ringLength[slot];
    }
    return sum / (double) length;
}

void Loudness::endStep() noexcept
{
    ringPower[(size_t) ringPos] = stepPower;
    ringLength[(size_t) ringPos] = stepCount;
    ringPos = (ringPos + 1) % kShortTermSteps;
    ++steps;
    stepPower = 0.0;
    stepCount = 0;
    stepLength = getStepSamples (steps);

    const double zm = windowPower (kMomentarySteps);
    const double zs = windowPower (kShortTermSteps);
    const auto m = (float) toLoudness (zm);
    const auto s = (float) toLoudness (zs);
    momentary.exchange (m);
    shortTerm.exchange (s);
    if (m > maxMomentary.load (std::memory_order_relaxed))
    {
        maxMomentary.exchange (m);
        maxMomentaryStep = steps;
    }
    if (s > maxShortTerm.load (std::memory_order_relaxed))
    {
        maxShortTerm.exchange (s);
        maxShortTermStep = steps;
    }
    secondMaxMomentary = std::max (secondMaxMomentary, m);

    if (steps % kStepsPerUpdate != 0)
        return;

    // Only whole windows of audio since the start are gating or range blocks.
    if (steps >= kMomentarySteps)
    {
        ++gatingBlocks;
        gating.add (zm, toLoudness (zm));
        updateIntegrated();
    }
    if (steps >= kShortTermSteps)
    {
        ++shortTermBlocks;
        shortTerms.add (zs, toLoudness (zs));
        updateRange();
    }
    if (steps % kStepsPerSecond == 0 && ! ended)
        endSecond (1.0);
}

void Loudness::updateIntegrated() noexcept
{
    if (gating.count() == 0)
        return;

    const double gate = toLoudness (gating.power() / (double) gating.count()) - 10.0;
    // The blocks near the gate are the ones to keep one by one.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    gating.watch ({ gate, none, none });
    const auto passed = gating.above (gate);
    if (passed.count > 0)
        integrated.exchange ((float) toLoudness (passed.power / (double) passed.count));
}

void Loudness::updateRange() noexcept
{
    // Any number of blocks makes a range, as in libebur128: a programme
    // shorter than 3.9 s has fewer than ten, and still its spread.
    const auto gated = shortTerms.count();
    if (gated == 0)
        return;

    const double gate = toLoudness (shortTerms.power() / (double) gated) - 20.0;
    const auto m = shortTerms.above (gate).count;
    if (m == 0)
    {
        shortTerms.watch ({ gate, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() });
        return;
    }

    // Nearest rank, as in the EBU's own reference code for the range (and
    // libebur128): the index (M - 1) * p, rounded.
    const auto lo = (uint64_t) std::llround (0.10 * (double) (m - 1));
    const auto hi = (uint64_t) std::llround (0.95 * (double) (m - 1));
    // The published range is the difference of the published ends, exactly.
    const auto low = (float) shortTerms.nthFromTop (m - 1 - lo), high = (float) shortTerms.nthFromTop (m - 1 - hi);
    // The gate and both ends decide the range: their blocks are kept one by one.
    shortTerms.watch ({ gate, (double) low, (double) high });
    rangeLow.exchange (low);
    rangeHigh.exchange (high);
    range.exchange (high - low);
}

size_t Loudness::getStateBytes() const noexcept
{
    return sizeof (*this) + gating.bytesUsed() + shortTerms.bytesUsed()
         + chanStates.capacity() * sizeof (ChanState) + chunkPower.capacity() * sizeof (double)
         + (size_t) scratch.getNumChannels() * (size_t) scratch.getNumSamples() * sizeof (float);
}
} // namespace qvr::master
