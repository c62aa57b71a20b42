#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

// A deliberately plain loudness meter, written straight from the behaviour the
// engine must have: sample-by-sample K-weighting, the 100 ms grid, the three
// lists with their limits, and the gated results recomputed from scratch
// (a log per entry, a full sort). Too slow for the audio thread, which is the
// point: the engine's incremental bookkeeping is checked against it.
namespace testing_support
{
class ReferenceLoudness
{
public:
    struct Gated
    {
        std::optional<double> integrated;
        std::optional<double> range;
    };

    static double loudness (double z) { return 10.0 * std::log10 (z + 1e-20) - 0.691; }

    void prepare (double fs, int channels)
    {
        const double k1 = std::tan (5284.078578647628 / fs), q1 = 0.7071752369554196;
        const double vh = 1.5848647011308556, vb = 1.2587209302325617;
        const double d1 = 1.0 + k1 / q1 + k1 * k1;
        s1 = { (vh + vb * k1 / q1 + k1 * k1) / d1, 2.0 * (k1 * k1 - vh) / d1, (vh - vb * k1 / q1 + k1 * k1) / d1,
               2.0 * (k1 * k1 - 1.0) / d1, (1.0 - k1 / q1 + k1 * k1) / d1 };
        const double k2 = std::tan (119.8061151453059 / fs), q2 = 0.5003270373238773;
        const double d2 = 1.0 + k2 / q2 + k2 * k2;
        s2 = { 1.0 / d2, -2.0 / d2, 1.0 / d2, 2.0 * (k2 * k2 - 1.0) / d2, (1.0 - k2 / q2 + k2 * k2) / d2 };
        numChannels = channels;
        state.assign ((size_t) channels, { 0, 0, 0, 0 });
        blockSamples = std::max (1, (int) std::round (fs * 0.1));
        count = 0;
        power = 0.0;
        restart();
    }

    void restart()
    {
        blocks.clear();
        momentaryBlocks.clear();
        shortTermBlocks.clear();
        maxMomentary = -100.0f;
    }

    // Returns the number of 100 ms blocks completed.
    int process (const juce::AudioBuffer<float>& buffer)
    {
        const int c = std::min (buffer.getNumChannels(), numChannels);
        int completed = 0;
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            double p = 0.0;
            for (int i = 0; i < c; ++i)
            {
                auto& s = state[(size_t) i];
                const double x = buffer.getSample (i, n);
                const double y1 = s1.b0 * x + s[0];
                s[0] = s1.b1 * x - s1.a1 * y1 + s[1];
                s[1] = s1.b2 * x - s1.a2 * y1;
                const double y2 = s2.b0 * y1 + s[2];
                s[2] = s2.b1 * y1 - s2.a1 * y2 + s[3];
                s[3] = s2.b2 * y1 - s2.a2 * y2;
                const double w = (c >= 5 && (i == 3 || i == 4)) ? 1.41 : 1.0;
                p += w * y2 * y2;
            }
            power += p;
            if (++count == blockSamples)
            {
                append (blocks, power / count);
                power = 0.0;
                count = 0;
                update();
                ++completed;
            }
        }
        return completed;
    }

    // The gated results as they stand now; empty where nothing passes a gate.
    Gated gated() const
    {
        Gated g;
        std::vector<double> above;
        for (double z : momentaryBlocks)
            if (loudness (z) > -70.0)
                above.push_back (z);
        if (! above.empty())
        {
            const double gate = loudness (mean (above)) - 10.0;
            std::vector<double> kept;
            for (double z : momentaryBlocks)
                if (loudness (z) > gate)
                    kept.push_back (z);
            if (! kept.empty())
                g.integrated = loudness (mean (kept));
        }

        std::vector<double> st;
        for (double z : shortTermBlocks)
            if (loudness (z) > -70.0)
                st.push_back (z);
        if (st.size() >= 10)
        {
            const double gate = loudness (mean (st)) - 20.0;
            std::vector<double> values;
            for (double z : st)
                if (loudness (z) > gate)
                    values.push_back (loudness (z));
            if (values.size() >= 10)
            {
                std::sort (values.begin(), values.end());
                const size_t m = values.size();
                g.range = values[(size_t) std::floor (0.95 * (double) (m - 1))] - values[(size_t) std::floor (0.10 * (double) (m - 1))];
            }
        }
        return g;
    }

    float momentary = -100.0f, shortTerm = -100.0f, maxMomentary = -100.0f;
    std::vector<double> blocks, momentaryBlocks, shortTermBlocks;

private:
    struct Coeffs
    {
        double b0, b1, b2, a1, a2;
    };

    static double mean (const std::vector<double>& v)
    {
        double s = 0.0;
        for (double x : v)
            s += x;
        return s / (double) v.size();
    }

    static double meanOfLast (const std::vector<double>& v, size_t k)
    {
        double s = 0.0;
        for (size_t i = v.size() - k; i < v.size(); ++i)
            s += v[i];
        return s / (double) k;
    }

    static void append (std::vector<double>& list, double z)
    {
        list.push_back (z);
        if (list.size() > 36000)
            list.erase (list.begin(), list.begin() + 18000);
    }

    void update()
    {
        const size_t n = blocks.size();
        momentary = (float) loudness (meanOfLast (blocks, std::min<size_t> (4, n)));
        shortTerm = (float) loudness (meanOfLast (blocks, std::min<size_t> (30, n)));
        maxMomentary = std::max (maxMomentary, momentary);
        if (n >= 4)
            append (momentaryBlocks, meanOfLast (blocks, 4));
        if (n >= 30)
            append (shortTermBlocks, meanOfLast (blocks, 30));
    }

    Coeffs s1 {}, s2 {};
    int numChannels = 0;
    std::vector<std::array<double, 4>> state;
    int blockSamples = 1;
    int count = 0;
    double power = 0.0;
};
} // namespace testing_support
