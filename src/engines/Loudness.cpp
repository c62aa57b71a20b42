#include "engines/Loudness.h"

#include <algorithm>
#include <cmath>

namespace qvr::master
{
namespace
{
constexpr double kAbsoluteGate = -70.0;
constexpr size_t kReserve = Loudness::kListLimit + 1;

// The BS.1770 pre-filter re-derived for any rate by the bilinear transform.
Loudness::Biquad shelfFor (double fs)
{
    const double K = std::tan (5284.078578647628 / fs);
    const double Q = 0.7071752369554196;
    const double Vh = 1.5848647011308556;
    const double Vb = 1.2587209302325617;
    const double a0 = 1.0 + K / Q + K * K;
    Loudness::Biquad f;
    f.b0 = (Vh + Vb * K / Q + K * K) / a0;
    f.b1 = 2.0 * (K * K - Vh) / a0;
    f.b2 = (Vh - Vb * K / Q + K * K) / a0;
    f.a1 = 2.0 * (K * K - 1.0) / a0;
    f.a2 = (1.0 - K / Q + K * K) / a0;
    return f;
}

// The RLB high-pass. Its numerator is divided by a0 too (unity gain at
// Nyquist), which reads 0.043 dB below the table's unnormalised 1, -2, 1.
Loudness::Biquad highPassFor (double fs)
{
    const double K = std::tan (119.8061151453059 / fs);
    const double Q = 0.5003270373238773;
    const double a0 = 1.0 + K / Q + K * K;
    Loudness::Biquad f;
    f.b0 = 1.0 / a0;
    f.b1 = -2.0 / a0;
    f.b2 = 1.0 / a0;
    f.a1 = 2.0 * (K * K - 1.0) / a0;
    f.a2 = (1.0 - K / Q + K * K) / a0;
    return f;
}

template <typename T>
void reserveAtLeast (std::vector<T>& v, size_t n)
{
    if (v.capacity() < n)
        v.reserve (n);
}

template <typename T>
void dropOldest (std::vector<T>& v)
{
    v.erase (v.begin(), v.begin() + (std::ptrdiff_t) Loudness::kListDrop);
}

// Mean of the last k entries, summed oldest first.
double meanOfLast (const std::vector<double>& v, size_t k) noexcept
{
    double sum = 0.0;
    for (size_t i = v.size() - k; i < v.size(); ++i)
        sum += v[i];
    return sum / (double) k;
}
} // namespace

Loudness::Loudness() = default;
Loudness::~Loudness() = default;

double Loudness::toLoudness (double power) noexcept
{
    return 10.0 * std::log10 (power + 1e-20) - 0.691;
}

void Loudness::prepare (double fs, int maxBlockSize, int channels)
{
    sampleRate = fs;
    numChannels = juce::jlimit (1, 6, channels);

    stage1 = shelfFor (fs);
    stage2 = highPassFor (fs);

    chanStates.assign ((size_t) numChannels, ChanState {});

    blockSamples = std::max (1, (int) std::round (fs * 0.1));
    blockCount = 0;
    blockPower = 0.0;

    clearLists();

    integrated.store (-100.0f);
    momentary.store (-100.0f);
    shortTerm.store (-100.0f);
    range.store (0.0f);
    truePeakMax.store (-100.0f);

    maxBlock = std::max (1, maxBlockSize);
    oversampler.prepare (numChannels, maxBlock);

    if (scratch.getNumChannels() != numChannels || scratch.getNumSamples() != maxBlock)
        scratch.setSize (numChannels, maxBlock);
    chunkPower.assign ((size_t) maxBlock, 0.0);

    for (auto* list : { &blocks, &momentaryBlocks, &shortTermBlocks, &momentaryLoudness, &shortTermLoudness, &rangeLoudness })
        reserveAtLeast (*list, kReserve);
    reserveAtLeast (rangeSeq, kReserve);
}

void Loudness::clearLists() noexcept
{
    blocks.clear();
    momentaryBlocks.clear();
    shortTermBlocks.clear();
    momentaryLoudness.clear();
    shortTermLoudness.clear();
    rangeLoudness.clear();
    rangeSeq.clear();
    momentaryGatedSum = 0.0;
    momentaryGatedCount = 0;
    shortTermGatedSum = 0.0;
    shortTermAppended = 0;
}

void Loudness::restartIntegrated() noexcept
{
    clearLists();

    integrated.exchange (-100.0f);
    range.exchange (0.0f);
    truePeakMax.exchange (-100.0f);
    maxMomentary.exchange (-100.0f);
}

void Loudness::process (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    if (! oversampler.isPrepared() || chanStates.empty() || maxBlock < 1 || n <= 0)
        return;

    const int c = std::min (buffer.getNumChannels(), numChannels);

    // Longer host blocks are cut into chunks the upsampler was prepared for.
    float peak = 0.0f;
    for (int start = 0; start < n; start += maxBlock)
    {
        const int len = std::min (maxBlock, n - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (ch < c)
                scratch.copyFrom (ch, 0, buffer, ch, start, len);
            else
                scratch.clear (ch, 0, len);
        }

        peak = std::max (peak, oversampler.processMaxAbs (scratch.getArrayOfReadPointers(), len));

        measureChunk (buffer, start, len, c);
    }

    const float tp = 20.0f * std::log10 (peak + 1e-9f);
    if (tp > truePeakMax.load (std::memory_order_relaxed))
        truePeakMax.exchange (tp);
}

void Loudness::measureChunk (const juce::AudioBuffer<float>& buffer, int start, int len, int c) noexcept
{
    double* power = chunkPower.data();
    std::fill (power, power + len, 0.0);

    // Channel by channel over the chunk; the per-sample sum still adds the
    // channels in index order, as a sample-by-sample loop would.
    for (int ch = 0; ch < c; ++ch)
    {
        const double w = (c >= 5 && (ch == 3 || ch == 4)) ? 1.41 : 1.0;
        const float* x = buffer.getReadPointer (ch, start);
        auto& st = chanStates[(size_t) ch];
        const auto f1 = stage1;
        const auto f2 = stage2;
        double s1a = st.s1a, s2a = st.s2a, s1b = st.s1b, s2b = st.s2b;

        for (int k = 0; k < len; ++k)
        {
            const double in = (double) x[k];
            const double y1 = f1.b0 * in + s1a;
            s1a = f1.b1 * in - f1.a1 * y1 + s2a;
            s2a = f1.b2 * in - f1.a2 * y1;
            const double y2 = f2.b0 * y1 + s1b;
            s1b = f2.b1 * y1 - f2.a1 * y2 + s2b;
            s2b = f2.b2 * y1 - f2.a2 * y2;
            power[k] += w * y2 * y2;
        }

        st.s1a = s1a;
        st.s2a = s2a;
        st.s1b = s1b;
        st.s2b = s2b;
    }

    // The 100 ms grid runs on across calls, independent of host blocks.
    for (int k = 0; k < len; ++k)
    {
        blockPower += power[k];
        if (++blockCount >= blockSamples)
        {
            appendBlock (blockPower / (double) blockCount);
            blockPower = 0.0;
            blockCount = 0;
            updateMeters();
        }
    }
}

void Loudness::appendBlock (double power) noexcept
{
    blocks.push_back (power);
    if (blocks.size() > kListLimit)
        dropOldest (blocks);
}

void Loudness::appendMomentary (double power) noexcept
{
    const double l = toLoudness (power);
    momentaryBlocks.push_back (power);
    momentaryLoudness.push_back (l);
    if (l > kAbsoluteGate)
    {
        momentaryGatedSum += power;
        ++momentaryGatedCount;
    }

    if (momentaryBlocks.size() > kListLimit)
    {
        dropOldest (momentaryBlocks);
        dropOldest (momentaryLoudness);
        momentaryGatedSum = 0.0;
        momentaryGatedCount = 0;
        for (size_t i = 0; i < momentaryBlocks.size(); ++i)
        {
            if (momentaryLoudness[i] > kAbsoluteGate)
            {
                momentaryGatedSum += momentaryBlocks[i];
                ++momentaryGatedCount;
            }
        }
    }
}

void Loudness::appendShortTerm (double power) noexcept
{
    const double l = toLoudness (power);
    const int64_t seq = shortTermAppended++;
    shortTermBlocks.push_back (power);
    shortTermLoudness.push_back (l);
    if (l > kAbsoluteGate)
    {
        shortTermGatedSum += power;
        const auto at = std::upper_bound (rangeLoudness.begin(), rangeLoudness.end(), l) - rangeLoudness.begin();
        rangeLoudness.insert (rangeLoudness.begin() + at, l);
        rangeSeq.insert (rangeSeq.begin() + at, seq);
    }

    if (shortTermBlocks.size() > kListLimit)
    {
        dropOldest (shortTermBlocks);
        dropOldest (shortTermLoudness);
        shortTermGatedSum = 0.0;
        for (size_t i = 0; i < shortTermBlocks.size(); ++i)
            if (shortTermLoudness[i] > kAbsoluteGate)
                shortTermGatedSum += shortTermBlocks[i];

        // Keep the sorted values whose entries are still in the list.
        const int64_t firstKept = shortTermAppended - (int64_t) shortTermBlocks.size();
        size_t out = 0;
        for (size_t i = 0; i < rangeSeq.size(); ++i)
        {
            if (rangeSeq[i] >= firstKept)
            {
                rangeLoudness[out] = rangeLoudness[i];
                rangeSeq[out] = rangeSeq[i];
                ++out;
            }
        }
        rangeLoudness.resize (out);
        rangeSeq.resize (out);
    }
}

void Loudness::updateMeters() noexcept
{
    const size_t count = blocks.size();

    const double zm = meanOfLast (blocks, std::min<size_t> (4, count));
    const auto m = (float) toLoudness (zm);
    momentary.exchange (m);
    shortTerm.exchange ((float) toLoudness (meanOfLast (blocks, std::min<size_t> (30, count))));
    if (m > maxMomentary.load (std::memory_order_relaxed))
        maxMomentary.exchange (m);

    if (count < 4)
        return;

    appendMomentary (zm);
    updateIntegrated();

    if (count < 30)
        return;

    appendShortTerm (meanOfLast (blocks, 30));
    updateRange();
}

void Loudness::updateIntegrated() noexcept
{
    if (momentaryGatedCount == 0)
        return;

    const double gate = toLoudness (momentaryGatedSum / (double) momentaryGatedCount) - 10.0;

    // One pass in list order. Adding 0.0 for a block below the gate leaves
    // the sum exactly as skipping it would, and keeps the loop branch-free.
    const double* p = momentaryBlocks.data();
    const double* l = momentaryLoudness.data();
    const size_t n = momentaryBlocks.size();
    double sum = 0.0;
    size_t passed = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const bool in = l[i] > gate;
        sum += in ? p[i] : 0.0;
        passed += in ? 1u : 0u;
    }

    if (passed > 0)
        integrated.exchange ((float) toLoudness (sum / (double) passed));
}

void Loudness::updateRange() noexcept
{
    const size_t gated = rangeLoudness.size();
    if (gated < 10)
        return;

    const double gate = toLoudness (shortTermGatedSum / (double) gated) - 20.0;
    const size_t first = (size_t) (std::upper_bound (rangeLoudness.begin(), rangeLoudness.end(), gate) - rangeLoudness.begin());
    const size_t m = gated - first;
    if (m < 10)
        return;

    const auto lo = (size_t) std::floor (0.10 * (double) (m - 1));
    const auto hi = (size_t) std::floor (0.95 * (double) (m - 1));
    range.exchange ((float) (rangeLoudness[first + hi] - rangeLoudness[first + lo]));
}
} // namespace qvr::master
